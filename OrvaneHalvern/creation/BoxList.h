#pragma once
#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "creation/BoxEntry.h"

namespace halvern {

// The box's list of entries as a value that copies share: a copy costs a pointer a block of
// entries, whatever their number, so the panel's list, the one the saver writes and the one
// its encoder remembers are one list in memory. The entries sit in blocks of blockSize; a block
// shared by two lists is never changed, so a list that grows at its end (the common change:
// a drop, a new product) shares every full block with the list it grew from and makes anew
// only its last, partly filled one. Any thread, as a std::vector: a list is read from many
// threads at once, changed from one.
class BoxList {
public:
    static constexpr size_t blockSize = 512;
    using Block = std::vector<BoxEntry>;
    using value_type = BoxEntry;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const BoxEntry&;
    using const_reference = const BoxEntry&;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = BoxEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = const BoxEntry*;
        using reference = const BoxEntry&;

        const_iterator() = default;
        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        reference operator[](difference_type n) const { return (*list_)[index_ + size_t(n)]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        const_iterator& operator--() {
            --index_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator before = *this;
            --index_;
            return before;
        }
        const_iterator& operator+=(difference_type n) {
            index_ = size_t(difference_type(index_) + n);
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return difference_type(a.index_) - difference_type(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.index_ <=> b.index_;
        }

    private:
        friend class BoxList;
        const_iterator(const BoxList* list, size_t index) : list_(list), index_(index) {}
        const BoxList* list_ = nullptr;
        size_t index_ = 0;
    };
    using iterator = const_iterator;

    BoxList() = default;
    // From a plain list (the tests' and the decoder's): its entries copied, or moved.
    BoxList(const std::vector<BoxEntry>& entries) { append(entries.begin(), entries.end()); }
    BoxList(std::vector<BoxEntry>&& entries) {
        append(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    }
    BoxList(std::initializer_list<BoxEntry> entries) { append(entries.begin(), entries.end()); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const BoxEntry& operator[](size_t i) const { return (*blocks_[i / blockSize])[i % blockSize]; }
    const BoxEntry& front() const { return (*this)[0]; }
    const BoxEntry& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    // Adds at the end: into the last block when this list is its only holder, else into a copy
    // of that block (at most blockSize entries copied, never the whole list).
    void push_back(BoxEntry entry) {
        if (size_ % blockSize == 0) {
            blocks_.push_back(std::make_shared<Block>());
            blocks_.back()->reserve(blockSize);
        } else if (blocks_.back().use_count() != 1) {
            auto copy = std::make_shared<Block>();
            copy->reserve(blockSize);
            copy->assign(blocks_.back()->begin(), blocks_.back()->end());
            blocks_.back() = std::move(copy);
        } else {
            // The last holder elsewhere may have let go on another thread: what it read happened
            // before this write (which goes past every entry it could read in any case).
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        blocks_.back()->push_back(std::move(entry));
        ++size_;
    }
    void clear() {
        blocks_.clear();
        size_ = 0;
    }

    // The blocks, for readers that skip what two lists share (one pointer compared for
    // blockSize entries); all but the last hold blockSize entries.
    size_t blockCount() const { return blocks_.size(); }
    const Block* block(size_t i) const { return blocks_[i].get(); }

    std::vector<BoxEntry> toVector() const { return std::vector<BoxEntry>(begin(), end()); }
    operator std::vector<BoxEntry>() const { return toVector(); }

    friend bool operator==(const BoxList& a, const BoxList& b) {
        if (a.size_ != b.size_) return false;
        for (size_t i = 0; i < a.blocks_.size(); ++i)
            if (a.blocks_[i] != b.blocks_[i] && *a.blocks_[i] != *b.blocks_[i]) return false;
        return true;
    }
    friend bool operator==(const BoxList& a, const std::vector<BoxEntry>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    template <typename Iterator>
    void append(Iterator first, Iterator last) {
        for (; first != last; ++first) push_back(*first);
    }
    std::vector<std::shared_ptr<Block>> blocks_;
    size_t size_ = 0;
};

}  // namespace halvern
