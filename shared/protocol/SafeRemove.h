#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tessiva {

// Removes path and everything below it without ever following a symbolic
// link and without crossing into another mount: the walk goes through
// directory descriptors opened with O_NOFOLLOW, and a folder on another
// device or mount is skipped (left in place, so its parents stay too).
// A path that is itself a link or a file is unlinked, never followed.
// Returns true when nothing is left at path. When firstError is given it
// receives the first errno that kept something in place (EBUSY for a mount
// left standing), or 0; a path that is already gone is no error. Never throws.
bool removeTreeNoFollow(const std::filesystem::path& path, int* firstError = nullptr) noexcept;

// The bytes below path as the same walk sees them: one statx per entry
// without following links, every entry that is not a folder adding its own
// size (a link counts itself, not its target), folders adding nothing, and
// an entry on another device or mount skipped with everything below it.
// A path that is not a folder counts its own size; a missing one 0. Never throws.
uint64_t treeBytesNoFollow(const std::filesystem::path& path) noexcept;

// The files a measuring has counted already, by device and inode. A measuring meets tens of
// thousands of files: one open-addressed table instead of a tree node per file.
class CountedFiles {
public:
    // True when the file was not counted yet (it is now).
    bool insert(uint64_t device, uint64_t inode);
    size_t size() const { return count_; }

private:
    // An empty slot holds device 0 and inode 0; that one key, never a real file's, has a flag.
    struct Slot {
        uint64_t device = 0;
        uint64_t inode = 0;
    };
    std::vector<Slot> slots_;
    size_t count_ = 0;
    bool zeroKey_ = false;
};
// The same walk, where a file already in counted adds nothing and every other one joins it:
// measurings of several paths that share it (hard links, a folder inside another one measured)
// count each file once.
uint64_t treeBytesNoFollow(const std::filesystem::path& path, CountedFiles& counted) noexcept;

}  // namespace tessiva
