// Extraction of whole archives, chosen members and folders, for every format the listing
// reads, through the library route, the split-volume route and the 7-Zip route.
#include <sys/stat.h>
#include <sys/xattr.h>

#include "ExtractionTestSupport.h"
#include "engine/core/ArchiveEngineContexts.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "engine/extraction/ArchiveQuarantine.h"
#include "engine/extraction/EngineExportFilter.h"
#include "engine/listing/ArchiveListing.h"

using namespace extracttest;
namespace engine = tessiva::ArchiveEngine;

namespace {

// 2020-01-02 03:04:06 UTC: even seconds, so the DOS times of a zip keep it too.
constexpr time_t fixedTime = 1577934246;

// Both the access and the modification time are set. AT_SYMLINK_NOFOLLOW dates a link itself;
// without it, dating top/link would touch top/a.txt instead.
void setTime(const fs::path& path) {
    timespec times[2] = {{fixedTime, 0}, {fixedTime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Reads the item's own time through lstat, so a link is not followed. A missing path leaves the
// zeroed struct and gives 0, which never equals fixedTime, so the comparison fails as it should.
time_t mtimeOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mtime;
}

// Fixture for the format tests: source() builds a small tree, make() packs it with 7zz or bsdtar,
// and expectFullTree() checks what extraction left in destination_. The three depend on each
// other's names, modes and contents, so a change to the tree must be made in all of them and in
// the tests that list its paths.
class ExtractionFormats : public ExtractionTest {
protected:
    // top/a.txt, top/sub/run.sh (executable), top/empty, top/emptydir/, top/link -> a.txt,
    // second.txt; every file dated fixedTime.
    fs::path source() {
        // A key that ends in a slash makes an empty folder; the others make files with the given
        // content.
        const fs::path folder = tree("src", {{"top/a.txt", "alpha"},
                                             {"top/sub/run.sh", "#!/bin/sh\necho hi\n"},
                                             {"top/empty", ""},
                                             {"top/emptydir/", ""},
                                             {"second.txt", "second"}});
        ::chmod((folder / "top/sub/run.sh").c_str(), 0750);
        // The target is relative to the link's own folder, so it resolves to the extracted a.txt
        // wherever top is published. create_symlink throws if the link is already there, so
        // source() can run again only after work_/src has been removed.
        fs::create_symlink("a.txt", folder / "top/link");
        // Folders are left undated, which is why the tests compare times of files only.
        for (const char* file : {"top/a.txt", "top/sub/run.sh", "top/empty", "second.txt", "top/link"})
            setTime(folder / file);
        return folder;
    }

    // Packs a fresh source tree as work_/sample.<format>. The format string is both the file's
    // suffix and the choice of tool and options; whatever is not a ZIP or 7z name goes to bsdtar.
    fs::path make(const std::string& format) {
        const fs::path folder = source();
        const fs::path archive = work_ / ("sample." + format);
        const std::vector<std::string> members = {"top", "second.txt"};
        std::vector<std::string> argv;
        if (format == "zip") {
            // -snl stores symbolic links as links. Without it 7zz would pack the content of a.txt
            // under top/link, and the check for kind 'l' would fail.
            argv = {"7zz", "a", "-tzip", "-snl", archive.native()};
        } else if (format == "7z") {
            // Solid: members share one compressed stream, so reaching a later one means decoding
            // those before it.
            argv = {"7zz", "a", "-t7z", "-snl", "-ms=on", archive.native()};
        } else if (format == "nonsolid.7z") {
            // Non-solid: each file is compressed on its own, the opposite case for a reader that
            // picks single members.
            argv = {"7zz", "a", "-t7z", "-snl", "-ms=off", archive.native()};
        } else {
            // Plain tar keeps -cf; the compressed kinds replace it with the flag for their filter.
            std::string flag = "-cf";
            if (format == "tar.gz") flag = "-czf";
            if (format == "tar.bz2") flag = "-cjf";
            if (format == "tar.xz") flag = "-cJf";
            argv = {"bsdtar", flag, archive.native()};
        }
        // The member names are relative and the tool runs inside the source folder, so the archive
        // holds "top/..." and not absolute paths.
        argv.insert(argv.end(), members.begin(), members.end());
        must(argv, folder);
        return archive;
    }

    // The tree the source gives, with the modes extraction sets.
    void expectFullTree(bool links = true) {
        // The snapshot is taken once, and its description goes with each item check, so a failure
        // shows the whole tree and not just the one item that differs.
        const Snapshot items = snapshot(destination_);
        const std::string where = describe(items);
        EXPECT_EQ(items.at("top/a.txt"), (Item{'f', 0644, "alpha"})) << where;
        // The file was packed as 0750 and comes out as 0755: the executable bit survives, but the
        // group and other bits are set by extraction and not copied from the archive.
        EXPECT_EQ(items.at("top/sub/run.sh"), (Item{'f', 0755, "#!/bin/sh\necho hi\n"})) << where;
        EXPECT_EQ(items.at("top/empty"), (Item{'f', 0644, ""})) << where;
        EXPECT_EQ(items.at("top/emptydir").kind, 'd') << where;
        EXPECT_EQ(items.at("second.txt"), (Item{'f', 0644, "second"})) << where;
        // The count is asserted before at() is used, so a missing link ends the check with a
        // readable message and not an out_of_range exception.
        if (links) {
            ASSERT_TRUE(items.count("top/link")) << where;
            EXPECT_EQ(items.at("top/link").kind, 'l') << where;
            EXPECT_EQ(items.at("top/link").content, "a.txt") << where;
        }
        EXPECT_EQ(mtimeOf(destination_ / "top/a.txt"), fixedTime);
        EXPECT_EQ(mtimeOf(destination_ / "top/sub/run.sh"), fixedTime);
        EXPECT_EQ(mtimeOf(destination_ / "second.txt"), fixedTime);
        // Folders are ordinary ones, never the private mode of the stage.
        EXPECT_EQ(items.at("top").mode, engine::folderMode()) << where;
    }
};

}  // namespace

// Runs the whole round for each format: pack, extract everything, compare the returned paths and
// the tree, then reset the folders.
TEST_F(ExtractionFormats, EveryMemberOfEachFormat) {
    for (const std::string format : {"zip", "7z", "nonsolid.7z", "tar", "tar.gz", "tar.bz2", "tar.xz"}) {
        SCOPED_TRACE(format);
        const fs::path archive = make(format);
        const auto published = extract(archive);
        // The published paths come back sorted by name: second.txt stands before top, although the
        // archive was packed with top first. Only top-level items are listed, not what lies inside
        // them.
        std::vector<fs::path> expected = {destination_ / "second.txt", destination_ / "top"};
        EXPECT_EQ(published, expected);
        expectFullTree();
        expectNoLeftovers();
        // The destination must be empty for the next format; items left there would make the next
        // ones come out as "second (2).txt" and "top (2)".
        fs::remove_all(destination_);
        fs::create_directory(destination_);
        // The next make() builds the same tree again, and its create_symlink would throw on the
        // old link.
        fs::remove_all(work_ / "src");
    }
}

TEST_F(ExtractionFormats, SevenRouteOnZipAndSevenZip) {
    for (const std::string format : {"zip", "7z", "nonsolid.7z"}) {
        SCOPED_TRACE(format);
        const fs::path archive = make(format);
        // An empty set of chosen names means every member, and the final true forces the 7-Zip
        // route for archives that could also be read another way. The result must match the tree
        // checked for the default route.
        const auto published = engine::unpack(archive, {}, destination_, std::nullopt, true);
        EXPECT_EQ(published, (std::vector<fs::path>{destination_ / "second.txt", destination_ / "top"}));
        expectFullTree();
        fs::remove_all(destination_);
        fs::create_directory(destination_);
        fs::remove_all(work_ / "src");
    }
}

// Each selection is tried on three formats and, where it applies, on both routes. Both the items
// on disk and the returned top-level paths are compared, so an extra parent, a missing child or a
// wrong order is caught.
TEST_F(ExtractionFormats, ChosenFilesAndFolders) {
    struct Case {
        std::vector<std::string> paths;
        std::set<std::string> expected;  // every item in the destination afterwards
        std::vector<std::string> published;
    };
    // Choosing a folder brings its content, and choosing a nested item creates its parents but
    // none of its siblings: "top/sub" gives top, top/sub and top/sub/run.sh, and only top is
    // published. "./top//a.txt" must find the member top/a.txt, so paths are normalised before
    // matching.
    const std::vector<Case> cases = {
        {{"second.txt"}, {"second.txt"}, {"second.txt"}},
        {{"top/sub"}, {"top", "top/sub", "top/sub/run.sh"}, {"top"}},
        {{"./top//a.txt", "second.txt"}, {"top", "top/a.txt", "second.txt"}, {"second.txt", "top"}},
        {{"top/emptydir"}, {"top", "top/emptydir"}, {"top"}},
        {{"top/link", "top/a.txt"}, {"top", "top/a.txt", "top/link"}, {"top"}},
    };
    for (const std::string format : {"zip", "tar.gz", "7z"}) {
        const fs::path archive = make(format);
        for (const bool seven : {false, true}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(format + (seven ? " 7-Zip route " : " ") + c.paths.front());
                std::vector<fs::path> published;
                // The forced 7-Zip route is tried here only for the ZIP and 7z samples.
                if (seven && format == "tar.gz") continue;
                if (seven) {
                    // unpack() is called here with names already in clean form, so the test
                    // normalises them itself; extract() gets the paths just as the case spells
                    // them.
                    std::set<std::string> chosen;
                    for (const auto& path : c.paths) chosen.insert(tessiva::ArchiveEngine::clean(path));
                    published = engine::unpack(archive, chosen, destination_, std::nullopt, true);
                } else {
                    published = extract(archive, c.paths);
                }
                std::set<std::string> names;
                // Only the paths count in this test; kinds, modes and contents are checked by
                // expectFullTree() elsewhere.
                for (const auto& [path, item] : snapshot(destination_)) names.insert(path);
                EXPECT_EQ(names, c.expected);
                std::vector<fs::path> expected;
                for (const auto& name : c.published) expected.push_back(destination_ / name);
                EXPECT_EQ(published, expected);
                // Reset after each case, not after each format, since the next selection may hold
                // the same names and would be published under numbered ones.
                fs::remove_all(destination_);
                fs::create_directory(destination_);
            }
        }
        fs::remove_all(work_ / "src");
    }
}

// Chosen members of a large plain ZIP are read from its directory and streamed by 7zz alone:
// the same items, modes, times and bytes as the library gives, a damaged member refused by its
// CRC-32, and names 7zz would read otherwise left to the library.
TEST_F(ExtractionFormats, ChosenMembersOfAPlainZipAsTheLibraryGivesThem) {
    // big.bin is 300000 equal bytes with a distinct tail, which lets the damage step further down
    // find one exact spot in the packed file.
    std::map<std::string, std::string> files = {
        {"top/a.txt", "alpha"}, {"top/sub/run.sh", "#!/bin/sh\necho hi\n"},        {"top/empty", ""},
        {"top/emptydir/", ""},  {"top/big.bin", std::string(300000, 'z') + "end"}, {"second.txt", "second"}};
    // Enough members that the library's walk over their headers costs more than a 7zz run.
    for (int i = 0; i < 700; ++i) files["fill/f" + std::to_string(i) + ".txt"] = std::to_string(i);
    const fs::path folder = tree("plain", files);
    ::chmod((folder / "top/sub/run.sh").c_str(), 0750);
    // The filler files stay undated, which is harmless because no selection below includes them.
    for (const char* file : {"top/a.txt", "top/sub/run.sh", "top/empty", "top/big.bin", "second.txt"})
        setTime(folder / file);
    // Level 0 stores the bytes as they are and level 5 compresses them, so both ways a member can
    // lie in the ZIP are covered.
    for (const char* level : {"-mx=0", "-mx=5"}) {
        const fs::path archive = work_ / (std::string("plain") + level + ".zip");
        must({"7zz", "a", "-tzip", level, "-bd", archive.native(), "top", "second.txt", "fill"}, folder);
        // The selections cover a large member, a small one, a nested folder, an empty file
        // together with a full one, and a whole tree.
        for (const std::vector<std::string>& paths : std::vector<std::vector<std::string>>{
                 {"top/big.bin"}, {"second.txt"}, {"top/sub"}, {"top/empty", "top/a.txt"}, {"top"}}) {
            SCOPED_TRACE(std::string(level) + " " + paths.front());
            std::set<std::string> chosen(paths.begin(), paths.end());
            const fs::path library = root_ / "library";
            fs::create_directories(library);
            // The final false keeps this run off the forced 7-Zip route. It writes to a folder of
            // its own, and its result is the reference for the run that follows.
            const auto theirs = engine::unpack(archive, chosen, library, std::nullopt, false);
            const auto ours = extract(archive, paths);
            // The returned paths lie in two different folders and cannot be equal, so only their
            // number is compared; the snapshots on the next line settle the names, modes and
            // contents.
            ASSERT_EQ(ours.size(), theirs.size());
            EXPECT_EQ(snapshot(destination_), snapshot(library)) << describe(snapshot(destination_));
            for (const auto& [path, item] : snapshot(destination_)) {
                // setTime() dated files only, so folders have no known time to compare with.
                if (item.kind != 'f') continue;
                EXPECT_EQ(mtimeOf(destination_ / path), fixedTime) << path;
            }
            expectNoLeftovers();
            fs::remove_all(destination_);
            fs::create_directory(destination_);
            fs::remove_all(library);
        }
    }

    // One byte of a stored member changed, its CRC-32 kept: refused, the other member still given.
    const fs::path damaged = work_ / "damaged.zip";
    // Level 0 matters here: the member's bytes lie in the archive unchanged, so the script can
    // search for them as plain text.
    must({"7zz", "a", "-tzip", "-mx=0", "-bd", damaged.native(), "top/big.bin", "second.txt", "fill"},
         folder);
    // Eight z followed by "end" occur only at the tail of big.bin. One z becomes y with no change
    // in length, so each offset in the ZIP still holds and only the checksum of that member
    // disagrees.
    python(R"(
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.index(b'zzzzzzzzend')
data[at] = ord('y')
open(sys.argv[1], 'wb').write(data)
)",
           {damaged.string()});
    const Snapshot before = snapshot(destination_);
    EXPECT_NE(failureOf([&] { extract(damaged, {"top/big.bin"}); }), "");
    // A refused member must not leave even a partly written file: the destination has to look just
    // as it did before the attempt.
    EXPECT_EQ(snapshot(destination_), before);
    expectNoLeftovers();
    // The damage belongs to one member, so choosing another from the same archive still works.
    extract(damaged, {"second.txt"});
    EXPECT_EQ(readFile(destination_ / "second.txt"), "second");
    fs::remove_all(destination_);
    fs::create_directory(destination_);

