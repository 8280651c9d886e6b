// A download origin longer than the destination's file system can hold as an attribute
// (signed download links pass 4 KiB easily; ext4 keeps all of a file's attributes within one
// block): the extraction completes, the origin comes out shortened to the start of a valid
// address, or is left off where even that does not fit. The same for a disk image's named
// attributes. On a real ext4 file system through a loop device, else a tmpfs with few inodes
// (its attribute space is counted in inodes).
#include <sys/mount.h>
#include <sys/xattr.h>

#include <regex>

#include "ExtractionTestSupport.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "engine/extraction/ArchiveQuarantine.h"
#include "engine/formats/DiskImages.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "support/Isolation.h"
#include "support/WorkerProcess.h"

using namespace extracttest;
using tessiva::ArchiveOrder;
using tessiva::ArchiveQuarantine;
using tessiva::ArchiveReply;

namespace {

std::optional<std::string> attribute(const fs::path& path, const char* key) {
    std::string value(70000, '\0');
    const ssize_t n = ::lgetxattr(path.c_str(), key, value.data(), value.size());
    if (n < 0) return std::nullopt;
    value.resize(static_cast<size_t>(n));
    return value;
}

bool setAttribute(const fs::path& path, const char* key, const std::string& value) {
    return ::setxattr(path.c_str(), key, value.data(), value.size(), 0) == 0;
}

// scheme://host/ followed by anything: the start of a valid address.
bool startsAValidAddress(const std::string& value) {
    static const std::regex form("^[A-Za-z][A-Za-z0-9+.-]*://[A-Za-z0-9.-]+(:[0-9]+)?/[^?#]*$");
    return std::regex_match(value, form);
}

class LongOrigin : public ExtractionTest {
protected:
    void SetUp() override {
        ExtractionTest::SetUp();
        if (!testsupport::privateMounts())
            GTEST_SKIP() << "mounting is not permitted here (needs root and mount namespaces)";
        // The source sits on a tmpfs, which holds attributes of up to 64 KiB.
        source_ = root_ / "source";
        fs::create_directories(source_);
        ASSERT_TRUE(mount(source_, "tmpfs", "size=8m,mode=0755")) << std::strerror(errno);
        testsupport::writeFile(source_ / "probe", "p");
        if (!setAttribute(source_ / "probe", ArchiveQuarantine::originKey, std::string(8192, 'u')))
            GTEST_SKIP() << "this kernel's tmpfs keeps no 8 KiB user attribute: " << std::strerror(errno);

        volume_ = root_ / "volume";
        fs::create_directories(volume_);
        const fs::path image = root_ / "ext4.img";
        testsupport::writeFile(image, "");
        const bool ext4 =
            ::truncate(image.c_str(), 32 << 20) == 0 &&
            testsupport::runProgram({"mkfs.ext4", "-q", "-F", image.native()}).status == 0 &&
            testsupport::runProgram({"mount", "-o", "loop,nosuid,nodev", image.native(), volume_.native()})
                    .status == 0;
        if (ext4) {
            mounted_.push_back(volume_);
            kind_ = "ext4";
        } else if (mount(volume_, "tmpfs", "size=8m,nr_inodes=8,mode=0755")) {
            kind_ = "tmpfs";
        } else {
            GTEST_SKIP() << "neither an ext4 image (loop device, mkfs.ext4) nor a tmpfs can be mounted here";
        }
        testsupport::writeFile(volume_ / "probe", "p");
        if (setAttribute(volume_ / "probe", ArchiveQuarantine::originKey, std::string(8192, 'u')))
            GTEST_SKIP() << "the " << kind_ << " volume holds an 8 KiB attribute: nothing to shorten";
        fs::remove(volume_ / "probe");
    }

    void TearDown() override {
        ExtractionTest::TearDown();
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it)
            if (::umount2(it->c_str(), 0) != 0) ::umount2(it->c_str(), MNT_DETACH);
    }

    bool mount(const fs::path& target, const char* type, const char* options) {
        if (::mount("orvane-test", target.c_str(), type, MS_NOSUID | MS_NODEV, options) != 0) return false;
        mounted_.push_back(target);
        return true;
    }

    // pack/a.txt and pack/sub/b.txt in a zip on the source volume, marked with the origins.
    fs::path download(const std::string& origin, const std::string& referrer) {
        const fs::path folder = tree("src", {{"pack/a.txt", "a"}, {"pack/sub/b.txt", "b"}});
        const fs::path archive = source_ / "pack.zip";
        fs::remove(archive);
        must({"7zz", "a", "-tzip", "-bd", archive.native(), "pack"}, folder);
        EXPECT_TRUE(setAttribute(archive, ArchiveQuarantine::originKey, origin)) << std::strerror(errno);
        EXPECT_TRUE(setAttribute(archive, ArchiveQuarantine::referrerKey, referrer)) << std::strerror(errno);
        return archive;
    }

