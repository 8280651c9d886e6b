#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "batch/ArchiveBatchFolder.h"
#include "batch/BatchReport.h"
#include "batch/BatchSourceSnapshot.h"
#include "foundation/widgets/HeldDialog.h"
#include "workspace/extraction/ExtractionSources.h"
#include "workspace/model/WorkspaceBatch.h"

namespace halvern {

class PasswordPrompt;

// The answer of the batch's password prompt.
struct BatchPasswordDecision {
    enum class Kind { use, skip, cancel };
    Kind kind = Kind::cancel;
    QString password;
    bool save = false;

    static BatchPasswordDecision use(QString password, bool save) {
        return {Kind::use, std::move(password), save};
    }
    static BatchPasswordDecision skip() { return {Kind::skip, {}, false}; }
    static BatchPasswordDecision cancel() { return {Kind::cancel, {}, false}; }
};

// One batch extraction: several archives extracted one after another with
// shared passwords, one report and one decision about the archive files that
// were extracted. Lives on the GUI thread: every public call is made there
// and every callback comes back there; the blocking work (each password
// attempt, each folder's publishing) runs in a detached task of its own.
// Made with make() as a shared object; one batch serves one run.
class ArchiveBatch : public WorkspaceBatch, public std::enable_shared_from_this<ArchiveBatch> {
public:
    // Asks the user for a password (GUI thread).
    using Prompt = std::function<BatchPasswordDecision(const QString& archive, bool retry)>;
    // Saved passwords to try for an archive; called on the attempt's thread.
    using Saved = std::function<std::vector<QString>(const QString& archive)>;
    // Told which password finally opened an archive; its errors are ignored.
    // Called on the attempt's thread.
    using Used = std::function<void(const QString& password, const QString& archive, bool save)>;
    // Whether to move these originals to the Trash (GUI thread).
    using Confirm = std::function<bool(const QStringList& archives)>;
    // Moves unchanged originals to the Trash; throws on failure (GUI thread).
    using Recycle = std::function<void(const ExtractionSources& sources)>;

    // Every outside effect, replaceable; each one left empty takes its
    // default: the setting "afterExtract" (else "keep"), the password panel,
    // the password book's hooks, the originals question, the Trash.
    struct Options {
        std::optional<QString> policy;
        Prompt prompt;
        Saved saved;
        Used used;
        Confirm confirm;
        Recycle recycle;
    };

    static std::shared_ptr<ArchiveBatch> make(Options options = {});
    ~ArchiveBatch() override;

    // A receipt of one extracted archive: the archive, its destination key and
    // the source files it verifiably read (none when not established).
    struct Receipt {
        QString archive;
        QString destination;
        std::optional<ExtractionSources> sources;
    };

    // ---- state, as the run and its callers read it ----
    int temporaryKeyCount = 0;
    const QStringList& keys() const { return keys_; }
    bool stopped() const { return stopped_; }
    bool quietExit() const { return quietExit_; }
    const QString& policy() const { return policy_; }
    bool attemptRunning() const { return bool(activeCancellation_); }
    const std::map<QString, ArchiveBatchFolder>& folders() const { return folders_; }
    const std::map<QString, BatchSourceSnapshot>& originals() const { return originals_; }
    const std::vector<Receipt>& receipts() const { return receipts_; }

    // The key of an archive or a destination: absolute, "." and ".." resolved.
    static QString standardPath(const QString& path);
    // A destination's key: links resolved too (when it exists).
    static QString destinationKey(const QString& destination);

    // ---- the registry of running batches ----
    static int activeCount();
    // Application quitting: every running batch stops quietly.
    static void cancelAll();
    // Stops this batch: the running attempt is cancelled, later ones end at once.
    void cancel() override;

    // ---- passwords ----
    // Runs `body` with the initial password, then the batch's remembered
    // ones (newest first), then the saved ones, then the prompt, until it
    // succeeds, fails otherwise, is skipped (BatchSkipped) or cancelled
    // (tessiva::CancellationError). `done` gets the password it succeeded with.
    void authorize(
        const QString& archive, const std::optional<QString>& initial, Progress progress,
        std::function<void(const std::optional<QString>& password)> body,
        std::function<void(std::exception_ptr error, std::optional<QString> password)> done) override;

    // ---- one archive ----
    // Extracts the whole archive into the batch's folder for `destination`
    // under the password handling; one receipt per archive that produced
    // something; BatchSkipped for one that produced nothing.
    void extract(
        const QString& archive, const QString& destination, const std::optional<QString>& initial,
        Progress progress,
        std::function<void(std::exception_ptr error, std::optional<QString> password)> done) override;

    // ---- the run ----
    // The caller's work on one archive; `finished` gets no error when it
    // completed, BatchSkipped, a cancellation, or its failure.
    using Item =
        std::function<void(const QString& archive, std::function<void(std::exception_ptr)> finished)>;
    using AllowOriginal = std::function<bool(const QString& archive)>;
    using Publish = std::function<void(const QStringList& outputs)>;  // may throw

    // Works through the archives one at a time and reports the outcome in
    // `done` (never an error: every failure is in the report).
    void run(const QStringList& archives, AllowOriginal allowOriginal, Publish publish, Item item,
             std::function<void(BatchReport)> done);

    // ---- dialogs ----
    // The summary after a batch, when something failed or was left alone.
    static void showIssues(const BatchReport& report);
    // Whether the originals of these archives go to the Trash.
    static bool askForOriginals(const QStringList& archives);
    // The password panel (not shown): the batch's texts and three buttons.
    static HeldDialog<PasswordPrompt> passwordPanel(const QString& archive, bool retry);
    // Maps how a panel was closed to the decision.
    static BatchPasswordDecision decisionOf(const PasswordPrompt& panel);
    // The panel's button that skips this archive (added beside "继续").
    static constexpr int skipResult = 2;

    // The texts of table "ArchiveBatch".
    static QString text(const char* key);
    // A count text of the table, in the form for `count`.
    static QString countText(const char* key, qsizetype count);

private:
    explicit ArchiveBatch(Options options);

    struct Call;
    struct Run;
    void attempt(std::shared_ptr<Call> call);
    void attempted(std::shared_ptr<Call> call, std::exception_ptr error, std::vector<QString> savedFound,
                   bool savedLookedUp);
    void nextArchive(std::shared_ptr<Run> run, int index);
    void publishFolders(std::shared_ptr<Run> run, std::vector<QString> keys, size_t index);
    void finishRun(std::shared_ptr<Run> run);
    void handleOriginals(const std::shared_ptr<Run>& run);
    void forgetKeys();
    void remember(const QString& password);

    Options options_;
    QString policy_;
    QStringList keys_;
    bool stopped_ = false;
    bool quietExit_ = false;
    std::function<void()> activeCancellation_;
    std::map<QString, ArchiveBatchFolder> folders_;
    std::map<QString, BatchSourceSnapshot> originals_;
    std::vector<Receipt> receipts_;
    QObject context_;
};

}  // namespace halvern