    // A name stored as UTF-8 without the flag that says so: 7zz would read it as DOS text.
    const fs::path unmarked = work_ / "unmarked.zip";
    // Python's zipfile marks a non-ASCII name with bit 11 of the flags (0x0800). The flags are two
    // bytes, low byte first, at offset 6 of the local header and offset 8 of the directory entry,
    // so the bit is 0x08 in the second byte. index() finds the first header of each kind, which
    // belongs to the photo because it was written first.
    python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('照片.txt', b'photo')
    for i in range(700):
        z.writestr('fill/%d.txt' % i, b'%d' % i)
data = bytearray(open(sys.argv[1], 'rb').read())
for signature, at in ((b'PK\x03\x04', 6), (b'PK\x01\x02', 8)):
    where = data.index(signature) + at
    data[where] &= 0xff
    data[where + 1] &= ~0x08 & 0xff
open(sys.argv[1], 'wb').write(data)
)",
           {unmarked.string()});
    // The path is given in UTF-8 and must still match the unmarked name, and the file must be
    // written under that same name.
    extract(unmarked, {"照片.txt"});
    EXPECT_EQ(readFile(destination_ / "照片.txt"), "photo");
}

// Four selections that cannot be met, each with its own reason in the message.
TEST_F(ExtractionFormats, ChosenPathMissingOrEmpty) {
    const fs::path archive = make("zip");
    expectRefused(archive, "所选文件已不存在于归档中。", {"top/nothing"});
    // One path that is not found refuses the whole selection, even though second.txt does exist.
    expectRefused(archive, "所选文件已不存在于归档中。", {"second.txt", "top/nothing"});
    // "./" has nothing left once it is normalised, so it is reported as an empty name and not
    // taken to mean the whole archive.
    expectRefused(archive, "所选条目名称为空。", {"./"});
    // A path that climbs out with ".." is refused for leaving the destination, before it could be
    // reported as missing.
    expectRefused(archive, "归档路径超出目标目录：../second.txt", {"../second.txt"});
}

