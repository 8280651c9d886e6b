#pragma once
#include <functional>
#include <string>
#include <vector>

namespace tessiva {

// Where a symbolic link of a tree leads, worked out on the tree's recorded links alone
// (nothing on disk is read, so nothing can be raced).
struct LinkWalk {
    enum class Outcome {
        reached,  // parts: the components of what the link names, below the tree's root
        outside,  // a ".." would leave the tree
        tooLong,  // more than the limit of links were followed: a loop or a chain too long
    };
    Outcome outcome = Outcome::reached;
    std::vector<std::string> parts;
};

// Follows the link at path (slash-separated, below the root) whose text is target: "." is
// skipped, ".." steps back, and every path reached that is itself a recorded link (linkAt
// answers its text; nullptr for none) is replaced by where that link points, at most limit
// times.
LinkWalk followLink(const std::string& path, const std::string& target,
                    const std::function<const std::string*(const std::string&)>& linkAt, int limit);

}  // namespace tessiva
