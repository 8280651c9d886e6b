/*
 * Turns the flat rows of an archive listing into a tree of nodes with a lookup by path. Rows enter
 * through the builder, which reduces each path to clean components, finds or makes its parent
 * folders and records every node in an open-addressing hash table. Nothing is ordered while rows
 * arrive: finish() sorts the children of each folder, on several threads for large listings, and
 * hands the tree to an ArchiveIndex. Table, children lists and the builder's last-parent cache
 * hold plain node pointers, so a node must keep its address as long as its storage lives.
 */
#include "workspace/listing/ArchiveIndex.h"

#include <QCollatorSortKey>
#include <QHashFunctions>
#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

#include "protocol/TransferEntry.h"
#include "workspace/listing/ListingOrder.h"

namespace halvern {

// The seed is fixed at 0, so a hash worked out by a caller matches the one stored in a slot for
// the same path.
size_t ArchivePathTable::hashOf(QStringView path) { return qHash(path, 0); }

// Linear probing from the hash's home slot. The capacity is a power of two, so the mask replaces a
// modulo, and insert() keeps at least half the slots empty, so the loop must meet an empty one and
// end there.
ArchiveNode* ArchivePathTable::find(QStringView path, size_t hash) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const ArchivePathSlot& slot = slots_[at];
        if (!slot.node) return nullptr;
        if (slot.hash == hash && QStringView(slot.node->path()) == path) return slot.node;
    }
}

// The caller has made sure that the path is absent, since duplicates are not looked for here. The
// table doubles before it would pass half full: with 16 slots, the ninth node gives 18 > 16 and
// grows it to 32.
void ArchivePathTable::insert(ArchiveNode* node, size_t hash) {
    if ((size_ + 1) * 2 > slots_.size()) grow(std::max<size_t>(16, slots_.size() * 2));
    const size_t mask = slots_.size() - 1;
    size_t at = hash & mask;
    while (slots_[at].node) at = (at + 1) & mask;
    slots_[at] = ArchivePathSlot{hash, node};
    ++size_;
}

void ArchivePathTable::reserve(size_t count) {
    // Doubling from 16 keeps the power of two that the masks rely on: a count of 100 gives 256
    // slots.
    size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    if (capacity > slots_.size()) grow(capacity);
}