// Existing items are never overwritten or merged into; the new ones get the next free number.
TEST_F(ExtractionFormats, PublishingNumbersTakenNames) {
    const fs::path archive = make("tar");
    writeFile(destination_ / "second.txt", "mine");
    fs::create_directory(destination_ / "top");
    writeFile(destination_ / "top/keep", "mine");
    const auto published = extract(archive);
    // The number goes before the extension of a file and at the end of a folder's name. The
    // existing top is left alone, and the archive's folder becomes a separate "top (2)".
    EXPECT_EQ(published, (std::vector<fs::path>{destination_ / "second (2).txt", destination_ / "top (2)"}));
    EXPECT_EQ(readFile(destination_ / "second.txt"), "mine");
    EXPECT_EQ(readFile(destination_ / "top/keep"), "mine");
    EXPECT_EQ(readFile(destination_ / "second (2).txt"), "second");
    EXPECT_EQ(readFile(destination_ / "top (2)/a.txt"), "alpha");
    // second.txt and second (2).txt are both taken by now, so the same member is published with 3.
    EXPECT_EQ(extract(archive, {"second.txt"}), (std::vector<fs::path>{destination_ / "second (3).txt"}));
}

TEST_F(ExtractionFormats, LoneCompressedStreams) {
    const fs::path folder = tree("lone", {{"notes.txt", "lone stream content\n"}});
    setTime(folder / "notes.txt");
    // -k keeps the input for the xz run that follows. -n leaves the original name out of the gzip
    // header, so the result's name can only come from the archive's own name without its last
    // suffix.
    must({"gzip", "-k", "-n", (folder / "notes.txt").native()});
    must({"xz", "-k", (folder / "notes.txt").native()});
    for (const char* name : {"notes.txt.gz", "notes.txt.xz"}) {
        SCOPED_TRACE(name);
        const auto published = extract(folder / name);
        ASSERT_EQ(published, (std::vector<fs::path>{destination_ / "notes.txt"}));
        EXPECT_EQ(readFile(destination_ / "notes.txt"), "lone stream content\n");
        EXPECT_EQ(testsupport::modeOf(destination_ / "notes.txt"), 0644u);
        // Otherwise the second stream would be published as "notes (2).txt".
        fs::remove(destination_ / "notes.txt");
    }
    // A file that only looks compressed is no stream; the library's answer is final.
    writeFile(folder / "plain.gz", "not compressed at all");
    expectRefused(folder / "plain.gz", "文件没有有效的压缩流。");
}

