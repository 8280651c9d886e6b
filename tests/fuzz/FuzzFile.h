#pragma once
// The input of a target that reads files: written to one file of a private folder on the
// memory file system, named as the target asks, rewritten for each input.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FuzzSupport.h"

namespace fuzzing {

// The private folder of this run, removed when the run ends.
struct InputFolder {
    InputFolder() {
        const char* shm = "/dev/shm";
        std::string pattern =
            std::string(std::filesystem::is_directory(shm) ? shm : "/tmp") + "/orvane-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        path = pattern;
    }
    ~InputFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

inline std::filesystem::path inputFile(const std::string& name, const uint8_t* data, size_t size) {
    static const InputFolder input;
    const std::filesystem::path& folder = input.path;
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
