#pragma once
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tessiva {

// Owns one open file descriptor and closes it when it goes. Move-only; -1 owns nothing.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int fd() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Hands the descriptor over: the caller closes it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes what is owned and takes fd instead.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now, for callers that must know whether the close succeeded (a written file
    // reports late write errors there): 0, or the errno of close. Owns nothing afterwards.
    int close() noexcept {
        if (fd_ < 0) return 0;
        return ::close(release()) == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

}  // namespace tessiva