TEST_F(ExtractionFormats, SplitSevenZipInThreeParts) {
    const fs::path folder = tree("split", {{"big/one.bin", std::string(70000, 'x') + "end"},
                                           {"big/two.txt", "two"},
                                           {"big/deeper/three.txt", "three"}});
    // Incompressible content, so the archive really needs three volumes.
    std::string noise;
    // A small linear congruential generator with a fixed seed, so each run packs the same bytes.
    // Unsigned arithmetic wraps at 32 bits by definition, and the top eight bits are used; the
    // first byte is 211.
    uint32_t state = 12345;
    for (int i = 0; i < 90000; ++i) {
        state = state * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(state >> 24));
    }
    writeFile(folder / "big/noise.bin", noise, 0644);
    // Volumes hold 40 KiB, or 40960 bytes. The 90000 bytes of noise fill two and reach into a
    // third, and the other files compress to almost nothing.
    must({"7zz", "a", "-t7z", "-v40k", (work_ / "set.7z").native(), "big"}, folder);
    // Exactly three parts: with fewer, the tests below would have no .003 to start from, and a
    // fourth would mean the sizes above no longer fit.
    ASSERT_TRUE(fs::exists(work_ / "set.7z.003"));
    ASSERT_FALSE(fs::exists(work_ / "set.7z.004"));
    // Any volume leads to the first; every route gives the same tree.
    for (const char* start : {"set.7z.001", "set.7z.003"}) {
        SCOPED_TRACE(start);
        const auto published = extract(work_ / start);
        ASSERT_EQ(published, (std::vector<fs::path>{destination_ / "big"}));
        EXPECT_EQ(readFile(destination_ / "big/one.bin"), std::string(70000, 'x') + "end");
        EXPECT_EQ(readFile(destination_ / "big/noise.bin"), noise);
        EXPECT_EQ(readFile(destination_ / "big/deeper/three.txt"), "three");
        // Both starting volumes must publish plain "big", so the first result has to go before the
        // second run.
        fs::remove_all(destination_ / "big");
    }
    // Starting from the middle volume and choosing one member combines the search for the first
    // part with a selection.
    const auto chosen = extract(work_ / "set.7z.002", {"big/two.txt"});
    EXPECT_EQ(readFile(destination_ / "big/two.txt"), "two");
    // Just big and big/two.txt; the neighbours in the same archive must not appear.
    EXPECT_EQ(snapshot(destination_).size(), 2u);
}

