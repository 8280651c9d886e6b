// Every in-place write of the worker makes its result durable in order: the verified copy is
// flushed before it takes the archive's name, and the archive's folder after the rename. Read
// from a system-call trace of the real worker, so it is a property of the run.
#include <fstream>
#include <regex>

#include "CreationSupport.h"
#include "support/WorkerProcess.h"

namespace creation_test {
namespace {

using tessiva::ArchiveOrder;
using tessiva::ArchiveReply;

struct TracedCall {
    std::string name;  // fsync, fdatasync, rename, renameat, renameat2
    std::string text;  // the whole line
};

class DurableEditTest : public CreationTest {
protected:
    // Runs one order through the worker under strace and returns the flushing and renaming
    // calls in order, with the descriptors' paths.
    std::vector<TracedCall> traced(ArchiveOrder order) {
        const fs::path trace = base_ / "trace.txt";
        fs::remove(trace);
        {
            // The leak checker of a sanitizer build cannot run under a tracer.
            testsupport::WorkerProcess worker(
                testsupport::program("TessivaArchiveWorker"), {{"ASAN_OPTIONS", "detect_leaks=0"}},
                {"/usr/bin/strace", "-f", "-qq", "-y", "-s", "4096", "-o", trace.string(), "-e",
                 "trace=fsync,fdatasync,rename,renameat,renameat2"});
            worker.sendRequest(testsupport::request(std::move(order)));
            const ArchiveReply last = worker.readUntilFinal().back();
            if (const auto* f = std::get_if<ArchiveReply::Failure>(&last.value)) ADD_FAILURE() << f->message;
            EXPECT_EQ(worker.wait(), 0);
        }
        std::vector<TracedCall> calls;
        std::ifstream in(trace);
        const std::regex call(R"(^\d+\s+(fsync|fdatasync|rename|renameat|renameat2)\()");
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, call)) calls.push_back({m[1], line});
        return calls;
    }

    // Checks the order of the calls around the one rename onto archive.
    void expectDurable(const std::vector<TracedCall>& calls, const fs::path& archive) {
        std::string all;
        for (const TracedCall& c : calls) all += c.text + "\n";
        const std::string target = "\"" + archive.string() + "\"";
        size_t renamed = calls.size();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].name.starts_with("rename") && calls[i].text.find(target) != std::string::npos &&
                calls[i].text.find(" = 0") != std::string::npos)
                renamed = i;
        ASSERT_LT(renamed, calls.size()) << "no rename onto the archive:\n" << all;
        const std::string& line = calls[renamed].text;
        const size_t open = line.find("(\"");
        ASSERT_NE(open, std::string::npos) << line;
        const std::string copy = line.substr(open + 2, line.find('"', open + 2) - open - 2);

        const auto flushes = [&](size_t from, size_t to, const std::string& path) {
            for (size_t i = from; i < to; ++i)
                if ((calls[i].name == "fsync" || calls[i].name == "fdatasync") &&
                    calls[i].text.find("<" + path + ">") != std::string::npos &&
                    calls[i].text.find(" = 0") != std::string::npos)
                    return true;
            return false;
        };
        EXPECT_TRUE(flushes(0, renamed, copy)) << "the copy " << copy << " is not flushed first:\n" << all;
        EXPECT_TRUE(flushes(renamed + 1, calls.size(), archive.parent_path().string()))
            << "the folder is not flushed after the rename:\n"
            << all;
    }
};

TEST_F(DurableEditTest, EditsFlushTheCopyBeforeTheRenameAndTheFolderAfter) {
    file("in/a.txt", "alpha\n");
    file("in/b.txt", "bravo\n");
    file("more/c.txt", "charlie\n");
    struct Case {
        std::string name;
        std::vector<std::string> tool;
        std::function<ArchiveOrder(const fs::path&)> order;
    };
    const std::vector<Case> cases = {
        {"update.zip",
         {"zip", "-qr"},
         [&](const fs::path& a) {
             return ArchiveOrder::Update{a, {dir_ / "more/c.txt"}, {}};
         }},
        {"rename.zip",
         {"zip", "-qr"},
         [](const fs::path& a) {
             return ArchiveOrder::Rename{a, "a.txt", "z.txt"};
         }},
        {"update.7z",
         {sevenPath(), "a", "-bso0"},
         [&](const fs::path& a) {
             return ArchiveOrder::Update{a, {}, {"b.txt"}};
         }},
        {"revise.tar.gz",
         {"bsdtar", "-czf"},
         [&](const fs::path& a) {
             return ArchiveOrder::Update{a, {dir_ / "more/c.txt"}, {"a.txt"}};
         }},
        {"comment.zip",
         {"zip", "-qr"},
         [](const fs::path& a) {
             return ArchiveOrder::SetComment{a, "a new comment"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = dir_ / c.name;
        std::vector<std::string> make = c.tool;
        make.push_back(archive.string());
        make.push_back("a.txt");
        make.push_back("b.txt");
        ASSERT_EQ(run(make, dir_ / "in").status, 0);
        expectDurable(traced(c.order(archive)), archive);
    }
    EXPECT_EQ(leftovers(), std::vector<fs::path>{});
}

}  // namespace
}  // namespace creation_test
