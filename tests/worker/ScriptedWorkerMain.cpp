// A worker for tests: the real loop over an engine whose every answer is chosen
// by the archive's file name.
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/core/ArchiveEngineContexts.h"
#include "engine/core/EngineErrors.h"
#include "engine/core/EngineSettings.h"
#include "loop/ArchiveWorker.h"
#include "protocol/Cancellation.h"

namespace {

using namespace tessiva;
using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is changed, so the waits and gaps measured
// with it stay true.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The archive's file name selects the answer in info and list, so a test picks a behaviour just by
// naming its archive. Most info scripts carry what they observed back in the text fields of the
// details, which lets a test in another process read the state inside the worker.
class ScriptedEngine final : public EngineOperations {
public:
    ArchiveDetails info(const Path& archive, const Password& password) override {
        const std::string name = archive.filename().string();
        if (name == "details") return ArchiveDetails{true, "注释", "zip", true};
        if (name == "settings") {
            // Each pattern is followed by a bar, so two patterns "a" and "b" arrive as "a|b|" and
            // an empty list as an empty string.
            std::ostringstream exclusions;
            for (const auto& pattern : ArchiveEngine::settingExclusions()) exclusions << pattern << '|';
            std::ostringstream options;
            options << "cores=" << ArchiveEngine::settingMaxArchiveCores()
                    << " mac=" << ArchiveEngine::settingExcludeMacMetadata()
                    << " dmg=" << ArchiveEngine::settingSkipDMGVerification();
            return ArchiveDetails{std::nullopt, exclusions.str(), options.str(), false};
        }
        if (name == "environment") {
            const char* tz = std::getenv("TZ");
            // A null locale argument only queries the current locale and changes nothing.
            return ArchiveDetails{std::nullopt, tz ? tz : "(unset)", std::setlocale(LC_ALL, nullptr), false};
        }
        // Names each context that is bound while the engine runs, in a fixed order and with a
        // space after each. The password goes in the next field, so an absent one can be told from
        // a present one.
        if (name == "contexts") {
            std::string bound;
            if (ArchiveEngine::progressContext().get()) bound += "progress ";
            if (ArchiveEngine::temporaryContext().get()) bound += "temporary ";
            if (Task::cancellationContext().get()) bound += "cancellation ";
            if (ArchiveEngine::exportFilter().get()) bound += "filter ";
            return ArchiveDetails{std::nullopt, bound, password.value_or("(none)"), false};
        }
        if (name == "wait") {
            // Stops only through cancellation (a minute at most, then fails).
            auto start = Clock::now();
            while (secondsSince(start) < 60) {
                // Leaves the loop by throwing once the task is cancelled; the short sleep below
                // keeps the delay to a few milliseconds.
                Task::checkCancellation();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            throw EngineFailure("never cancelled");
        }
        // Ignores cancellation on purpose: it reports progress once, so a test knows that it has
        // begun, then sleeps and returns a normal result without checking the token.
        if (name == "finish-anyway") {
            (*ArchiveEngine::progress())("started", 0, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return ArchiveDetails{std::nullopt, "finished", std::nullopt, false};
        }
        // Puts the password into the message twice, so that a mask which replaced just the first
        // occurrence would be noticed.
        if (name == "password") {
            const std::string p = password.value_or("");
            throw EngineFailure("口令“" + p + "”不正确；请换掉 " + p + " 再试。");
        }
        // 5,000 characters of three bytes each, which is beyond a limit of 4,096 whether
        // characters or bytes are counted.
        if (name == "long") {
            std::string text;
            for (int i = 0; i < 5000; ++i) text += "汉";
            throw EngineFailure(text);
        }
        // Reports at about 0, 50 and 250 ms. Under a throttle of 120 ms the second falls inside
        // the window and the third outside it.
        if (name == "progress") {
            auto report = *ArchiveEngine::progress();
            report("first", 1, 3);
            auto firstAt = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The real length of the first pause, sent in the last report because a sleep may
            // overrun: a reader can then tell whether the second report was truly early.
            double gap = secondsSince(firstAt);
            report("second", 2, 3);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            report("third gap=" + std::to_string(gap), 3, 3);
            return ArchiveDetails{std::nullopt, "done", std::nullopt, false};
        }
        // Only announces the two paths beside the archive; neither folder is created here.
        if (name == "temporary") {
            auto announce = *ArchiveEngine::temporaryContext().get();
            announce(archive.parent_path() / ".orvwork-one");
            announce(archive.parent_path() / ".orvwork-two");
            return ArchiveDetails{std::nullopt, "announced", std::nullopt, false};
        }
        // The side file shows that the operation really ran, even if its reply is never read.
        if (name == "touch") {
            std::ofstream(archive.string() + ".ran") << "ran";
            return ArchiveDetails{};
        }
        // A misspelt script name fails with its own name in the message instead of passing with a
        // default answer.
        throw EngineFailure("no script for " + name);
    }

    std::vector<Path> sourceVolumes(const Path& archive, const Password&) override { return {archive}; }
    void setComment(const Path&, const std::string&) override {}

    std::vector<ArchiveEntry> list(const Path& archive, const Password&) override {
        const std::string name = archive.filename().string();
        if (name == "empty") return {};
        if (name == "unheeding") {
            // An order that no cancellation reaches: ten minutes unless the process ends.
            // "<archive>.running" holds the worker's process id once the order runs.
            const std::string marker = archive.string() + ".running";
            // The temporary stream closes at the end of this statement, so the id is fully written
            // before the rename. Whoever waits for the marker never finds it empty or half
            // written.
            std::ofstream(marker + ".part") << ::getpid();
            std::filesystem::rename(marker + ".part", marker);
            std::this_thread::sleep_for(std::chrono::minutes(10));
            throw EngineFailure("outlived its application");
        }
        if (name.starts_with("rows-")) {
            // "rows-3" gives f0, f1 and f2. The suffix must start with a number, otherwise stoul
            // throws.
            size_t count = std::stoul(name.substr(5));
            std::vector<ArchiveEntry> rows(count);
            for (size_t i = 0; i < count; ++i) rows[i].path = "f" + std::to_string(i);
            return rows;
        }
        // One row of 12,000,000 path bytes grows to 72,000,000 bytes once each is escaped, so the
        // encoded reply is far larger than the path bytes suggest.
        if (name == "escaped") {
            // Within both caps, but every byte is written as a six-byte escape.
            return {ArchiveEntry{std::string(12'000'000, '\x01'), false, 1, std::nullopt}};
        }
        // Every other name gets these two rows, which cover both a missing and a negative value in
        // the last field.
        return {ArchiveEntry{"d", true, 0, std::nullopt}, ArchiveEntry{"d/a.txt", false, 5, -31708800.0}};
    }

    std::vector<Path> extract(const Path&, const std::vector<std::string>&, const Path& destination,
                              const Password&) override {
        // The filter is returned as a file name, for example "filtered-aux=1-disk=0", and "plain"
        // means none was bound. Nothing is extracted.
        auto filter = ArchiveEngine::exportFilter().get();
        if (!filter) return {destination / "plain"};
        return {destination / ("filtered-aux=" + std::to_string(filter->auxiliary) +
                               "-disk=" + std::to_string(filter->diskLayout))};
    }
    // The comparison is case-sensitive, so "x.DMG" does not count as an image.
    bool isDiskImage(const Path& archive) override { return archive.extension() == ".dmg"; }
    void create(const std::vector<Path>&, const Path&, const std::string&, int64_t, const Password&,
                std::optional<int64_t>, bool) override {}
    void update(const Path&, const std::vector<Path>&, const std::vector<std::string>&,
                const Password&) override {}
    void rename(const Path&, const std::string&, const std::string&, const Password&) override {}
    void put(const std::vector<Path>&, const std::string&, const Path&, const Password&) override {}
    void importItems(const std::vector<ArchiveImport>&, const std::string&, const Path&,
                     const Password&) override {}
};

}  // namespace

int main() {
    ScriptedEngine engine;
    return tessiva::runWorker(engine);
}