TEST_F(ExtractionFormats, EncryptedSolidSevenZipThroughSevenRoute) {
    const fs::path folder = tree("secret", {{"vault/a.txt", "first secret"},
                                            {"vault/b.txt", std::string(300000, 'b')},
                                            {"vault/c/d.txt", "deep secret"},
                                            {"vault/empty", ""}});
    const fs::path archive = work_ / "vault.7z";
    // -mhe=on encrypts the headers as well, so without the password not even the member names can
    // be read. The password contains a space, which would be split if it ever passed through a
    // shell unquoted.
    must({"7zz", "a", "-t7z", "-ms=on", "-mhe=on", "-pcorrect horse", archive.native(), "vault"}, folder);

    // Every member, then one chosen member; the password reaches 7zz unchanged.
    const auto published = extract(archive, {}, std::string("correct horse"));
    EXPECT_EQ(published, (std::vector<fs::path>{destination_ / "vault"}));
    EXPECT_EQ(readFile(destination_ / "vault/a.txt"), "first secret");
    EXPECT_EQ(readFile(destination_ / "vault/b.txt"), std::string(300000, 'b'));
    EXPECT_EQ(readFile(destination_ / "vault/c/d.txt"), "deep secret");
    EXPECT_EQ(readFile(destination_ / "vault/empty"), "");
    fs::remove_all(destination_ / "vault");

    extract(archive, {"vault/c/d.txt"}, std::string("correct horse"));
    // The three items are vault, vault/c and vault/c/d.txt.
    EXPECT_EQ(snapshot(destination_).size(), 3u) << describe(snapshot(destination_));
    EXPECT_EQ(readFile(destination_ / "vault/c/d.txt"), "deep secret");
    fs::remove_all(destination_ / "vault");

    // A wrong password and no password give the same message.
    expectRefused(archive, "归档需要口令或口令不正确。", {}, std::string("wrong"));
    expectRefused(archive, "归档需要口令或口令不正确。");
}

