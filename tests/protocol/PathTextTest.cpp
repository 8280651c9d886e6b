// The member-path splitter and joiner the worker and the app share, and the walk of a link
// through the links recorded beside it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "protocol/LinkChain.h"
#include "protocol/PathText.h"

using namespace tessiva;

// Splitting drops empty pieces, so leading, trailing and doubled slashes vanish: "/a//b/" yields a
// and b, and "///" yields nothing. Joining what was split therefore restores the components, not
// always the original text.
TEST(PathText, MemberPathComponentsAndBack) {
    using Parts = std::vector<std::string>;
    const std::vector<std::pair<std::string, Parts>> cases = {
        {"a/b/c.txt", {"a", "b", "c.txt"}},
        {"/a//b/", {"a", "b"}},
        {"./x/../y", {".", "x", "..", "y"}},  // dots are the caller's to judge
        {"", {}},
        {"///", {}},
        {"中文/名字", {"中文", "名字"}},
    };
    for (const auto& [path, parts] : cases) {
        EXPECT_EQ(pathComponents<std::string>(path), parts) << path;
        const std::vector<std::string_view> views = pathComponents(path);
        EXPECT_EQ(Parts(views.begin(), views.end()), parts) << path;
    }
    EXPECT_EQ(joinedPath({"a", "b", "c"}), "a/b/c");
    // The second argument is how many leading components to skip: 1 drops "volume" and leaves
    // "a/b". Skipping the only component gives an empty text.
    EXPECT_EQ(joinedPath({"volume", "a", "b"}, 1), "a/b");
    EXPECT_EQ(joinedPath({"a"}, 1), "");
    EXPECT_EQ(joinedPath({}), "");
}

TEST(LinkChain, FollowsRecordedLinksOnPathsAlone) {
    const std::map<std::string, std::string> links = {
        {"top/link", "../other/file"}, {"other", "real"}, {"loop/a", "b"}, {"loop/b", "a"},
        {"up/escape", "../.."},
    };
    // The lookup is keyed by the whole slash-joined path and returns null for anything that is not
    // a link. The pointer refers into the map, which outlives each walk.
    const auto linkAt = [&](const std::string& path) -> const std::string* {
        const auto found = links.find(path);
        return found == links.end() ? nullptr : &found->second;
    };
    using Outcome = LinkWalk::Outcome;
    struct Case {
        const char* path;
        const char* target;
        int limit;
        Outcome outcome;
        std::vector<std::string> parts;
    };
    // A target is resolved from the folder holding the link. For "top/link" the ".." leaves top,
    // "other" is itself recorded as a link to "real", and "file" follows, giving real/file. The
    // same walk with limit 0 ends as tooLong. Leading slashes do not make a target absolute here.
    const Case cases[] = {
        {"a/b", "c", 40, Outcome::reached, {"a", "c"}},
        {"a/b", "./c/./d", 40, Outcome::reached, {"a", "c", "d"}},
        {"a/b", "../c", 40, Outcome::reached, {"c"}},
        {"a/b", "..", 40, Outcome::reached, {}},
        {"a/b", "../..", 40, Outcome::outside, {}},
        {"top/link", "../other/file", 40, Outcome::reached, {"real", "file"}},  // "other" is a link too
        {"top/link", "../other/file", 0, Outcome::tooLong, {}},
        {"loop/a", "b", 40, Outcome::tooLong, {}},
        {"up/escape", "../..", 40, Outcome::outside, {}},
        {"x", "//a//b/", 40, Outcome::reached, {"a", "b"}},
    };
    for (const Case& c : cases) {
        const LinkWalk walk = followLink(c.path, c.target, linkAt, c.limit);
        EXPECT_EQ(walk.outcome, c.outcome) << c.path << " -> " << c.target;
        // Empty parts alone do not mean failure: "a/b" with target ".." reaches the top with no
        // parts left, so the outcome has to be read first.
        EXPECT_EQ(walk.parts, c.parts) << c.path << " -> " << c.target;
    }
}
