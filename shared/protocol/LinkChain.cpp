/*
 * Resolves a link's text on a stack of path components, asking linkAt after each named component
 * whether the path reached is itself a link.
 */
#include "protocol/LinkChain.h"

#include <deque>

#include "protocol/PathText.h"

namespace tessiva {

LinkWalk followLink(const std::string& path, const std::string& target,
                    const std::function<const std::string*(const std::string&)>& linkAt, int limit) {
    LinkWalk walk;
    const std::vector<std::string> own = pathComponents<std::string>(path);
    // A target is read from the folder that holds the link: "a/b" pointing to "../c" starts at "a"
    // and ends at "c".
    if (!own.empty()) walk.parts.assign(own.begin(), own.end() - 1);
    std::deque<std::string> pending;
    for (std::string& part : pathComponents<std::string>(target)) pending.push_back(std::move(part));
    int followed = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (walk.parts.empty()) return {LinkWalk::Outcome::outside, {}};
            walk.parts.pop_back();
            continue;
        }
        walk.parts.push_back(std::move(part));
        const std::string* inner = linkAt(joinedPath(walk.parts));
        if (!inner) continue;
        // The starting link is not counted: limit 1 allows one inner link and stops at the second.
        if (++followed > limit) return {LinkWalk::Outcome::tooLong, {}};
        walk.parts.pop_back();
        const std::vector<std::string> next = pathComponents<std::string>(*inner);
        // Goes ahead of the components still pending, which apply below wherever this link leads.
        pending.insert(pending.begin(), next.begin(), next.end());
    }
    return walk;
}

}  // namespace tessiva
