/*
 * Keeps values by string key and drops the least recently used ones when their number or total
 * cost passes a limit. A list holds the entries, most recent first, and a hash maps each key to
 * its list position, so neither lookup nor eviction scans. The methods take one mutex, so list,
 * hash and total change together.
 */
#pragma once
#include <QHash>
#include <QString>
#include <list>
#include <mutex>
#include <optional>

#include "preview-extension/PreviewNode.h"

namespace halvern::preview {

// A count-and-cost LRU cache, safe from any thread.
template <typename Value>
class LruCache {
public:
    LruCache(qsizetype countLimit, qint64 costLimit) : countLimit_(countLimit), costLimit_(costLimit) {}

    std::optional<Value> object(const QString& key) {
        std::lock_guard lock(mutex_);
        auto found = index_.find(key);
        if (found == index_.end()) return std::nullopt;
        // Splicing relinks the node without invalidating its iterator, so the hash needs no
        // update.
        order_.splice(order_.begin(), order_, found.value());
        return found.value()->value;
    }
    void insert(const QString& key, Value value, qint64 cost) {
        std::lock_guard lock(mutex_);
        auto found = index_.find(key);
        // The old entry goes first, or its cost would be counted twice.
        if (found != index_.end()) {
            total_ -= found.value()->cost;
            order_.erase(found.value());
            index_.erase(found);
        }
        order_.push_front(Entry{key, std::move(value), cost});
        index_.insert(key, order_.begin());
        total_ += cost;
        // An entry costlier than the whole limit evicts everything, itself included: cost 50000
        // against 40000 leaves the cache empty.
        while (!order_.empty() && (order_.size() > size_t(countLimit_) || total_ > costLimit_)) {
            total_ -= order_.back().cost;
            index_.remove(order_.back().key);
            order_.pop_back();
        }
    }
    void clear() {
        std::lock_guard lock(mutex_);
        order_.clear();
        index_.clear();
        total_ = 0;
    }
    qsizetype count() {
        std::lock_guard lock(mutex_);
        return qsizetype(order_.size());
    }

private:
    struct Entry {
        // Repeated here so that eviction can find the hash row from the list's tail.
        QString key;
        Value value;
        qint64 cost;
    };
    std::mutex mutex_;
    std::list<Entry> order_;
    QHash<QString, typename std::list<Entry>::iterator> index_;
    qsizetype countLimit_;
    qint64 costLimit_;
    qint64 total_ = 0;
};

struct CachedTree {
    NodePtr root;
    QString summary;
};

// Finished complete listings, keyed by the file's fingerprint.
LruCache<CachedTree>& previewCache();

}  // namespace halvern::preview
