#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "java/JavaFailure.h"

namespace halvern {

// The Java view's own read-only ZIP reader: one disk, stored or deflated
// entries, optional zip64 records and bytes in front of the archive. It never
// writes, and no entry name ever reaches the file system. Free of Qt.
class JavaArchive {
public:
    // The file's state for change checks, taken with fstat on the descriptor
    // that is read, so the file checked is the file read.
    struct Stamp {
        int64_t size = 0;
        int64_t seconds = 0;  // content modification
        int64_t nanos = 0;
        uint64_t device = 0;
        uint64_t number = 0;  // the file-system file number
        bool operator==(const Stamp&) const = default;
    };

    struct Entry {
        int64_t offset = 0;  // absolute offset of the local header (prefix included)
        int64_t compressed = 0;
        int64_t size = 0;
        int method = 0;
        int flags = 0;
        uint32_t checksum = 0;
    };

    // An open read descriptor of the archive with its stamp and one raw
    // inflater, reset between entries. One handle serves one thread at a time.
    class Handle {
    public:
        Handle(Handle&&) noexcept;
        Handle& operator=(Handle&&) noexcept;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle();
        const Stamp& stamp() const { return stamp_; }
        int descriptor() const { return fd_; }

    private:
        friend class JavaArchive;
        struct Inflater;
        Handle(int fd, Stamp stamp);
        int fd_ = -1;
        Stamp stamp_;
        std::unique_ptr<Inflater> inflater_;
    };

    static constexpr int64_t defaultLimit = 4194304;

    // Reads the end records and the central directory of `file` (a path in
    // the file system's encoding). Throws JavaFailure, std::system_error for
    // file-system failures, tessiva::CancellationError when cancelled.
    explicit JavaArchive(std::string file);

    const std::string& file() const { return file_; }
    const std::unordered_map<std::string, Entry>& entries() const { return entries_; }
    int64_t directory() const { return directory_; }
    const Stamp& stamp() const { return stamp_; }

    // A new handle; JavaFailure::changed when the file's stamp differs from
    // the one taken at opening.
    Handle open() const;

    // The uncompressed bytes of one entry, checked against its size and CRC.
    // Without `handle`, one of its own is opened (the stamp is re-checked)
    // and closed again on every path.
    std::string data(const std::string& name, int64_t limit = defaultLimit, Handle* handle = nullptr) const;

private:
    std::string file_;
    std::unordered_map<std::string, Entry> entries_;
    int64_t directory_ = 0;
    Stamp stamp_;
};

}  // namespace halvern
