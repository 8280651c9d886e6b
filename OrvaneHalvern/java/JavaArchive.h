#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

    // One listed member: its name and where its bytes are.
    using Member = std::pair<std::string, Entry>;

    static constexpr int64_t defaultLimit = 4194304;

    // Reads the end records and the central directory of `file` (a path in
    // the file system's encoding). Throws JavaFailure, std::system_error for
    // file-system failures, tessiva::CancellationError when cancelled.
    explicit JavaArchive(std::string file);

    const std::string& file() const { return file_; }
    // The members in order of their names' first records in the directory.
    const std::vector<Member>& entries() const { return entries_; }
    // The member named `name`, or null.
    const Member* find(std::string_view name) const;
    int64_t directory() const { return directory_; }
    const Stamp& stamp() const { return stamp_; }

    // A new handle; JavaFailure::changed when the file's stamp differs from
    // the one taken at opening.
    Handle open() const;

    // The uncompressed bytes of one entry, checked against its size and CRC.
    // Without `handle`, one of its own is opened (the stamp is re-checked)
    // and closed again on every path.
    std::string data(const std::string& name, int64_t limit = defaultLimit, Handle* handle = nullptr) const;
    // The same for a member of entries(), without looking it up again.
    std::string data(const Member& member, int64_t limit = defaultLimit, Handle* handle = nullptr) const;

private:
    // Names to small numbers (positions in a vector of names the caller owns),
    // open-addressed with linear probing; the names themselves stay where
    // they are, so building it copies no text.
    class NameTable {
    public:
        static constexpr uint32_t empty = UINT32_MAX;
        // A slot whose name is no longer there: lookups pass over it.
        static constexpr uint32_t removed = UINT32_MAX - 1;
        NameTable() = default;
        explicit NameTable(size_t capacity);
        // The number stored for `name`, or a fresh slot holding `empty` for
        // the caller to fill. `nameOf` gives the name of a stored number.
        template <typename NameOf>
        uint32_t& slot(std::string_view name, NameOf nameOf) {
            const size_t h = hash(name);
            const size_t mask = slots_.size() - 1;
            const uint32_t tag = uint32_t(h >> 32);
            for (size_t i = h & mask;; i = (i + 1) & mask) {
                Slot& s = slots_[i];
                if (s.value == empty) {
                    s.tag = tag;
                    return s.value;
                }
                if (s.tag == tag && nameOf(s.value) == name) return s.value;
            }
        }
        template <typename NameOf>
        uint32_t lookup(std::string_view name, NameOf nameOf) const {
            if (slots_.empty()) return empty;
            const size_t h = hash(name);
            const size_t mask = slots_.size() - 1;
            const uint32_t tag = uint32_t(h >> 32);
            for (size_t i = h & mask;; i = (i + 1) & mask) {
                const Slot& s = slots_[i];
                if (s.value == empty) return empty;
                if (s.value != removed && s.tag == tag && nameOf(s.value) == name) return s.value;
            }
        }
        // Gives every stored number a new one, or `removed`.
        template <typename Change>
        void remap(Change change) {
            for (Slot& s : slots_)
                if (s.value != empty) s.value = change(s.value);
        }

    private:
        struct Slot {
            uint32_t tag;  // high hash bits, which spare most name comparisons
            uint32_t value;
        };
        static size_t hash(std::string_view name);
        std::vector<Slot> slots_;
    };

    std::string file_;
    std::vector<Member> entries_;
    NameTable table_;
    int64_t directory_ = 0;
    Stamp stamp_;
};

}  // namespace halvern
