#pragma once
#include <QString>
#include <QStringView>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "workspace/ArchiveNode.h"

namespace tessiva {
struct TransferEntry;
}

namespace halvern {

struct ArchivePathHash {
    using is_transparent = void;
    size_t operator()(QStringView path) const noexcept;
};
struct ArchivePathEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
};
// Member path to node; the keys view the nodes' own paths.
using ArchivePathMap = std::unordered_map<QStringView, ArchiveNode*, ArchivePathHash, ArchivePathEqual>;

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

    int64_t rows() const { return storage_->fileCount; }

    // Orders the children of every folder (folders first, then by name in
    // the listing order; equal names keep their first appearance) and hands
    // the index over. `threads` 0 picks a number from the machine; the
    // builder is empty afterwards.
    ArchiveIndex finish(unsigned threads = 0);

private:
    ArchiveNode* makeNode(QString path, bool folder, int64_t size, std::optional<double> modified,
                          ArchiveNode* parent);
    ArchiveNode* folderFor(QStringView path);
    void addNormalized(QStringView path, bool isDirectory, int64_t size, std::optional<double> modified);

    std::shared_ptr<ArchiveIndex::Storage> storage_;
    QString lastParentPath_;
    ArchiveNode* lastParent_ = nullptr;
    QString scratch_;
};

// Sorts nodes in the listing order (folders first, then names); used by the
// builder and by whoever makes trees of their own.
void sortListingChildren(std::vector<ArchiveNode*>& nodes);

}  // namespace halvern
