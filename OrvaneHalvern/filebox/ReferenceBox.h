#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "creation/BoxEntry.h"
#include "filebox/BoxStore.h"
#include "filebox/BoxSurface.h"

namespace halvern {

struct BatchReport;

// The file box's one controller (GUI thread only): the entries of the index, the selection,
// the message line, one work slot, the tray icon and its panel (through a BoxSurface), the
// close timer and the Services entry. Every published change emits changed().
class ReferenceBox : public QObject {
    Q_OBJECT
public:
    // The application's box, made on first use with the default store.
    static ReferenceBox& shared();
    explicit ReferenceBox(std::optional<BoxStore> store = std::nullopt, QObject* parent = nullptr);
    ~ReferenceBox() override;

    using Product = std::pair<QUuid, QString>;  // product id, path of the product item
    using Body = std::function<std::vector<Product>(const BoxStore& store)>;

    // ---- outside pieces, replaceable ----
    void setSurface(std::unique_ptr<BoxSurface> surface);
    BoxSurface* surface() const { return surface_.get(); }
    // Brings the Services entry into the wanted state; throws on failure. Empty: nothing to do.
    std::function<void(bool visible)> serviceSync;
    // The id of the running application; the Services entry is managed only under hostID.
    std::function<QString()> applicationId;
    static constexpr const char* hostID = "local.halvern.Orvane";

    // ---- published state ----
    const BoxList& entries() const { return entries_; }
    const QSet<QUuid>& selection() const { return selection_; }
    void setSelection(const QSet<QUuid>& ids);
    const QString& message() const { return message_; }
    bool busy() const { return busy_; }
    bool pinned() const { return pinned_; }
    void setPinned(bool pinned);
    const QString& serviceProblem() const { return serviceProblem_; }
    bool indexHealthy() const { return indexHealthy_; }
    std::optional<bool> serviceVisible() const { return serviceVisible_; }
    const QUuid& session() const { return session_; }
    const BoxStore& store() const { return store_; }

    bool isEnabled() const;
    bool canReceive() const { return isEnabled(); }
    static QString tooltip();
    // What the box's compression makes: the shared "defaultFormat", "compressionLevel" and
    // "excludeMacMetadata" as the settings catalogue reads them.
    static QString compressionFormat();
    static int64_t compressionLevel();
    static bool compressionExcludesMetadata();
    std::vector<BoxEntry> chosen() const;

    // ---- operations ----
    void applyPreferences();
    void setEnabled(bool on);
    void retryServiceRegistration();
    void cancel();
    void stop();
    void show();
    void toggle();
    // The pointer (or a drag) is over the panel, or the user left it: only a leave starts the
    // idle close, so an opened panel waits for the user however long they take to reach it.
    void hover(bool inside);
    // Whether the user has left the panel since it opened (the idle close may run).
    bool left() const { return left_; }
    bool hovered() const { return hovered_; }
    void popoverDidClose();
    void receiveFromService(const QList<QUrl>& urls);
    bool receive(const QList<QUrl>& urls);
    void removeSelection();
    QUrl url(const BoxEntry& entry) const { return store_.url(entry); }
    void reveal(const BoxEntry& entry);
    void addPanel();

    // ---- jobs (ReferenceBoxJobs.cpp) ----
    void saveSelection();
    void collectSelection();
    void compressSelection(bool individually);
    void compress(const QStringList& paths, bool individually);
    void extractSelection();
    void extract(const QString& archive, const QStringList& paths, const std::optional<QString>& password);

    // ---- the work slot and the close timer ----
    void run(Body body, std::function<void()> finished = {});
    void scheduleClose();
    // The delay of the idle close in seconds: "referenceBoxIdle", 3 when not a number, 1 to 6.
    static int idleDelay();
    // The pending close's delay in milliseconds, none when no close is pending.
    std::optional<int> pendingCloseMs() const;
    // Runs the pending close now (what the timer does when it fires).
    void fireClose();

signals:
    void changed();

private:
    struct Work {
        std::function<void()> cancel;
    };
    void setMessage(const QString& text);
    void setBusy(bool busy);
    void publish();
    void finishBatchExtraction(const QUuid& token, const QUuid& id, bool listed, const BatchReport& report);

    BoxStore store_;
    std::unique_ptr<BoxSurface> surface_;
    BoxList entries_;
    QSet<QUuid> selection_;
    QString message_;
    bool busy_ = false;
    bool pinned_ = false;
    bool hovered_ = false;
    bool left_ = false;
    std::unique_ptr<QTimer> closer_;
    std::optional<Work> work_;
    QUuid session_ = QUuid::createUuid();
    bool indexHealthy_ = true;
    QString serviceProblem_;
    std::optional<bool> serviceVisible_;
};

}  // namespace halvern
