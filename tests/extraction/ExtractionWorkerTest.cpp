// The orders "extract" and "exportAll" end to end through the worker program, and cancellation
// by closing its standard input in the middle of an extraction.
#include "ExtractionTestSupport.h"
#include "support/WorkerProcess.h"

using namespace extracttest;
using tessiva::ArchiveOrder;
using tessiva::ArchiveReply;

namespace {

// Every run starts a fresh worker process for a single order, so no state passes from one order to
// the next except through the files on disk.
class ExtractionWorker : public ExtractionTest {
protected:
    std::vector<ArchiveReply> run(ArchiveOrder order, std::optional<std::string> password = std::nullopt) {
        testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"));
        worker.sendRequest(testsupport::request(std::move(order), std::move(password)));
        auto replies = worker.readUntilFinal();
        // An order answered with a failure also ends with exit status 0; the error travels in the
        // final reply, not in the status.
        EXPECT_EQ(worker.wait(), 0);
        return replies;
    }

    fs::path sample() {
        const fs::path folder =
            tree("src", {{"pack/a.txt", "a"}, {"pack/.DS_Store", "ds"}, {"pack/sub/b.txt", "b"}});
        const fs::path archive = work_ / "pack.zip";
        // Packed from inside the source folder, so that the entry names start with "pack/" and
        // match the paths the tests select.
        must({"7zz", "a", "-tzip", archive.native(), "pack"}, folder);
        return archive;
    }
};

// Gives null when there are no replies or the last one is of another kind. The pointer leads into
// the vector, so it must not be used after replies is assigned again.
template <typename T>
const T* finalAs(const std::vector<ArchiveReply>& replies) {
    return replies.empty() ? nullptr : std::get_if<T>(&replies.back().value);
}

}  // namespace

TEST_F(ExtractionWorker, ExtractAnswersWithThePublishedItems) {
    const fs::path archive = sample();
    auto replies = run(ArchiveOrder{ArchiveOrder::Extract{archive, {"pack/sub"}, destination_}});
    const auto* files = finalAs<ArchiveReply::Files>(replies);
    ASSERT_NE(files, nullptr);
    // Selecting "pack/sub" keeps its parent folder: the published item is the top folder "pack",
    // holding just the selected part.
    EXPECT_EQ(files->files, (std::vector<fs::path>{destination_ / "pack"}));
    EXPECT_EQ(readFile(destination_ / "pack/sub/b.txt"), "b");
    EXPECT_FALSE(testsupport::present(destination_ / "pack/a.txt"));
    // The stage was announced to the application before it was used.
    bool announced = false;
    // The stage has to lie directly in the destination; a temporary folder reported from elsewhere
    // does not count.
    for (const auto& reply : replies)
        if (const auto* temporary = std::get_if<ArchiveReply::Temporary>(&reply.value))
            announced = announced || temporary->folder.parent_path() == destination_;
    EXPECT_TRUE(announced);

    replies = run(ArchiveOrder{ArchiveOrder::Extract{archive, {"pack/missing"}, destination_}});
    const auto* failure = finalAs<ArchiveReply::Failure>(replies);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->message, "所选文件已不存在于归档中。");
}

TEST_F(ExtractionWorker, ExportAllLeavesOutAuxiliaryFiles) {
    const fs::path archive = sample();
    // The third value chooses whether auxiliary files are left out; the second order below differs
    // in nothing else.
    auto replies = run(ArchiveOrder{ArchiveOrder::ExportAll{archive, destination_, true, false}});
    ASSERT_NE(finalAs<ArchiveReply::Files>(replies), nullptr);
    EXPECT_EQ(readFile(destination_ / "pack/a.txt"), "a");
    EXPECT_FALSE(testsupport::present(destination_ / "pack/.DS_Store"));
    // Frees the name "pack", so that the second export can publish under it and the path checked
    // below is its own result.
    fs::remove_all(destination_ / "pack");

    replies = run(ArchiveOrder{ArchiveOrder::ExportAll{archive, destination_, false, false}});
    ASSERT_NE(finalAs<ArchiveReply::Files>(replies), nullptr);
    EXPECT_EQ(readFile(destination_ / "pack/.DS_Store"), "ds");
}

TEST_F(ExtractionWorker, ClosingStandardInputCancelsAndLeavesNothing) {
    // 1.5 GiB behind a few kilobytes: long enough to be stopped part-way.
    const fs::path archive = work_ / "long.bin.bz2";
    // One compressed stream holds 64 blocks of 1 MiB, and writing it 24 times gives 1536 MiB.
    // Streams placed one after another are valid bzip2, so the data is compressed just once.
    python(
        "import bz2, sys\n"
        "c = bz2.BZ2Compressor(9)\n"
        "block = b'A' * (1 << 20)\n"
        "part = b''.join(c.compress(block) for _ in range(64)) + c.flush()\n"
        "open(sys.argv[1], 'wb').write(part * 24)\n",
        {archive.native()});
    // A file that was there before lets the final comparison also show that cancelling does not
    // touch existing items.
    writeFile(destination_ / "keep.txt", "kept", 0644);
    const Snapshot before = snapshot(destination_);

    testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"));
    worker.sendRequest(testsupport::request(ArchiveOrder{ArchiveOrder::Extract{archive, {}, destination_}}));
    // Wait until the member is being written, then close the worker's standard input.
    bool writing = false;
    std::vector<ArchiveReply> replies;
    // Waits for progress labelled "long.bin", the archive's name without ".bz2". Closing the input
    // sooner might cancel before anything was written and leave the clean-up untested. A final
    // reply at this point means the order ended too early, and the assertion also keeps the loop
    // from reading past it.
    while (!writing) {
        replies.push_back(worker.readReply());
        ASSERT_FALSE(replies.back().isFinal()) << "finished before it could be cancelled";
        if (const auto* progress = std::get_if<ArchiveReply::Progress>(&replies.back().value))
            writing = progress->label == "long.bin";
    }
    worker.closeInput();
    // Replies sent before the worker noticed the closed input may still be waiting, so they are
    // read until the final one.
    do {
        replies.push_back(worker.readReply());
    } while (!replies.back().isFinal());
    EXPECT_NE(std::get_if<ArchiveReply::Cancelled>(&replies.back().value), nullptr);
    // The worker must have ended before the snapshot is taken, so that nothing is still changing
    // in the destination.
    worker.wait();
    EXPECT_EQ(snapshot(destination_), before) << describe(snapshot(destination_));
}