void ArchivePathTable::grow(size_t capacity) {
    std::vector<ArchivePathSlot> old = std::move(slots_);
    slots_.assign(capacity, ArchivePathSlot{});
    const size_t mask = capacity - 1;
    // A slot's position depends on the capacity, so each node is placed anew from its stored hash,
    // without reading its path again.
    for (const ArchivePathSlot& slot : old) {
        if (!slot.node) continue;
        size_t at = slot.hash & mask;
        while (slots_[at].node) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

// Goes through the builder even without entries, so storage_ exists and holds a root when node()
// reads it.
ArchiveIndex::ArchiveIndex() : ArchiveIndex(std::vector<tessiva::TransferEntry>{}) {}

// Above 20,000 entries the 0 lets finish() choose the number of threads; smaller listings are
// sorted on the calling thread.
ArchiveIndex::ArchiveIndex(const std::vector<tessiva::TransferEntry>& entries) {
    ArchiveIndexBuilder builder;
    for (const auto& entry : entries)
        builder.addUtf8(entry.path, entry.isDirectory, entry.size, entry.modified);
    *this = builder.finish(entries.size() > 20'000 ? 0 : 1);
}

ArchiveNode* ArchiveIndex::node(QStringView path) const { return storage_->byPath.find(path); }

ArchiveIndexBuilder::ArchiveIndexBuilder() : storage_(std::make_shared<ArchiveIndex::Storage>()) {
    ArchiveNode& root = storage_->nodes.emplace_back(QString(), true, 0, std::nullopt);
    storage_->root = &root;
    storage_->byPath.insert(&root);
}

void ArchiveIndexBuilder::reserve(size_t nodes) { storage_->byPath.reserve(nodes); }

ArchiveNode* ArchiveIndexBuilder::makeNode(QString path, bool folder, int64_t size,
                                           std::optional<double> modified, ArchiveNode* parent, size_t hash) {
    ArchiveNode& node = storage_->nodes.emplace_back(std::move(path), folder, size, modified);
    storage_->byPath.insert(&node, hash);
    // A row first listed as a file becomes a folder once a member turns up below it, as when "a"
    // is followed by "a/b".
    parent->folder = true;
    parent->children.push_back(&node);
    return &node;
}

// The node of a folder path (no empty components), made with its missing
// ancestors as implied folders.
ArchiveNode* ArchiveIndexBuilder::folderFor(QStringView path) {
    if (path.isEmpty()) return storage_->root;
    // Rows of one folder often follow each other; this spares them the table lookup.
    if (lastParent_ && path == QStringView(lastParentPath_)) return lastParent_;

    // Find the deepest ancestor (or the path itself) that exists.
    qsizetype existingEnd = path.size();
    ArchiveNode* existing = nullptr;
    while (true) {
        if (existingEnd == 0) {
            existing = storage_->root;
            break;
        }
        if (ArchiveNode* found = storage_->byPath.find(path.first(existingEnd))) {
            existing = found;
            break;
        }
        // Cuts the last component off. With only "a" known, "a/b/c" is tried at lengths 5, 3 and
        // 1; without any slash left the search ends at the root.
        existingEnd = path.first(existingEnd).lastIndexOf(u'/');
        if (existingEnd < 0) existingEnd = 0;
    }
    // Make the missing ones below it, outermost first.
    ArchiveNode* current = existing;
    qsizetype position = existingEnd;
    while (position < path.size()) {
        // Below the root there is no slash to step over. For "a/b/c" with "a" known, position goes
        // 1, 3, 5 and makes "a/b", then "a/b/c".
        const qsizetype from = position == 0 ? 0 : position + 1;
        qsizetype slash = path.indexOf(u'/', from);
        if (slash < 0) slash = path.size();
        const QStringView prefix = path.first(slash);
        current =
            makeNode(prefix.toString(), true, 0, std::nullopt, current, ArchivePathTable::hashOf(prefix));
        position = slash;
    }
    lastParent_ = current;
    lastParentPath_ = current->path();
    return current;
}

void ArchiveIndexBuilder::addNormalized(QStringView path, QString* owned, bool isDirectory, int64_t size,
                                        std::optional<double> modified) {
    const qsizetype slash = path.lastIndexOf(u'/');
    ArchiveNode* parent = slash < 0 ? storage_->root : folderFor(path.first(slash));
    const size_t hash = ArchivePathTable::hashOf(path);
    // An existing node is updated in place, so its parent lists it only once.
    if (ArchiveNode* node = storage_->byPath.find(path, hash)) {
        // A repeated row, or the own row of a folder met before: the last row
        // wins for size and date, and members keep a folder a folder.
        node->folder = isDirectory || !node->children.empty();
        node->size = size;
        node->modified = modified;
        return;
    }
    // `path` may be a view of `*owned`, so parent and hash are worked out before the string is
    // moved away.
    makeNode(owned ? std::move(*owned) : path.toString(), isDirectory, size, modified, parent, hash);
}

namespace {
// True when slashes only separate non-empty components. "." and ".." count as ordinary components.
bool isClean(QStringView path) {
    return !path.isEmpty() && path.front() != u'/' && path.back() != u'/' && !path.contains(u"//");
}
}  // namespace

void ArchiveIndexBuilder::add(QStringView path, bool isDirectory, int64_t size,
                              std::optional<double> modified) {
    ++storage_->fileCount;
    if (isClean(path)) {
        addNormalized(path, nullptr, isDirectory, size, modified);
        return;
    }
    scratch_.clear();
    qsizetype start = 0;
    // Rebuilds the path from its non-empty components: "/a//b/" becomes "a/b".
    while (start <= path.size()) {
        qsizetype slash = path.indexOf(u'/', start);
        if (slash < 0) slash = path.size();
        if (slash > start) {
            if (!scratch_.isEmpty()) scratch_ += u'/';
            scratch_ += path.sliced(start, slash - start);
        }
        start = slash + 1;
    }
    if (scratch_.isEmpty()) return;  // no component: counted, adds nothing
    QString normalized = scratch_;
    addNormalized(normalized, &normalized, isDirectory, size, modified);
}

void ArchiveIndexBuilder::addUtf8(std::string_view path, bool isDirectory, int64_t size,
                                  std::optional<double> modified) {
    addOwned(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())), isDirectory, size,
             modified);
}

void ArchiveIndexBuilder::addOwned(QString text, bool isDirectory, int64_t size,
                                   std::optional<double> modified) {
    // add() counts the row itself, so this branch leaves before the count below.
    if (!isClean(text)) {
        add(text, isDirectory, size, modified);
        return;
    }
    ++storage_->fileCount;
    addNormalized(text, &text, isDirectory, size, modified);
}

namespace {

// Runs body(i) for i in [0, count) on up to `threads` threads.
template <typename Body>
void parallelFor(size_t count, unsigned threads, Body body) {
    if (threads <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i) body(i);
        return;
    }
    // Each index is handed out once, so threads that finish early take more work. The body must
    // bear running for different indices at the same time.
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) body(i);
    };
    std::vector<std::thread> pool;
    // The calling thread works too, hence one helper fewer.
    const unsigned helpers = std::min<size_t>(threads, count) - 1;
    pool.reserve(helpers);
    for (unsigned t = 0; t < helpers; ++t) pool.emplace_back(run);
    run();
    for (auto& thread : pool) thread.join();
}