    // Extracts through the worker program into the volume; the published items.
    std::vector<fs::path> extractThroughWorker(const fs::path& archive) {
        testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"));
        worker.sendRequest(
            testsupport::request(ArchiveOrder{ArchiveOrder::Extract{archive, {}, volume_}}, std::nullopt));
        const auto replies = worker.readUntilFinal();
        EXPECT_EQ(worker.wait(), 0);
        if (const auto* failure = replies.back().as<ArchiveReply::Failure>()) {
            ADD_FAILURE() << "refused: " << failure->message;
            return {};
        }
        const auto* files = replies.back().as<ArchiveReply::Files>();
        if (!files) {
            ADD_FAILURE() << "answered " << replies.back().caseName();
            return {};
        }
        return files->files;
    }

    const std::vector<std::string> results = {"pack", "pack/a.txt", "pack/sub", "pack/sub/b.txt"};
    fs::path source_, volume_;
    std::string kind_;
    std::vector<fs::path> mounted_;
};

}  // namespace

TEST_F(LongOrigin, LongOriginsAreShortenedAndTheExtractionCompletes) {
    SCOPED_TRACE(kind_);
    // A signed link: its query makes it long. A referrer long in its path alone.
    const std::string origin =
        "https://downloads.example.com/files/pack.zip?X-Signature=" + std::string(8192, 's') + "#part";
    const std::string referrer = "https://www.example.com/" + std::string(8192, 'p') + "/page.html";
    const fs::path archive = download(origin, referrer);

    EXPECT_EQ(extractThroughWorker(archive), (std::vector<fs::path>{volume_ / "pack"}));
    EXPECT_EQ(readFile(volume_ / "pack/a.txt"), "a");
    EXPECT_EQ(readFile(volume_ / "pack/sub/b.txt"), "b");
    for (const std::string& path : results) {
        SCOPED_TRACE(path);
        const auto keptOrigin = attribute(volume_ / path, ArchiveQuarantine::originKey);
        const auto keptReferrer = attribute(volume_ / path, ArchiveQuarantine::referrerKey);
        ASSERT_TRUE(keptOrigin && keptReferrer);
        // First without query and fragment; then only scheme and host.
        EXPECT_EQ(*keptOrigin, "https://downloads.example.com/files/pack.zip");
        EXPECT_EQ(*keptReferrer, "https://www.example.com/");
        for (const auto& [kept, full] :
             {std::pair{*keptOrigin, origin}, std::pair{*keptReferrer, referrer}}) {
            EXPECT_EQ(full.rfind(kept, 0), 0u) << kept << " does not start the original";
            EXPECT_TRUE(startsAValidAddress(kept)) << kept;
        }
    }
}

TEST_F(LongOrigin, OriginThatDoesNotFitEvenShortIsLeftOff) {
    SCOPED_TRACE(kind_);
    // Its host alone is too long: no form fits, the origin is left off; the referrer fits whole.
    const std::string origin = "https://" + std::string(8192, 'h') + ".example.com/pack.zip";
    const std::string referrer = "https://example.org/downloads";
    const fs::path archive = download(origin, referrer);

    EXPECT_EQ(extractThroughWorker(archive), (std::vector<fs::path>{volume_ / "pack"}));
    EXPECT_EQ(readFile(volume_ / "pack/sub/b.txt"), "b");
    for (const std::string& path : results) {
        SCOPED_TRACE(path);
        EXPECT_EQ(attribute(volume_ / path, ArchiveQuarantine::originKey), std::nullopt);
        EXPECT_EQ(attribute(volume_ / path, ArchiveQuarantine::referrerKey), referrer);
    }
}

TEST_F(LongOrigin, DiskImageAttributeThatDoesNotFitIsLeftOff) {
    SCOPED_TRACE(kind_);
    // A container whose stream 7zz extracts by its "name:attribute" path, 8 KiB long.
    const fs::path streams =
        tree("ads", {{"f", "data!"}, {"f:com.apple.ResourceFork", std::string(8192, 'r')}});
    const fs::path container = work_ / "c.zip";
    must({"7zz", "a", "-tzip", "-bd", "--", container.native(), "f", "f:com.apple.ResourceFork"}, streams);
    tessiva::DiskItem item;
    item.member.row = {"f", false, 5, std::nullopt};
    item.member.kind = tessiva::EngineMember::Kind::file;
    item.member.rawPath = "f";
    item.container = container;
    item.attributes = {{"com.apple.ResourceFork", "f:com.apple.ResourceFork"}};

    const fs::path target = volume_ / "restored";
    tessiva::FileHandle handle = tessiva::ArchiveEngine::freshHandle(target);
    tessiva::ArchiveOutputBudget budget(container, volume_);
    EXPECT_EQ(
        failureOf([&] { tessiva::ArchiveEngine::copyImageFile(item, std::nullopt, handle.fd(), budget); }),
        "");
    handle.reset();
    EXPECT_EQ(readFile(target), "data!");
    EXPECT_EQ(attribute(target, "user.com.apple.ResourceFork"), std::nullopt);
}
