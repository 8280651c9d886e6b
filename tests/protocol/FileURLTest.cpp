/*
 * Checks both directions between absolute paths and file URLs. Each table row is encoded with
 * fileURLString, and the expected URL is then parsed back to the path. The separate tests cover
 * what that round trip doesn't reach: paths with no URL form, which throw, other spellings the
 * parser accepts, and texts for which it returns an empty optional instead of throwing.
 */
#include <gtest/gtest.h>

#include "protocol/FileURL.h"
#include "protocol/MessageErrors.h"

using tessiva::fileURLString;
using tessiva::parseFileURL;

namespace {

struct URLCase {
    std::string path;
    bool isDirectory;
    std::string url;
};

class FileURLForms : public ::testing::TestWithParam<URLCase> {};

TEST_P(FileURLForms, EncodesAndParsesBack) {
    const auto& c = GetParam();
    EXPECT_EQ(fileURLString(c.path, c.isDirectory), c.url);
    auto parsed = parseFileURL(c.url);
    ASSERT_TRUE(parsed.has_value()) << c.url;
    // A trailing slash is lost on the way back: "/tmp/out/" is parsed as "/tmp/out". The size
    // check keeps "/" from becoming empty.
    std::string expected = c.path;
    while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
    EXPECT_EQ(parsed->native(), expected);
}

// Encoding works on bytes, not characters: 压 is E5 8E 8B in UTF-8 and becomes %E5%8E%8B, and the
// bytes FF FE, which are not UTF-8, are encoded the same way.
INSTANTIATE_TEST_SUITE_P(
    Paths, FileURLForms,
    ::testing::Values(URLCase{"/", false, "file:///"}, URLCase{"/", true, "file:///"},
                      URLCase{"/tmp/a.zip", false, "file:///tmp/a.zip"},
                      URLCase{"/tmp/out", true, "file:///tmp/out/"},
                      URLCase{"/tmp/out/", true, "file:///tmp/out/"},
                      URLCase{"/tmp/my archive.zip", false, "file:///tmp/my%20archive.zip"},
                      URLCase{"/tmp/压缩包/文件.7z", false,
                              "file:///tmp/%E5%8E%8B%E7%BC%A9%E5%8C%85/%E6%96%87%E4%BB%B6.7z"},
                      URLCase{"/a/100%/b#c?d", false, "file:///a/100%25/b%23c%3Fd"},
                      URLCase{"/a;b[c]{d}\"e\\f", false, "file:///a%3Bb%5Bc%5D%7Bd%7D%22e%5Cf"},
                      URLCase{"/keep-._~!$&'()*+,=:@", false, "file:///keep-._~!$&'()*+,=:@"},
                      URLCase{"/tab\there\nnl", false, "file:///tab%09here%0Anl"},
                      URLCase{"/bad\xff\xfe", false, "file:///bad%FF%FE"}));

TEST(FileURL, RefusesRelativePaths) {
    EXPECT_THROW(fileURLString("relative/x"), tessiva::MessageEncodingError);
    EXPECT_THROW(fileURLString(""), tessiva::MessageEncodingError);
}

TEST(FileURL, AcceptsOtherSpellingsOfTheSameFileURL) {
    EXPECT_EQ(parseFileURL("file://localhost/tmp/x")->native(), "/tmp/x");
    EXPECT_EQ(parseFileURL("FILE:///tmp/x")->native(), "/tmp/x");
    EXPECT_EQ(parseFileURL("file:/tmp/x")->native(), "/tmp/x");
    // Hex digits may be lower case here, though the encoder writes them in upper case.
    EXPECT_EQ(parseFileURL("file:///tmp/%e6%96%87")->native(), "/tmp/文");
    // The encoder writes ";" as %3B, but the parser takes it raw too.
    EXPECT_EQ(parseFileURL("file:///a;b")->native(), "/a;b");
}

TEST(FileURL, RefusesWhatIsNotAnAbsoluteFileURL) {
    for (const char* text :
         {"", "/tmp/x", "tmp/x", "file:", "file://", "file:tmp/x", "file://host/tmp/x", "http:///tmp/x",
          "https://example.invalid/x", "file:///tmp/a b", "file:///tmp/x?q=1", "file:///tmp/x#frag",
          "file:///tmp/%", "file:///tmp/%4", "file:///tmp/%zz", "file:///tmp/%00x",
          "file:///tmp/\xe6\x96\x87", "file:///tmp/x\"y"}) {
        EXPECT_FALSE(parseFileURL(text).has_value()) << text;
    }
}

}  // namespace