TEST_F(ExtractionFormats, EncryptedZipEntriesThroughSevenRoute) {
    const fs::path folder =
        tree("zipsecret", {{"z/a.txt", "zip secret"}, {"z/b.txt", std::string(5000, 'q')}});
    const fs::path archive = work_ / "z.zip";
    // In a ZIP only the contents are encrypted and the names stay readable, unlike the 7z above
    // with its encrypted headers.
    must({"7zz", "a", "-tzip", "-mem=AES256", "-psesame", archive.native(), "z"}, folder);
    const auto published = engine::unpack(archive, {}, destination_, std::string("sesame"), true);
    EXPECT_EQ(published, (std::vector<fs::path>{destination_ / "z"}));
    EXPECT_EQ(readFile(destination_ / "z/a.txt"), "zip secret");
    EXPECT_EQ(readFile(destination_ / "z/b.txt"), std::string(5000, 'q'));
}

TEST_F(ExtractionFormats, LinksAcrossTopLevelItems) {
    const fs::path folder = tree("cross", {{"a/file.txt", "in a"}, {"b/other.txt", "in b"}});
    // The link lives in a and points into b, so the two top-level items depend on each other's
    // names.
    fs::create_symlink("../b/other.txt", folder / "a/to-b");
    const fs::path archive = work_ / "cross.tar";
    must({"bsdtar", "-cf", archive.native(), "a", "b"}, folder);

    // The link alone needs its target item too.
    expectRefused(archive, "选定链接的目标也需要一同解压。", {"a"});

    // Nothing of that name in the destination: the items are published side by side.
    auto published = extract(archive);
    EXPECT_EQ(published, (std::vector<fs::path>{destination_ / "a", destination_ / "b"}));
    // The link text is carried over unchanged; reading through it on the next line shows that it
    // really reaches the new b.
    EXPECT_EQ(fs::read_symlink(destination_ / "a/to-b"), "../b/other.txt");
    EXPECT_EQ(readFile(destination_ / "a/to-b"), "in b");

    // Names taken: everything is wrapped in one folder named after the archive, with the mode
    // of an ordinary folder (not the stage's 0700).
    published = extract(archive);
    // Numbering the items one by one would break the link: "a (2)/to-b" would still say
    // ../b/other.txt and reach the older b. Inside one wrapping folder both keep their names.
    ASSERT_EQ(published, (std::vector<fs::path>{destination_ / "cross"}));
    EXPECT_EQ(testsupport::modeOf(destination_ / "cross"), engine::folderMode());
    EXPECT_EQ(readFile(destination_ / "cross/a/to-b"), "in b");
    published = extract(archive);
    EXPECT_EQ(published, (std::vector<fs::path>{destination_ / "cross (2)"}));
}

