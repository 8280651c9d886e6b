// Lone compressed files through the worker program: what decompresses to a tar lists its
// members, anything else is one member named after the file, also when it starts with zeros
// (compressed disk images do), listed with its decompressed size and extracted byte for byte
// under the output budget.
#include <sys/mount.h>

#include "ExtractionTestSupport.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "support/Isolation.h"
#include "support/WorkerProcess.h"

using namespace extracttest;
using tessiva::ArchiveOrder;
using tessiva::ArchiveReply;

namespace {

// Writes argv[2] compressed with argv[1] (gz, bz2, xz) from the content named by argv[3],
// and the plain content beside it as argv[2] + ".plain".
const char* fixture = R"(
import bz2, gzip, io, lzma, random, sys, tarfile
compression, path, kind = sys.argv[1], sys.argv[2], sys.argv[3]
noise = random.Random(7).randbytes

def tar(members):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode='w', format=tarfile.USTAR_FORMAT) as archive:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
    return out.getvalue()

plain = {
    'empty-tar': lambda: tar([]),
    'tar': lambda: tar([('a.txt', b'alpha'), ('sub/b.txt', b'beta' * 100)]),
    'image': lambda: bytes(32768) + noise(5000),
    'lead512': lambda: bytes(512) + noise(3000),
    'blank': lambda: bytes(10240 + 512),
    'zeros': lambda: bytes(64 << 20),
}[kind]()
packed = {'gz': lambda d: gzip.compress(d, mtime=0), 'bz2': bz2.compress, 'xz': lzma.compress}[compression](plain)
if kind == 'image' and path.split('/')[-1].startswith('cut'):
    packed = packed[: len(packed) // 2]
open(path, 'wb').write(packed)
open(path + '.plain', 'wb').write(plain)
)";

struct Row {
    std::string path;
    int64_t size;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.path << " (" << row.size << ")";
}

class SingleStream : public ExtractionTest {
protected:
    std::vector<ArchiveReply> run(ArchiveOrder order) {
        testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"));
        worker.sendRequest(testsupport::request(std::move(order), std::nullopt));
        auto replies = worker.readUntilFinal();
        EXPECT_EQ(worker.wait(), 0);
        return replies;
    }

    fs::path make(const std::string& compression, const std::string& name, const std::string& kind) {
        const fs::path path = work_ / name;
        python(fixture, {compression, path.native(), kind});
        return path;
    }

    // The listed (path, size) rows, sorted; or the failure's message in failure.
    std::vector<Row> list(const fs::path& archive, std::string& failure) {
        failure.clear();
        const auto replies = run(ArchiveOrder{ArchiveOrder::List{archive}});
        std::vector<Row> rows;
        if (const auto* entries = replies.back().as<ArchiveReply::Entries>()) {
            for (const auto& entry : entries->entries) rows.push_back({entry.path, entry.size});
        } else if (const auto* refused = replies.back().as<ArchiveReply::Failure>()) {
            failure = refused->message;
        } else {
            failure = "<" + std::string(replies.back().caseName()) + ">";
        }
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.path < b.path; });
        return rows;
    }

    // The published items, or the failure's message in failure.
    std::vector<fs::path> extractInto(const fs::path& archive, const fs::path& destination,
                                      std::string& failure) {
        failure.clear();
        const auto replies = run(ArchiveOrder{ArchiveOrder::Extract{archive, {}, destination}});
        if (const auto* files = replies.back().as<ArchiveReply::Files>()) return files->files;
        if (const auto* refused = replies.back().as<ArchiveReply::Failure>())
            failure = refused->message;
        else
            failure = "<" + std::string(replies.back().caseName()) + ">";
        return {};
    }
};

const std::vector<std::string> compressions = {"gz", "bz2", "xz"};

}  // namespace

