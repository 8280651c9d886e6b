#pragma once
// The input of a target that reads files: written to one file of a private folder on the
// memory file system, named as the target asks, rewritten for each input.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FuzzSupport.h"

namespace fuzzing {

inline std::filesystem::path inputFile(const std::string& name, const uint8_t* data, size_t size) {
    static const std::filesystem::path folder = [] {
        const char* shm = "/dev/shm";
        std::string pattern =
            std::string(std::filesystem::is_directory(shm) ? shm : "/tmp") + "/orvane-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        return std::filesystem::path(pattern);
    }();
    const std::filesystem::path file = folder / name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0);
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return file;
}

}  // namespace fuzzing