TEST_F(ExtractionFormats, HardLinksInsideTheArchive) {
    const fs::path folder = tree("hard", {{"h/data.txt", "shared data"}});
    fs::create_hard_link(folder / "h/data.txt", folder / "h/again.txt");
    const fs::path archive = work_ / "hard.tar";
    must({"bsdtar", "-cf", archive.native(), "h"}, folder);
    extract(archive);
    EXPECT_EQ(readFile(destination_ / "h/again.txt"), "shared data");
    // Equal inodes show that the two names are one file again and not two copies with the same
    // content.
    EXPECT_EQ(testsupport::inodeOf(destination_ / "h/again.txt"),
              testsupport::inodeOf(destination_ / "h/data.txt"));
}

TEST_F(ExtractionFormats, ExportFilterOnlyForWholeExports) {
    const fs::path folder = tree("aux", {{"pack/__MACOSX/._a", "meta"},
                                         {"pack/a.txt", "a"},
                                         {"pack/.DS_Store", "ds"},
                                         {"pack/App.app/Contents/.DS_Store", "kept"},
                                         {"pack/Thumbs.db", "thumbs"}});
    const fs::path archive = work_ / "aux.zip";
    must({"7zz", "a", "-tzip", archive.native(), "pack"}, folder);
    const tessiva::EngineExportFilter filter{true, false};
    // withValue() puts the filter in force for the call inside the lambda, so extract() needs no
    // extra parameter for it.
    engine::exportFilter().withValue(filter, [&] { extract(archive); });
    std::set<std::string> names;
    for (const auto& [path, item] : snapshot(destination_)) names.insert(path);
    // The __MACOSX folder, Thumbs.db and the .DS_Store beside a.txt are dropped, but the .DS_Store
    // inside App.app stays: a bundle's content is kept whole.
    EXPECT_EQ(names, (std::set<std::string>{"pack", "pack/a.txt", "pack/App.app", "pack/App.app/Contents",
                                            "pack/App.app/Contents/.DS_Store"}));
    fs::remove_all(destination_ / "pack");
    // Explicit paths never use the filter.
    engine::exportFilter().withValue(filter, [&] { extract(archive, {"pack/.DS_Store"}); });
    EXPECT_EQ(readFile(destination_ / "pack/.DS_Store"), "ds");
}

