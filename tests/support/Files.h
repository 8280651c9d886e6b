#pragma once
// Reading and writing fixture files, and the small facts tests ask about a path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// The bytes of a file, following a link; "" when it cannot be read.
inline std::string readFile(const fs::path& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

// Writes bytes into a file, creating its missing parent folders; the file gets the
// process's default mode when it is new.
inline void writeText(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Writes bytes into a file of exactly the given mode; its folder must exist.
inline void writeFile(const fs::path& path, const std::string& bytes, mode_t mode = 0600) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

// Permission bits of the path itself (a link is not followed); 0 when it is missing.
inline mode_t modeOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

inline ino_t inodeOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

// True when the name exists, a dangling link included.
inline bool present(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

template <typename T>
std::vector<T> sorted(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values;
}

// A writable folder on another file system than near (/dev/shm, a tmpfs, where the machine has
// one); empty when there is none.
inline fs::path otherFileSystem(const fs::path& near) {
    struct stat here {};
    struct stat there {};
    if (::stat(near.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0) return {};
    if (here.st_dev == there.st_dev || ::access("/dev/shm", W_OK) != 0) return {};
    return "/dev/shm";
}

}  // namespace testsupport
