#pragma once
#include <dirent.h>

#include <string>
#include <vector>

namespace tessiva {

// One name in a folder, with the type its folder entry reports (DT_UNKNOWN where the file
// system reports none).
struct FolderEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// The entries of the folder open at fd, hidden ones included and "." and ".." left out, in the
// order the file system gives. Read from the start through a duplicate of fd, which stays open.
// Returns 0, or the errno of the failure (entries then holds what was read before it).
int readFolder(int fd, std::vector<FolderEntry>& entries);

}  // namespace tessiva