TEST_F(ExtractionFormats, OriginMarkerIsCarriedOver) {
    const fs::path folder = tree("marked", {{"m/Tool.app/Contents/MacOS/tool", "bin"}, {"m/plain.txt", "p"}});
    fs::create_symlink("m/plain.txt", folder / "toplink");
    const fs::path archive = work_ / "marked.tar";
    must({"bsdtar", "-cf", archive.native(), "m", "toplink"}, folder);
    const std::string origin = "https://example.invalid/marked.tar";
    // The origin is stored as an extended attribute of the archive. Not every file system accepts
    // one, and then there is nothing to carry over and the test is skipped.
    if (::setxattr(archive.c_str(), tessiva::ArchiveQuarantine::originKey, origin.data(), origin.size(), 0) !=
        0)
        GTEST_SKIP() << "no user extended attributes here";
    extract(archive);
    auto marker = [](const fs::path& path) {
        char buffer[256];
        const ssize_t n =
            ::lgetxattr(path.c_str(), tessiva::ArchiveQuarantine::originKey, buffer, sizeof buffer);
        return n < 0 ? std::string("<none>") : std::string(buffer, static_cast<size_t>(n));
    };
    EXPECT_EQ(marker(destination_ / "m"), origin);
    EXPECT_EQ(marker(destination_ / "m/plain.txt"), origin);
    EXPECT_EQ(marker(destination_ / "m/Tool.app"), origin);
    EXPECT_EQ(marker(destination_ / "m/Tool.app/Contents/MacOS/tool"), origin);
    // The link gets no marker of its own, while the file it points to has one.
    EXPECT_EQ(marker(destination_ / "toplink"), "<none>");
}

TEST_F(ExtractionFormats, ProgressAndTemporaryAnnouncements) {
    const fs::path archive = make("7z");
    std::vector<std::string> labels;
    std::vector<fs::path> announced;
    // Only the labels are kept; the two numbers passed with each are ignored.
    engine::ProgressCallback progress = [&](const std::string& label, int64_t, int64_t) {
        labels.push_back(label);
    };
    engine::TemporaryCallback temporary = [&](const fs::path& folder) { announced.push_back(folder); };
    // The contexts are nested so that both callbacks are in force during the single unpack() call.
    engine::progressContext().withValue(progress, [&] {
        engine::temporaryContext().withValue(
            temporary, [&] { engine::unpack(archive, {}, destination_, std::nullopt, true); });
    });
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "准备解压");
    EXPECT_NE(std::find(labels.begin(), labels.end(), "top/a.txt"), labels.end());
    // The stage inside the destination is announced; it is gone afterwards.
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.front().parent_path(), destination_);
    // rfind() with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(announced.front().filename().native().rfind(".orvwork-", 0), 0u);
    EXPECT_FALSE(fs::exists(announced.front()));
}

TEST_F(ExtractionFormats, DiskImagesAndSwfFilesTakeTheirOwnRoutes) {
    // Neither is an archive the other routes would read: each route gives its own refusal and
    // leaves nothing behind.
    writeFile(work_ / "disk.dmg", "not really a disk image");
    writeFile(work_ / "movie.swf", "not really a movie");
    for (const char* name : {"disk.dmg", "movie.swf"}) {
        SCOPED_TRACE(name);
        const Snapshot before = snapshot(destination_);
        const std::string message = failureOf([&] { extract(work_ / name); });
        EXPECT_NE(message, "");
        // This text would show that the file had fallen through to a plain 7zz extraction and not
        // been handled by its own route.
        EXPECT_EQ(message.find("7zz x"), std::string::npos) << message;
        EXPECT_EQ(snapshot(destination_), before);
        expectNoLeftovers();
    }
}
