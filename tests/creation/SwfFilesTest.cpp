// Flash files as one-member archives: FWS copied, CWS expanded by 7zz, ZWS rewrapped as LZMA.
#include <zlib.h>

#include "ArchiveFixtures.h"
#include "CreationSupport.h"
#include "engine/core/EngineErrors.h"
#include "engine/extraction/ArchiveExtraction.h"
#include "engine/formats/SwfFiles.h"
#include "engine/listing/ArchiveListing.h"

namespace creation_test {
namespace {

namespace Engine = tessiva::ArchiveEngine;

// A movie body that compresses well but is not trivial.
std::string movieBody() {
    std::string body;
    // The step 7919 leaves 919 modulo 1000, so the numbers run 0, 919, 838 and so on, passing
    // through all 1000 values before repeating. The body comes to 49450 bytes.
    for (int i = 0; i < 5000; ++i) body += "frame " + std::to_string(i * 7919 % 1000) + ";";
    return body;
}

std::string uncompressed(const std::string& body, uint8_t version = 10) {
    // The length field counts the 8 header bytes too: 3 for the signature, 1 for the version and 4
    // for the length, stored little-endian.
    return "FWS" + std::string(1, static_cast<char>(version)) + le(8 + body.size(), 4) + body;
}

std::string zlibCompressed(const std::string& body, uint8_t version = 10,
                           std::optional<uint32_t> length = {}) {
    // compressBound gives the worst case for the buffer. compress then overwrites size with the
    // length really used, and the buffer is cut to it.
    uLongf size = compressBound(body.size());
    std::string out(size, '\0');
    EXPECT_EQ(::compress(reinterpret_cast<Bytef*>(out.data()), &size,
                         reinterpret_cast<const Bytef*>(body.data()), body.size()),
              Z_OK);
    out.resize(size);
    // The length describes the expanded movie and not the compressed data. A caller can pass
    // another value to make a header that lies about its body.
    return "CWS" + std::string(1, static_cast<char>(version)) + le(length.value_or(8 + body.size()), 4) + out;
}

// The LZMA form: xz writes the LZMA-alone layout (5 property bytes, 8 size bytes, data).
std::string lzmaCompressed(const std::string& body, uint8_t version = 13) {
    const RunResult r = run({"xz", "--format=lzma", "-c"}, std::nullopt, body);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string alone = r.out;
    // Skips the 13 bytes of properties and size. The SWF form keeps the 5 property bytes but puts
    // its own 4-byte compressed length ahead of them and drops the 8-byte size.
    const std::string data = alone.substr(13);
    return "ZWS" + std::string(1, static_cast<char>(version)) + le(8 + body.size(), 4) + le(data.size(), 4) +
           alone.substr(0, 5) + data;
}

// Feeds movies built by the helpers above to the listing and extraction code, with dir_/out as the
// target. All three forms come from the same body, so uncompressed() also supplies the expected
// result of extracting the other two.
class SwfTest : public CreationTest {
protected:
    void SetUp() override {
        // The base set-up goes first because the folder made next needs dir_ as its parent.
        CreationTest::SetUp();
        fs::create_directory(dir_ / "out");
    }
    fs::path swf(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        writeText(p, bytes);
        return p;
    }
};

TEST_F(SwfTest, ListingShowsOneUncompressedMember) {
    const std::string body = movieBody();
    const fs::path movie = swf("Movie.SWF", zlibCompressed(body));
    const auto rows = Engine::listSWF(movie);
    ASSERT_EQ(rows.size(), 1u);
    // The member's name is the file's own stem plus .fws.swf, and the capital .SWF is accepted as
    // the extension.
    EXPECT_EQ(rows[0].path, "Movie.fws.swf");
    EXPECT_EQ(rows[0].size, static_cast<int64_t>(8 + body.size()));
    EXPECT_FALSE(rows[0].isDirectory);
    EXPECT_FALSE(rows[0].modified.has_value());
    // The listing route takes Flash files there by their extension.
    EXPECT_EQ(Engine::list(movie, std::nullopt), rows);
}

TEST_F(SwfTest, HeaderRefusals) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string message;
    };
    // Each row fails at a different point: 7 bytes are one short of the fixed header, a length of
    // 7 is smaller than the header it has to include, and the last row stops at 12 bytes, before
    // the LZMA properties are complete.
    const std::vector<Case> cases = {
        {"seven bytes", "FWS\x0a\x10\x00\x00", "文件缺少有效的 SWF 文件头。"},
        {"unknown signature", "GWS\x0a" + le(100, 4), "文件缺少有效的 SWF 文件头。"},
        {"non-ASCII signature", "\xc6WS\x0a" + le(100, 4), "文件缺少有效的 SWF 文件头。"},
        {"length below 8", "FWS\x0a" + le(7, 4), "SWF 文件头不完整。"},
        {"short ZWS header", "ZWS\x0d" + le(100, 4) + "1234", "SWF 文件头不完整。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path p = swf("bad.swf", c.bytes);
        EXPECT_EQ(outcome([&] { Engine::listSWF(p); }), c.message);
        // Extraction has to refuse with the same text as listing, and the check after the loop
        // shows that it wrote nothing.
        EXPECT_EQ(outcome([&] { Engine::extractSWF(p, {}, dir_ / "out"); }), c.message);
    }
    EXPECT_TRUE(folderNames(dir_ / "out").empty());
}

TEST_F(SwfTest, EveryFormExtractsToTheSameUncompressedMovie) {
    const std::string body = movieBody();
    struct Case {
        std::string signature;
        std::string bytes;
        std::string expected;
    };
    // The versions differ per row so that a lost or fixed version byte would show; only the
    // signature may change to FWS.
    const std::vector<Case> cases = {
        {"FWS", uncompressed(body, 9), uncompressed(body, 9)},
        {"CWS", zlibCompressed(body, 10), uncompressed(body, 10)},
        {"ZWS", lzmaCompressed(body, 13), uncompressed(body, 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        const fs::path p = swf(c.signature + ".swf", c.bytes);
        fs::create_directories(dir_ / "out" / c.signature);
        const auto published = Engine::extractSWF(p, {}, dir_ / "out" / c.signature);
        ASSERT_EQ(published.size(), 1u);
        EXPECT_EQ(published[0], dir_ / "out" / c.signature / (c.signature + ".fws.swf"));
        // EXPECT_TRUE on the comparison keeps a failure from printing two whole movies.
        EXPECT_TRUE(readFile(published[0]) == c.expected);  // byte for byte
        EXPECT_EQ(folderNames(dir_ / "out" / c.signature).size(), 1u);
    }
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(receipts(), 0u);
}

TEST_F(SwfTest, TheExtractionRouteAndChoices) {
    const fs::path p = swf("clip.swf", zlibCompressed(movieBody()));
    // A selection is matched against the listed member name, so one that names nothing is an error
    // and not an empty result.
    EXPECT_EQ(outcome([&] { Engine::extract(p, {"other.swf"}, dir_ / "out", std::nullopt); }),
              "选定的 SWF 条目不存在。");
    const auto chosen = Engine::extract(p, {"clip.fws.swf"}, dir_ / "out", std::nullopt);
    ASSERT_EQ(chosen.size(), 1u);
    // A taken name gets the next free one.
    const auto again = Engine::extract(p, {}, dir_ / "out", std::nullopt);
    ASSERT_EQ(again.size(), 1u);
    // The number goes before the last extension only, so .fws stays part of the stem.
    EXPECT_EQ(again[0].filename(), "clip.fws (2).swf");
    EXPECT_TRUE(readFile(again[0]) == readFile(chosen[0]));
}

TEST_F(SwfTest, ABodyThatDoesNotMatchItsHeaderLeavesNothing) {
    const std::string body = movieBody();
    // The header promises more than the body gives (7zz itself reports the short stream).
    const fs::path longer =
        swf("longer.swf", zlibCompressed(body, 10, static_cast<uint32_t>(8 + body.size() + 100)));
    // The header claims 49558 bytes where the movie has 49458. The check accepts any failure,
    // because the message may come from the tool.
    EXPECT_NE(outcome([&] { Engine::extractSWF(longer, {}, dir_ / "out"); }), "ok");
    // The header promises less: the budget stops the expansion at the promised size.
    const fs::path shorter =
        swf("shorter.swf", zlibCompressed(body, 10, static_cast<uint32_t>(8 + body.size() / 2)));
    // Here the header claims 24733 bytes, about half of what the stream expands to.
    EXPECT_NE(outcome([&] { Engine::extractSWF(shorter, {}, dir_ / "out"); }), "ok");
    // An FWS file whose header claims another length.
    std::string fws = uncompressed(body);
    // Offset 4 is the length field, behind the signature and version; the body stays untouched.
    fws.replace(4, 4, le(9000000, 4));
    const fs::path wrong = swf("wrong.swf", fws);
    EXPECT_EQ(outcome([&] { Engine::extractSWF(wrong, {}, dir_ / "out"); }),
              "SWF 解压后的长度与文件头不符。");
    // Covers all three attempts: a failed extraction may leave neither a partial movie in the
    // target nor a work folder.
    EXPECT_TRUE(folderNames(dir_ / "out").empty());
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace creation_test
