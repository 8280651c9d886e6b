// The box's shared list: copies share their blocks of entries and never see each other's
// changes, and the saver's encoder, which passes over the blocks two lists share, writes the
// bytes of a whole fresh encoding.
#include <gtest/gtest.h>

#include <QUuid>
#include <vector>

#include "creation/BoxList.h"
#include "filebox/BoxIndexCoding.h"

using halvern::BoxEntry;
using halvern::BoxList;

namespace {

BoxEntry entry(int i) {
    return BoxEntry{
        QUuid::createUuid(), QStringLiteral("item-%1/é").arg(i),
        i % 7 == 0 ? std::nullopt : std::optional<QString>(QStringLiteral("file:///s/item-%1").arg(i)),
        0.5 + i};
}

std::vector<BoxEntry> entries(int count, int from = 0) {
    std::vector<BoxEntry> out;
    for (int i = 0; i < count; ++i) out.push_back(entry(from + i));
    return out;
}

void expectHolds(const BoxList& list, const std::vector<BoxEntry>& expected) {
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(list.empty(), expected.empty());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(list[i], expected[i]) << i;
    EXPECT_EQ(std::vector<BoxEntry>(list.begin(), list.end()), expected);
    EXPECT_TRUE(list == expected);
}

}  // namespace

// A list grown from another, at every position against its blocks: both hold what they held
// and what was added, the grown one shares every full block of the other, and a list that was
// its blocks' only holder grows in place.
TEST(BoxList, CopiesShareTheirFullBlocksAndNeverSeeEachOthersChanges) {
    constexpr int block = int(BoxList::blockSize);
    for (const int size : {0, 1, block - 1, block, block + 1, 2 * block - 1, 2 * block, 2 * block + 300}) {
        for (const int added : {1, 2, block, block + 5}) {
            SCOPED_TRACE(testing::Message() << size << " entries, " << added << " added");
            const std::vector<BoxEntry> before = entries(size);
            const std::vector<BoxEntry> more = entries(added, size);
            std::vector<BoxEntry> after = before;
            after.insert(after.end(), more.begin(), more.end());

            const BoxList original(before);
            BoxList grown = original;
            for (const BoxEntry& e : more) grown.push_back(e);
            expectHolds(original, before);
            expectHolds(grown, after);
            for (size_t b = 0; b < size_t(size / block); ++b)
                EXPECT_EQ(grown.block(b), original.block(b)) << b;
            if (size % block != 0) {
                EXPECT_NE(grown.block(size_t(size / block)), original.block(size_t(size / block)));
            }

            // Grown again while its copy is held, and again once it is the only holder.
            const BoxEntry one = entry(-1), two = entry(-2), three = entry(-3);
            // A second list grown from the same one takes its own way.
            BoxList sibling = original;
            sibling.push_back(three);
            std::vector<BoxEntry> siblings = before;
            siblings.push_back(three);
            expectHolds(sibling, siblings);
            expectHolds(grown, after);

            BoxList held = grown;
            grown.push_back(one);
            expectHolds(held, after);
            after.push_back(one);
            expectHolds(grown, after);
            const BoxEntry* last = &grown.back();
            held = {};
            if (grown.size() % block != 0) {
                grown.push_back(two);
                EXPECT_EQ(&grown[grown.size() - 2], last);
                after.push_back(two);
            }
            expectHolds(grown, after);
            expectHolds(sibling, siblings);
            expectHolds(original, before);
        }
    }
}

TEST(BoxList, EqualityComparesEntriesWhetherOrNotBlocksAreShared) {
    const std::vector<BoxEntry> plain = entries(BoxList::blockSize + 10);
    const BoxList a(plain);
    BoxList b = a;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == BoxList(plain));  // equal, nothing shared
    b.push_back(entry(-1));
    EXPECT_FALSE(a == b);
    std::vector<BoxEntry> changed = plain;
    changed[BoxList::blockSize + 3].name += QStringLiteral("x");
    EXPECT_FALSE(a == BoxList(changed));
    changed = plain;
    changed[3].added += 1;
    EXPECT_FALSE(a == BoxList(changed));
    EXPECT_TRUE(BoxList() == std::vector<BoxEntry>());
    EXPECT_FALSE(a == BoxList());
}

// The saver's lists as the box makes them: each grown from the one before (sharing its full
// blocks), or made anew. After each, the bytes in place are those of a fresh encoding.
TEST(BoxIndexCoding, EncodingInPlaceOverSharedBlocksMatchesAFreshEncoding) {
    constexpr size_t block = BoxList::blockSize;
    const BoxList loaded(entries(int(2 * block + 100)));
    const auto grownFrom = [](BoxList list, int count, int from) {
        for (const BoxEntry& e : entries(count, from)) list.push_back(e);
        return list;
    };
    const BoxList dropped = grownFrom(loaded, 1000, 10000);
    const BoxList droppedAgain = grownFrom(dropped, 1, 20000);
    // A block's entry changed: the list rebuilt with every block new, the rest equal.
    std::vector<BoxEntry> edited = droppedAgain.toVector();
    edited[block + 7].name = QStringLiteral("renamed");
    std::vector<BoxEntry> shortened = droppedAgain.toVector();
    shortened.erase(shortened.begin() + 5);
    const struct {
        const char* label;
        BoxList list;
    } steps[] = {
        {"as loaded", loaded},
        {"a drop", dropped},
        {"one more", droppedAgain},
        {"back to the loaded list", loaded},
        {"an entry of the second block changed", BoxList(edited)},
        {"the first removed", BoxList(shortened)},
        {"grown past the next block", grownFrom(BoxList(shortened), int(block), 30000)},
        {"emptied", BoxList()},
        {"the drop again", dropped},
    };
    halvern::BoxIndexCoding::EncodedIndex encoded;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        halvern::BoxIndexCoding::encodeInPlace(encoded, step.list);
        const QByteArray fresh = halvern::BoxIndexCoding::encode(step.list.toVector());
        ASSERT_EQ(encoded.bytes, fresh);
        ASSERT_EQ(encoded.ends.size(), step.list.size());
        if (!step.list.empty()) {
            EXPECT_EQ(encoded.ends.back(), fresh.size() - 1);
        }
    }
}
