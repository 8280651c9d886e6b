#pragma once
#include <QString>
#include <QStringView>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "workspace/listing/ArchiveNode.h"

namespace tessiva {
struct TransferEntry;
}

namespace halvern {

struct ArchivePathSlot {
    size_t hash = 0;
    ArchiveNode* node = nullptr;
};

// Member path to node: an open-addressing table whose keys are the nodes'
// own paths (nothing is copied). Iterating gives (path, node) pairs.
class ArchivePathTable {
public:
    using value_type = std::pair<QStringView, ArchiveNode*>;

    ArchiveNode* find(QStringView path) const { return find(path, hashOf(path)); }
    ArchiveNode* find(QStringView path, size_t hash) const;
    size_t count(QStringView path) const { return find(path) ? 1 : 0; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Adds a node whose path is not in the table yet.
    void insert(ArchiveNode* node, size_t hash);
    void insert(ArchiveNode* node) { insert(node, hashOf(node->path())); }
    void reserve(size_t count);

    static size_t hashOf(QStringView path);

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ArchivePathTable::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;
        const_iterator() = default;
        value_type operator*() const {
            return {QStringView((*slots_)[at_].node->path()), (*slots_)[at_].node};
        }
        const_iterator& operator++() {
            ++at_;
            skip();
            return *this;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }
        bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

    private:
        friend class ArchivePathTable;
        const_iterator(const std::vector<ArchivePathSlot>* table, size_t at) : slots_(table), at_(at) {
            skip();
        }
        void skip();
        const std::vector<ArchivePathSlot>* slots_ = nullptr;
        size_t at_ = 0;
    };
    const_iterator begin() const { return const_iterator(&slots_, 0); }
    const_iterator end() const { return const_iterator(&slots_, slots_.size()); }

private:
    void grow(size_t capacity);
    std::vector<ArchivePathSlot> slots_;
    size_t size_ = 0;
};

inline void ArchivePathTable::const_iterator::skip() {
    while (at_ < slots_->size() && !(*slots_)[at_].node) ++at_;
}

using ArchivePathMap = ArchivePathTable;

// The listing tree of one archive: the root, the number of listing rows it
// was built from and the look-up by member path (the root under ""). A value:
// copies share the same nodes, which live as long as any copy does. Built
// once, on the thread that received the listing, and only read afterwards.
class ArchiveIndex {
public:
    // The index of an empty listing: the root only, file count 0.
    ArchiveIndex();
    explicit ArchiveIndex(const std::vector<tessiva::TransferEntry>& entries);

    // The rows of the listing, folder rows and repeated rows included.
    int64_t fileCount() const { return storage_->fileCount; }
    ArchiveNode* root() const { return storage_->root; }
    const ArchivePathMap& byPath() const { return storage_->byPath; }
    // The node of a member path; nullptr when the listing has none.
    ArchiveNode* node(QStringView path) const;
    bool contains(QStringView path) const { return node(path) != nullptr; }
    // The number of nodes, the root included.
    size_t nodeCount() const { return storage_->byPath.size(); }
    // Every node, the root first, in the order the rows made them.
    const std::deque<ArchiveNode>& nodes() const { return storage_->nodes; }
    // True when both are copies of the same index.
    bool sameAs(const ArchiveIndex& other) const { return storage_ == other.storage_; }

private:
    friend class ArchiveIndexBuilder;
    struct Storage {
        std::deque<ArchiveNode> nodes;
        ArchivePathMap byPath;
        ArchiveNode* root = nullptr;
        int64_t fileCount = 0;
    };
    explicit ArchiveIndex(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}
    std::shared_ptr<Storage> storage_;
};

// Builds an index row by row, as the rows arrive (the listing reply is decoded
// straight into it), then orders every folder's children once.
class ArchiveIndexBuilder {
public:
    ArchiveIndexBuilder();
    ArchiveIndexBuilder(const ArchiveIndexBuilder&) = delete;
    ArchiveIndexBuilder& operator=(const ArchiveIndexBuilder&) = delete;

    // One listing row. The path may have leading, trailing or doubled "/".
    void add(QStringView path, bool isDirectory, int64_t size, std::optional<double> modified);
    void addUtf8(std::string_view path, bool isDirectory, int64_t size, std::optional<double> modified);
    // The same, taking over the text (no copy when the path is already clean).
    void addOwned(QString path, bool isDirectory, int64_t size, std::optional<double> modified);

    int64_t rows() const { return storage_->fileCount; }
    // Room for about this many nodes, so the table does not grow row by row.
    void reserve(size_t nodes);

    // Orders the children of every folder (folders first, then by name in
    // the listing order; equal names keep their first appearance) and hands
    // the index over. `threads` 0 picks a number from the machine; the
    // builder is empty afterwards.
    ArchiveIndex finish(unsigned threads = 0);

private:
    ArchiveNode* makeNode(QString path, bool folder, int64_t size, std::optional<double> modified,
                          ArchiveNode* parent, size_t hash);
    ArchiveNode* folderFor(QStringView path);
    void addNormalized(QStringView path, QString* owned, bool isDirectory, int64_t size,
                       std::optional<double> modified);

    std::shared_ptr<ArchiveIndex::Storage> storage_;
    QString lastParentPath_;
    ArchiveNode* lastParent_ = nullptr;
    QString scratch_;
};

// Sorts nodes in the listing order (folders first, then names); used by the
// builder and by whoever makes trees of their own.
void sortListingChildren(std::vector<ArchiveNode*>& nodes);

}  // namespace halvern