// keys[i] must be set and belong to children[i]. Indices are sorted instead of nodes, so the keys
// stay where they are; folders come first, and equal keys keep their listing order.
void sortWithKeys(std::vector<ArchiveNode*>& children, const std::optional<QCollatorSortKey>* keys) {
    const size_t n = children.size();
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const bool fa = children[a]->folder, fb = children[b]->folder;
        if (fa != fb) return fa;
        return keys[a]->compare(*keys[b]) < 0;
    });
    std::vector<ArchiveNode*> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = children[order[i]];
    children = std::move(sorted);
}

}  // namespace

void sortListingChildren(std::vector<ArchiveNode*>& nodes) {
    if (nodes.size() < 2) return;
    PooledCollator collator;
    std::vector<std::optional<QCollatorSortKey>> keys;
    keys.reserve(nodes.size());
    for (ArchiveNode* node : nodes) keys.emplace_back(collator->sortKey(node->name()));
    sortWithKeys(nodes, keys.data());
}

ArchiveIndex ArchiveIndexBuilder::finish(unsigned threads) {
    auto storage = std::move(storage_);
    // The builder starts over with an empty tree, ready for new rows.
    storage_ = std::make_shared<ArchiveIndex::Storage>();
    {
        ArchiveNode& root = storage_->nodes.emplace_back(QString(), true, 0, std::nullopt);
        storage_->root = &root;
        storage_->byPath.insert(&root);
    }
    // The cached parent belongs to the tree being handed over; kept, it would draw later rows into
    // that tree.
    lastParent_ = nullptr;
    lastParentPath_.clear();

    // hardware_concurrency() may return 0, which the clamp raises to 1.
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);

    // Every child of a folder that has two or more gets a sort key, and each folder is sorted
    // with its own keys, which go as soon as it is sorted: the keys of a whole large listing
    // never live at once beside its tree. A large folder makes its keys on every thread in
    // blocks; small ones are sorted one to a thread.
    std::vector<ArchiveNode*> folders;
    size_t total = 0;
    for (ArchiveNode& node : storage->nodes) {
        if (node.children.size() >= 2) {
            folders.push_back(&node);
            total += node.children.size();
        }
    }
    // Overrides the caller's number too: so few children do not repay starting threads.
    if (total < 4096) threads = 1;
    // Largest folders first, so one big folder does not end up last on one thread.
    std::stable_sort(folders.begin(), folders.end(), [](const ArchiveNode* a, const ArchiveNode* b) {
        return a->children.size() > b->children.size();
    });
    constexpr size_t block = 2048;
    size_t large = 0;
    // Folders stand in descending size, so the loop stops at the first with 8192 children or
    // fewer; `large` then marks where the small ones begin.
    for (; large < folders.size() && folders[large]->children.size() > 4 * block && threads > 1; ++large) {
        std::vector<ArchiveNode*>& children = folders[large]->children;
        // Sized beforehand, so threads fill separate elements and the vector never reallocates
        // under them.
        std::vector<std::optional<QCollatorSortKey>> keys(children.size());
        // Rounds up to whole blocks: 10,000 children make 5, the last covering 8192 to 9999.
        parallelFor((children.size() + block - 1) / block, threads, [&](size_t b) {
            PooledCollator collator;
            const size_t end = std::min(children.size(), (b + 1) * block);
            for (size_t i = b * block; i < end; ++i) keys[i].emplace(collator->sortKey(children[i]->name()));
        });
        sortWithKeys(children, keys.data());
    }
    // Each index sorts a different folder's list, so the threads share no list they change.
    parallelFor(folders.size() - large, threads,
                [&](size_t i) { sortListingChildren(folders[large + i]->children); });
    return ArchiveIndex(std::move(storage));
}

}  // namespace halvern
