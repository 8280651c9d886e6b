/*
 * Finds members by name and orders them by path, using several threads when there are enough
 * nodes. searchIndex() scans slices of the node list into one result list per thread, joins them
 * and calls sortByListingPath(), which computes each collation key once and then sorts on the
 * calling thread.
 */
#include "workspace/listing/WorkspaceSearch.h"

#include <QCollatorSortKey>
#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

#include "workspace/listing/ListingOrder.h"

namespace halvern {

namespace {

unsigned threadsFor(size_t work) {
    if (work < 20'000) return 1;
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

template <typename Body>
void inParallel(unsigned threads, Body body) {
    if (threads <= 1) {
        body(0u);
        return;
    }
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(body, t);
    body(0u);
    // Joining before the return keeps the caller's locals alive for bodies that capture them by
    // reference.
    for (auto& thread : pool) thread.join();
}

}  // namespace

void sortByListingPath(std::vector<ArchiveNode*>& nodes) {
    const size_t n = nodes.size();
    if (n < 2) return;
    // The factor 4 brings threads in from 5,000 nodes.
    const unsigned threads = threadsFor(n * 4);
    std::vector<std::optional<QCollatorSortKey>> keys(n);
    inParallel(threads, [&](unsigned t) {
        PooledCollator collator;
        // Thread t fills slots t, t + threads and so on, so no two threads write the same element.
        for (size_t i = t; i < n; i += threads) keys[i].emplace(collator->sortKey(nodes[i]->path()));
    });
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return keys[a]->compare(*keys[b]) < 0; });
    std::vector<ArchiveNode*> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = nodes[order[i]];
    nodes = std::move(sorted);
}

std::vector<ArchiveNode*> searchIndex(const ArchiveIndex& index, QStringView query, bool showHidden) {
    const auto& nodes = index.nodes();
    const size_t n = nodes.size();
    const unsigned threads = threadsFor(n);
    std::vector<std::vector<ArchiveNode*>> found(threads);
    const ListingMatcher matcher(query);
    inParallel(threads, [&](unsigned t) {
        // With 20,001 nodes and 8 threads, t = 0 covers 0 to 2,499 and t = 7 covers 17,500 to
        // 20,000.
        const size_t begin = n * t / threads, end = n * (t + 1) / threads;
        auto& mine = found[t];
        for (size_t i = begin; i < end; ++i) {
            const ArchiveNode& node = nodes[i];
            if (node.path().isEmpty()) continue;
            if (!matcher.matches(node.nameView())) continue;
            if (!showHidden && node.isAuxiliary()) continue;
            mine.push_back(const_cast<ArchiveNode*>(&node));
        }
    });
    std::vector<ArchiveNode*> results;
    // Joined in thread order, which is node order, so the stable sort leaves paths that compare
    // equal as the index had them.
    for (auto& part : found) results.insert(results.end(), part.begin(), part.end());
    sortByListingPath(results);
    return results;
}

}  // namespace halvern
