// A listing of exactly 400,000 members passes the reader, the listing and the worker;
// one member more is refused before anything large is built.
#include <gtest/gtest.h>

#include <string>

#include "ListingSupport.h"
#include "engine/core/EngineErrors.h"
#include "engine/listing/ArchiveListing.h"
#include "protocol/ArchiveChannel.h"
#include "protocol/ArchiveReply.h"
#include "protocol/ArchiveRequest.h"
#include "support/WorkerProcess.h"

using namespace tessiva;
using namespace listing_test;

namespace {

// A count of 1 switches the script to append mode and starts at index 400000, so a second run
// grows the archive from 400,000 to 400,001 members by adding f/400000 instead of rebuilding it.
// Six-digit padding keeps name order equal to index order, and the fixed date_time keeps the clock
// out of the archive.
const char* const manyMembers = R"(
import sys, zipfile
path, count = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, 'a' if count == 1 else 'w', zipfile.ZIP_STORED) as z:
    first = 400000 if count == 1 else 0
    for i in range(first, first + count):
        z.writestr(zipfile.ZipInfo('f/%06d' % i, date_time=(2023, 11, 14, 22, 13, 20)), b'')
)";

// The final reply of one "list" order sent to the built worker.
ArchiveReply listThroughWorker(const fs::path& archive, const fs::path& tmpdir) {
    testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"),
                                      {{"TMPDIR", tmpdir.string()}});
    worker.sendRequest(testsupport::request(ArchiveOrder::List{archive}));
    const ArchiveReply reply = worker.readUntilFinal().back();
    // Closing the input comes before the wait, because a worker that still expects orders would
    // have no reason to exit.
    worker.closeInput();
    EXPECT_EQ(worker.wait(), 0);
    return reply;
}

}  // namespace

class EntryLimit : public TemporaryFolderTest {};

TEST_F(EntryLimit, FourHundredThousandMembersListAndOneMoreIsRefused) {
    const fs::path archive = dir_ / "many.zip";
    python(manyMembers, {archive.string(), "400000"});

    const auto rows = ArchiveEngine::list(archive, std::nullopt);
    // An assertion, because front() and back() on an empty vector would be undefined.
    ASSERT_EQ(rows.size(), 400'000u);
    EXPECT_EQ(rows.front().path, "f/000000");
    EXPECT_EQ(rows.back().path, "f/399999");

    const ArchiveReply reply = listThroughWorker(archive, base_);
    const auto* entries = reply.as<ArchiveReply::Entries>();
    // as() gives null when the reply is another case, and caseName() then tells which one came.
    ASSERT_NE(entries, nullptr) << reply.caseName();
    EXPECT_EQ(entries->entries.size(), 400'000u);

    python(manyMembers, {archive.string(), "1"});
    try {
        ArchiveEngine::list(archive, std::nullopt);
        // Reached only if list() returns. An exception of another type passes the catch and fails
        // the test through the framework.
        FAIL() << "400,001 members were listed";
    } catch (const ArchiveSafetyError& error) {
        EXPECT_STREQ(error.what(), "归档的条目数、路径长度或目录层数超出安全范围。");
    }
    const ArchiveReply refused = listThroughWorker(archive, base_);
    ASSERT_NE(refused.as<ArchiveReply::Failure>(), nullptr) << refused.caseName();
    EXPECT_EQ(refused.as<ArchiveReply::Failure>()->message, "归档的条目数、路径长度或目录层数超出安全范围。");
}