TEST_F(SingleStream, EachCompressionListsAndExtractsWhatTheStreamHolds) {
    std::string beta;
    for (int i = 0; i < 100; ++i) beta += "beta";
    struct Case {
        std::string name;  // before the compression's extension
        std::string kind;
        std::vector<Row> rows;                     // the listing
        std::map<std::string, std::string> files;  // extracted path -> content, "<plain>" for all of it
    };
    const std::map<std::string, std::string> tarFiles = {{"a.txt", "alpha"}, {"sub/b.txt", beta}};
    const std::vector<Case> cases = {
        // A real empty tar, under a tar name and under a plain one.
        {"empty.tar", "empty-tar", {}, {}},
        {"empty", "empty-tar", {}, {}},
        // A tar with members, under both names.
        {"t.tar", "tar", {{"a.txt", 5}, {"sub/b.txt", 400}}, tarFiles},
        {"t", "tar", {{"a.txt", 5}, {"sub/b.txt", 400}}, tarFiles},
        // A disk image that starts with 32 KiB of zeros.
        {"disk.iso", "image", {{"disk.iso", 32768 + 5000}}, {{"disk.iso", "<plain>"}}},
        // One zero block is enough to look like the end of a tar.
        {"lead.bin", "lead512", {{"lead.bin", 512 + 3000}}, {{"lead.bin", "<plain>"}}},
        // Zeros alone, longer than an empty tar's end record.
        {"blank.img", "blank", {{"blank.img", 10240 + 512}}, {{"blank.img", "<plain>"}}},
    };
    for (const std::string& compression : compressions) {
        for (const Case& c : cases) {
            const std::string name = c.name + "." + compression;
            SCOPED_TRACE(name);
            const fs::path archive = make(compression, name, c.kind);
            std::string failure;
            EXPECT_EQ(list(archive, failure), c.rows);
            EXPECT_EQ(failure, "");

            const fs::path out = destination_ / name;
            fs::create_directories(out);
            const auto published = extractInto(archive, out, failure);
            EXPECT_EQ(failure, "");
            std::set<std::string> tops;
            for (const auto& [path, content] : c.files) {
                tops.insert(out / fs::path(path).begin()->native());
                const std::string expected =
                    content == "<plain>" ? readFile(archive.native() + ".plain") : content;
                if (!testsupport::present(out / path)) {
                    ADD_FAILURE() << path << " was not written";
                    continue;
                }
                EXPECT_TRUE(readFile(out / path) == expected) << path << ": the bytes differ";
            }
            std::set<std::string> got;
            for (const auto& item : published) got.insert(item.native());
            EXPECT_EQ(got, tops);
            EXPECT_EQ(snapshot(out).empty(), c.files.empty()) << describe(snapshot(out));
        }
    }
}

TEST_F(SingleStream, TruncatedStreamIsDamaged) {
    // libarchive's "truncated gzip input", "truncated bzip2 input" and "Lzma library error:  No
    // progress is possible" are told in the project's words.
    const std::map<std::string, std::string> messages = {
        {"gz", "文件不完整或格式无法识别。"},
        {"bz2", "文件不完整或格式无法识别。"},
        {"xz", "文件不完整或格式无法识别。"},
    };
    for (const std::string& compression : compressions) {
        const std::string name = "cut.iso." + compression;
        SCOPED_TRACE(name);
        const fs::path archive = make(compression, name, "image");
        std::string failure;
        EXPECT_EQ(list(archive, failure), std::vector<Row>{});
        EXPECT_EQ(failure, messages.at(compression));

        writeFile(destination_ / "keep.txt", "kept", 0644);
        const Snapshot before = snapshot(destination_);
        EXPECT_EQ(extractInto(archive, destination_, failure), std::vector<fs::path>{});
        EXPECT_EQ(failure, messages.at(compression));
        EXPECT_EQ(snapshot(destination_), before) << describe(snapshot(destination_));
    }
}

TEST_F(SingleStream, ZerosBeyondTheBudgetStopAndLeaveNothing) {
    if (!testsupport::privateMounts())
        GTEST_SKIP() << "mounting is not permitted here (needs root and mount namespaces)";
    // 64 MiB of zeros for a destination with 16 MiB: the free-space reserve stops it (the
    // expansion limit of a stream this small is 2 GiB).
    const fs::path small = root_ / "small";
    fs::create_directories(small);
    ASSERT_EQ(::mount("orvane-test", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0755"), 0)
        << std::strerror(errno);
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    writeFile(small / "keep.txt", "kept", 0644);

    for (const std::string& compression : compressions) {
        const std::string name = "zeros.img." + compression;
        SCOPED_TRACE(name);
        const fs::path archive = make(compression, name, "zeros");
        fs::remove(archive.native() + ".plain");
        std::string failure;
        EXPECT_EQ(list(archive, failure), (std::vector<Row>{{"zeros.img", int64_t(64) << 20}}));
        EXPECT_EQ(failure, "");

        const Snapshot before = snapshot(small);
        EXPECT_EQ(extractInto(archive, small, failure), std::vector<fs::path>{});
        EXPECT_EQ(failure, tessiva::ArchiveOutputBudget::spaceMessage);
        EXPECT_EQ(snapshot(small), before) << describe(snapshot(small));
    }
}
