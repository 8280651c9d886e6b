#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/EngineMember.h"
#include "engine/extraction/ArchiveExtraction.h"
#include "engine/extraction/ArchiveQuarantine.h"
#include "engine/extraction/EngineExportFilter.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/tools/ArchiveEngineRunner.h"

namespace tessiva {

class ArchiveOutputBudget;

namespace ArchiveEngine {

// Fills an open descriptor with one member's data.
using WriteBody = std::function<void(int fd)>;

// The state of one extraction run into a private stage inside the destination: which members
// were taken and written, the links still to restore, and the publishing at the end. The
// stage (and the wrapping folder, when one is made) is discarded when the run is destroyed,
// so every failure leaves the destination as it was.
class ExtractionRun {
public:
    // A file member being written: its descriptor and where it lives in the stage.
    struct OpenFile {
        FileHandle handle;
        std::filesystem::path target;
    };

    // Reports "准备解压" and makes the stage inside destination.
    ExtractionRun(const std::filesystem::path& archive, std::set<std::string> chosen,
                  const std::filesystem::path& destination);
    // Takes the budget (outputBudget, else a new one for the archive and destination sized by
    // volumes), reads the source's origin marker and, when no paths were chosen, the export
    // filter bound on this thread.
    void prepare(const std::vector<std::filesystem::path>& volumes, ArchiveOutputBudget* outputBudget);
    ~ExtractionRun();
    ExtractionRun(const ExtractionRun&) = delete;
    ExtractionRun& operator=(const ExtractionRun&) = delete;

    // Whether the member is taken: not left out by the export filter, and (with chosen paths)
    // at or below a chosen path, which is then recorded as matched.
    bool takes(const EngineMember& member);
    // The same decision without recording anything.
    bool wouldTake(const EngineMember& member) const;
    // Whether no paths were chosen: every member is asked for, the export filter aside.
    bool choseEverything() const { return chosen_.empty(); }

    // Writes a taken member into the stage; body fills a file member's data (and a link
    // member's target text when the archive stores the target as data).
    void place(const EngineMember& member, const WriteBody& body);

    // The steps of place() for a member whose data arrives in pieces: begin starts it in the
    // budget and claims its path; openFile then makes its (empty) file.
    void begin(const EngineMember& member);
    OpenFile openFile(const EngineMember& member);
    // Closes a file written through openFile and sets its mode, time and origin marker.
    void finishFile(const EngineMember& member, OpenFile& file);
    // A link member whose target text arrived as data.
    void linkFromContent(const EngineMember& member, const std::string& content);
    // Removes what a member got so far (a partial file, a pending link) and writes it again
    // through body, as place() would, without claiming its path a second time.
    void redo(const EngineMember& member, const WriteBody& body);

    // Restores the links, checks them, and publishes the results into the destination;
    // returns the published items. The run is over afterwards.
    std::vector<std::filesystem::path> finish();

    ArchiveOutputBudget& budget() { return *budget_; }
    const std::filesystem::path& stage() const { return stage_; }
    const std::filesystem::path& archive() const { return archive_; }

private:
    struct PendingLink {
        EngineMember member;
        std::string target;
    };

    std::filesystem::path targetOf(const EngineMember& member) const;
    void claim(const std::string& path);
    void recordKind(const EngineMember& member);
    void makeFolder(const std::string& path);
    void makeParent(const std::string& path);
    void writeFile(const EngineMember& member, const WriteBody& body);
    void writeLink(const EngineMember& member, const WriteBody& body);
    void restoreLink(const PendingLink& link);
    void checkChain(const std::string& path, const std::string& target);
    std::vector<std::filesystem::path> publishResults();

    std::filesystem::path archive_;
    std::filesystem::path destination_;
    std::set<std::string> chosen_;
    std::filesystem::path stage_;
    std::filesystem::path wrapping_;  // the second stage, while the results are wrapped
    std::unique_ptr<ArchiveOutputBudget> ownBudget_;
    ArchiveOutputBudget* budget_ = nullptr;
    ArchiveQuarantine quarantine_;
    std::optional<EngineExportFilter> filter_;
    std::set<std::string> matched_;
    std::set<std::string> written_;
    Layout layout_;  // what each written path is: a file and a folder never share one
    std::set<std::string> visited_;
    std::unordered_set<std::string> madeFolders_;
    std::vector<PendingLink> pending_;
    std::map<std::string, std::string> madeLinks_;
    bool crossesTopLevel_ = false;
};

}  // namespace ArchiveEngine
}  // namespace tessiva
