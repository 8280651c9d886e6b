// The Java view's ZIP reader on arbitrary bytes, what it reads of every entry (a class file
// parsed, its role resolved), and the catalog the view builds over that archive from the
// entries' names: items in code-point order and each in exactly one group, the counts
// agreeing with the items, and a search that keeps every item whose path holds the text.
// The only failures allowed are the reader's own.
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <system_error>

#include "FuzzFile.h"
#include "FuzzSupport.h"
#include "java/JavaArchive.h"
#include "java/JavaCatalog.h"
#include "java/JavaClass.h"
#include "java/JavaRole.h"

using halvern::JavaArchive;
using halvern::JavaCatalog;
using halvern::JavaClass;
using halvern::JavaFailure;

namespace {

void readEntries(const JavaArchive& archive) {
    // One handle is opened here and passed to each read, so the loop does not open the archive
    // again per entry.
    JavaArchive::Handle handle = archive.open();
    for (const auto& [name, entry] : archive.entries()) {
        // Caught per entry, so one unreadable entry does not keep the later ones from being tried.
        try {
            const std::string bytes = archive.data(name, JavaArchive::defaultLimit, &handle);
            // A read that returns must give exactly the size the entry states; a short or long
            // result has to be a JavaFailure instead.
            FUZZ_CHECK(int64_t(bytes.size()) == entry.size);
            // Needs at least one character before the suffix: "A.class" is parsed, a bare ".class"
            // is not.
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".class") == 0) {
                const JavaClass parsed = JavaClass::parse(bytes);
                (void)halvern::JavaRole::resolve(parsed, {});
            }
        } catch (const JavaFailure&) {
        }
    }
}

void checkCatalog(const QString& file, const JavaArchive& archive) {
    QStringList paths;
    for (const auto& [name, entry] : archive.entries()) paths << QString::fromStdString(name);
    int partials = 0;
    const JavaCatalog c = JavaCatalog::make(file, paths, [&](std::shared_ptr<const JavaCatalog> partial) {
        FUZZ_CHECK(partial != nullptr);
        ++partials;
    });
    // The partial catalog must have been handed over exactly once by the time make returns.
    FUZZ_CHECK(partials == 1);

    // Equal sizes, with the lookup of each item's index below, make paths and items match one to
    // one.
    FUZZ_CHECK(c.byPath.size() == qsizetype(c.items.size()));
    int classes = 0;
    for (size_t i = 0; i < c.items.size(); ++i) {
        const halvern::JavaItem& item = c.items[i];
        // The order is strict, so two items with the same path fail here too.
        if (i > 0) FUZZ_CHECK(halvern::codePointLess(c.items[i - 1].path, item.path));
        FUZZ_CHECK(c.byPath.value(item.path, -1) == int(i));
        if (item.isClass()) ++classes;
        if (item.parsed) FUZZ_CHECK(item.isClass());
        (void)item.label();
        (void)item.icon();
    }
    FUZZ_CHECK(c.classCount == classes);
    FUZZ_CHECK(c.overlooked >= 0 && c.overlooked <= c.classCount);
    for (auto it = c.classes.cbegin(); it != c.classes.cend(); ++it) {
        // The map goes from the name inside the class file to the path of its item, and the two
        // need not resemble each other.
        const halvern::JavaItem* item = c.find(it.value());
        FUZZ_CHECK(item != nullptr && item->parsed != nullptr);
        FUZZ_CHECK(QString::fromStdString(item->parsed->name) == it.key());
    }

    std::vector<int> seen(c.items.size(), 0);
    for (const halvern::JavaGroup& g : c.groups) {
        FUZZ_CHECK(!g.items.empty());
        for (int i : g.items) {
            FUZZ_CHECK(i >= 0 && size_t(i) < c.items.size());
            FUZZ_CHECK(c.items[size_t(i)].group == g.name);
            ++seen[size_t(i)];
        }
    }
    // 0 would be an item lost from the groups, 2 one listed twice.
    for (int n : seen) FUZZ_CHECK(n == 1);

    FUZZ_CHECK(c.matches(QString()).size() == c.groups.size());
    for (const halvern::JavaItem& item : c.items) {
        // A title "HelloWorld" gives the query "hellowor". Items whose path lacks their query are
        // skipped, since the search promises nothing for them.
        const QString query = item.title.left(8).toLower().trimmed();
        if (query.isEmpty() || !item.path.toLower().contains(query)) continue;
        bool found = false;
        for (const halvern::JavaGroup& g : c.matches(query))
            for (int i : g.items) found = found || c.items[size_t(i)].path == item.path;
        FUZZ_CHECK(found);
        // One usable item is enough: the search runs once per input, which keeps large archives
        // quick.
        break;
    }
    // Looking an item up may fail with JavaFailure; another exception type escapes and ends the
    // run as a crash.
    for (const halvern::JavaItem& item : c.items) {
        try {
            (void)c.item(item.path);
        } catch (const JavaFailure&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = fuzzing::inputFile("input.jar", data, size);
    try {
        // The constructor may already refuse the bytes, and then the outer catch makes that a
        // normal result.
        const JavaArchive archive(file.native());
        readEntries(archive);
        checkCatalog(QString::fromStdString(file.native()), archive);
    } catch (const JavaFailure&) {
    }
    return 0;
}
