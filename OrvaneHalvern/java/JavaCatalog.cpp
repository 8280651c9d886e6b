#include "java/JavaCatalog.h"

#include <QFile>
#include <QSet>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/HalvernText.h"
#include "java/JavaText.h"
#include "java/JavaThreads.h"
#include "protocol/Cancellation.h"

namespace halvern {

namespace {

const QString manifestPath = QStringLiteral("META-INF/MANIFEST.MF");
const QString bootClasses = QStringLiteral("BOOT-INF/classes/");
const QString webClasses = QStringLiteral("WEB-INF/classes/");
constexpr std::string_view bootClassesUtf8 = "BOOT-INF/classes/";

// Appends the UTF-8 form of `text`; paths are nearly always ASCII, which is
// copied unit by unit without a temporary.
void appendUtf8(std::string& out, const QString& text) {
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    const size_t start = out.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (units[i] >= 0x80) {
            out.resize(start);
            out += text.toStdString();
            return;
        }
        out.push_back(char(units[i]));
    }
}

std::string encodedFile(const QString& file) { return QFile::encodeName(file).toStdString(); }

// Loops over every member look for a cancellation once per this many steps:
// each look reads the task's binding, which costs as much as a step.
constexpr size_t cancellationStride = 128;

void checkCancellationAt(size_t step) {
    if (step % cancellationStride == 0) tessiva::Task::checkCancellation();
}

// Runs every job, on the global pool and on the calling thread alike, and
// returns when all have run; the first exception a job throws is rethrown.
// The calling thread runs `mine` first (work that must stay on it, such as
// what looks for cancellation), then takes jobs too, so a pool busy with
// other work delays nothing: a pool task that starts after the jobs are
// gone finds none.
void runTogether(std::vector<std::function<void()>> jobs, const std::function<void()>& mine = {}) {
    struct Shared {
        std::vector<std::function<void()>> jobs;
        std::atomic<size_t> next{0};
        std::mutex mutex;
        std::condition_variable finished;
        size_t done = 0;
        std::exception_ptr error;
    };
    auto shared = std::make_shared<Shared>();
    shared->jobs = std::move(jobs);
    const auto work = [](Shared& s) {
        for (size_t i; (i = s.next.fetch_add(1)) < s.jobs.size();) {
            std::exception_ptr error;
            try {
                s.jobs[i]();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(s.mutex);
            if (error && !s.error) s.error = error;
            if (++s.done == s.jobs.size()) s.finished.notify_all();
        }
    };
    for (size_t i = mine ? 0 : 1; i < shared->jobs.size(); ++i)
        javaThreads().start([shared, work] { work(*shared); });
    // The jobs read the caller's data: they end before anything unwinds.
    std::exception_ptr own;
    if (mine) {
        try {
            mine();
        } catch (...) {
            own = std::current_exception();
        }
    }
    work(*shared);
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == shared->jobs.size(); });
    if (own) std::rethrow_exception(own);
    if (shared->error) std::rethrow_exception(shared->error);
}

}  // namespace

bool codePointLess(const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); }

QHash<QString, QString> JavaCatalog::manifest(const QByteArray& bytes) {
    static const QStringList keys = {
        QStringLiteral("main-class"),          QStringLiteral("start-class"),
        QStringLiteral("spring-boot-version"), QStringLiteral("implementation-version"),
        QStringLiteral("build-jdk-spec"),      QStringLiteral("build-jdk")};
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1String("\n "), QString());
    QHash<QString, QString> out;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const QString key = line.left(colon).toLower();
        if (!keys.contains(key)) continue;
        out[key] = line.mid(colon + 1).left(1024).trimmed();
    }
    return out;
}

const JavaItem* JavaCatalog::find(const QString& path) const {
    const auto it = byPath.constFind(path);
    return it == byPath.constEnd() ? nullptr : &items[size_t(*it)];
}

const JavaClass* JavaCatalog::lookup(const std::string& dottedName) const {
    const auto it = classes.constFind(QString::fromStdString(dottedName));
    if (it == classes.constEnd()) return nullptr;
    const JavaItem* item = find(*it);
    return item && item->parsed ? &*item->parsed : nullptr;
}

void JavaCatalog::buildGroups() {
    std::map<QString, std::pair<int, std::vector<int>>> byName;
    // Items in path order come in runs of one group: the map is searched once per run.
    std::vector<int>* run = nullptr;
    const QString* runName = nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!runName || *runName != items[i].group) {
            auto it = byName.try_emplace(items[i].group).first;
            runName = &it->first;
            run = &it->second.second;
        }
        run->push_back(int(i));
    }
    groups.clear();
    groups.reserve(byName.size());
    for (auto& [name, entry] : byName) {
        JavaGroup g;
        g.name = name;
        g.items = std::move(entry.second);
        g.order = 3;
        bool first = true;
        for (int i : g.items) {
            const JavaItem& item = items[size_t(i)];
            int order = 3;
            if (item.path.endsWith(QLatin1String(".class")))
                order = item.path.startsWith(QLatin1String("org/springframework/boot/loader/")) ? 4 : 0;
            else if (item.path.endsWith(QLatin1String(".jar"), Qt::CaseInsensitive))
                order = 2;
            else if (JavaText::supports(item.path) && item.path != manifestPath)
                order = 1;
            g.order = first ? order : std::min(g.order, order);
            first = false;
        }
        groups.push_back(std::move(g));
    }
    std::vector<std::pair<QByteArray, size_t>> keys;
    for (size_t i = 0; i < groups.size(); ++i) keys.emplace_back(groups[i].name.toUtf8(), i);
    std::vector<size_t> order(groups.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (groups[a].order != groups[b].order) return groups[a].order < groups[b].order;
        return keys[a].first < keys[b].first;
    });
    std::vector<JavaGroup> sorted;
    sorted.reserve(groups.size());
    for (size_t i : order) sorted.push_back(std::move(groups[i]));
    groups = std::move(sorted);
}

JavaCatalog JavaCatalog::make(const QString& file, QStringList paths, const Partial& partial) {
    JavaCatalog c;
    auto archive = std::make_shared<const JavaArchive>(encodedFile(file));
    JavaArchive::Handle handle = archive->open();
    c.archive = archive;

    QHash<QString, QString> facts;
    try {
        facts =
            manifest(QByteArray::fromStdString(archive->data(manifestPath.toStdString(), 262144, &handle)));
    } catch (const tessiva::CancellationError&) {
        throw;
    } catch (...) {
    }

    // The paths' UTF-8 forms, each slice of the paths in a buffer of its own,
    // sorted as light references into the buffers. The slices are converted,
    // looked up in the archive's name table and sorted side by side on the
    // pool, then merged: each step is the same on any thread, so the order
    // is the one a single sort gives.
    struct Key {
        std::string_view utf8;
        uint32_t index;  // into paths
        const JavaArchive::Member* member;
    };
    constexpr size_t slices = 4;
    const size_t pathCount = size_t(paths.size());
    const size_t slice = std::max<size_t>(1, (pathCount + slices - 1) / slices);
    std::vector<std::string> buffers((pathCount + slice - 1) / slice);
    std::vector<Key> sorted(pathCount);
    const auto byBytes = [](const Key& a, const Key& b) { return a.utf8 < b.utf8; };
    {
        std::vector<std::function<void()>> jobs;
        for (size_t part = 0; part < buffers.size(); ++part)
            jobs.emplace_back([&, part] {
                const size_t from = part * slice;
                const size_t to = std::min(pathCount, from + slice);
                std::string& buffer = buffers[part];
                size_t total = 0;
                for (size_t i = from; i < to; ++i) total += size_t(paths.at(qsizetype(i)).size());
                buffer.reserve(total + total / 8);
                std::vector<size_t> ends;
                ends.reserve(to - from);
                for (size_t i = from; i < to; ++i) {
                    appendUtf8(buffer, paths.at(qsizetype(i)));
                    ends.push_back(buffer.size());
                }
                size_t start = 0;
                for (size_t i = from; i < to; ++i) {
                    const std::string_view utf8(buffer.data() + start, ends[i - from] - start);
                    sorted[i] = Key{utf8, uint32_t(i), archive->find(utf8)};
                    start = ends[i - from];
                }
                std::sort(sorted.begin() + ptrdiff_t(from), sorted.begin() + ptrdiff_t(to), byBytes);
            });
        runTogether(std::move(jobs));
    }
    for (size_t width = slice; width < pathCount; width *= 2)
        for (size_t from = 0; from + width < pathCount; from += 2 * width)
            std::inplace_merge(sorted.begin() + ptrdiff_t(from), sorted.begin() + ptrdiff_t(from + width),
                               sorted.begin() + ptrdiff_t(std::min(pathCount, from + 2 * width)), byBytes);
    // A listing is unique already; this only guards other callers.
    // Equal paths have equal UTF-8 forms, so after sorting they are neighbours.
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const Key& a, const Key& b) { return a.utf8 == b.utf8; }),
                 sorted.end());

    c.isBoot = std::any_of(sorted.begin(), sorted.end(),
                           [](const Key& k) { return k.utf8.starts_with(bootClassesUtf8); });
    if (!c.isBoot)
        c.isBoot = facts.value(QStringLiteral("main-class"))
                       .startsWith(QLatin1String("org.springframework.boot.loader.")) &&
                   facts.contains(QStringLiteral("start-class"));
    c.boot = facts.value(QStringLiteral("spring-boot-version"));
    c.version = facts.value(QStringLiteral("implementation-version"));
    c.buildJDK = facts.contains(QStringLiteral("build-jdk-spec"))
                     ? facts.value(QStringLiteral("build-jdk-spec"))
                     : facts.value(QStringLiteral("build-jdk"));
    if (c.isBoot) {
        c.launch = facts.value(QStringLiteral("start-class"));
        c.launcher = facts.value(QStringLiteral("main-class"));
    } else {
        c.launch = facts.value(QStringLiteral("main-class"));
    }

    // The group names in the language shown, looked up once per catalog.
    const QString rootGroup = halvernText(QStringLiteral("根目录"));
    const QString defaultPackage = halvernText(QStringLiteral("默认包"));
    const QString dependencies = halvernText(QStringLiteral("内嵌依赖"));
    const QString resources = halvernText(QStringLiteral("配置与资源"));
    // What one slice of the sorted paths gathers besides its items.
    struct Gathered {
        std::vector<std::pair<int, const JavaArchive::Member*>> classList;  // classes with their members
        QStringList configShortcuts;
        int businessCount = 0;
        int libraries = 0;
    };
    constexpr size_t walkSlices = 8;
    const size_t walkSlice = std::max<size_t>(1, (sorted.size() + walkSlices - 1) / walkSlices);
    std::vector<Gathered> gathered((sorted.size() + walkSlice - 1) / walkSlice);
    c.items.resize(sorted.size());
    // The items of sorted[from, to), each in its own place, with its search
    // fields while it is at hand: nothing they read changes before the
    // partial catalog goes out. Every cache here only saves work, so slices
    // walked apart give the same items as one walk.
    const auto walk = [&](size_t part, bool cancellable) {
        const size_t from = part * walkSlice;
        const size_t to = std::min(sorted.size(), from + walkSlice);
        Gathered& out = gathered[part];
        QHash<QString, QString> packages;
        // The lower-cased groups and labels, which many items share.
        QHash<QString, QString> lowered;
        // Paths come sorted, so a folder's members follow each other: the last
        // folder and its package name serve the next member without a lookup.
        QString lastFolder;
        QString lastPackage;
        bool hasLast = false;
        // The sorted paths visit the listing, the texts and the members in
        // no order, so the walk waits on memory unless it asks ahead: for the
        // list's element a few steps on, then for what that element and the
        // member point to once the element is at hand.
        constexpr size_t ahead = 8;
        for (size_t step = from; step < to; ++step) {
            if (cancellable) checkCancellationAt(step - from);
            if (step + 2 * ahead < to) __builtin_prefetch(&paths.at(sorted[step + 2 * ahead].index));
            if (step + ahead < to) {
                const Key& next = sorted[step + ahead];
                __builtin_prefetch(paths.at(next.index).constData());
                if (next.member) __builtin_prefetch(&next.member->second);
            }
            const Key& key = sorted[step];
            const QString& path = paths.at(key.index);
            // A plain backward scan: the general search costs several times more on short paths.
            qsizetype slash = path.size() - 1;
            while (slash >= 0 && path.at(slash) != QLatin1Char('/')) --slash;
            const QString name = slash < 0 ? path : path.mid(slash + 1);
            const QStringView folderView = slash < 0 ? QStringView() : QStringView(path).left(slash);
            const bool sameFolder = hasLast && folderView == lastFolder;
            if (!sameFolder) {
                lastFolder = folderView.toString();
                lastPackage.clear();
                hasLast = true;
            }
            const QString& folder = lastFolder;
            const QString& base = folder.isEmpty() ? rootGroup : folder;
            JavaItem& item = c.items[step];
            if (path.endsWith(QLatin1String(".class"))) {
                if (folder.isEmpty() || folder == QLatin1String("BOOT-INF/classes") ||
                    folder == QLatin1String("WEB-INF/classes")) {
                    item.group = defaultPackage;
                } else {
                    if (lastPackage.isNull()) {
                        // One package name per folder, shared by its classes.
                        auto known = packages.constFind(folder);
                        if (known == packages.constEnd()) {
                            QString package = folder;
                            if (folder.startsWith(bootClasses) || folder.startsWith(webClasses))
                                package = folder.section(QLatin1Char('/'), 2);
                            known =
                                packages.insert(folder, package.replace(QLatin1Char('/'), QLatin1Char('.')));
                        }
                        lastPackage = *known;
                    }
                    item.group = lastPackage;
                }
                out.classList.emplace_back(int(step), key.member);
                if (path.startsWith(bootClasses)) ++out.businessCount;
            } else if (path.endsWith(QLatin1String(".jar"), Qt::CaseInsensitive)) {
                item.group = dependencies;
                ++out.libraries;
            } else if (JavaText::supports(path) && path != manifestPath) {
                item.group = path.startsWith(bootClasses) || folder.isEmpty() ? resources : base;
                if (name.startsWith(QLatin1String("application.")) ||
                    name.startsWith(QLatin1String("application-")))
                    out.configShortcuts << path;
            } else {
                item.group = base;
            }
            item.size = key.member ? key.member->second.size : 0;
            item.title = name;
            // The path table reads the paths too, so the item shares its path.
            item.path = path;
            item.lowerSearchFields(lowered);
        }
    };
    // The first slice stays on this thread, which cancellation is bound to;
    // the path table is filled from the sorted paths alone, beside the walk.
    {
        std::vector<std::function<void()>> jobs;
        jobs.emplace_back([&] {
            // In the listing's order, which reads the paths one after the
            // other; a path left out as a repeat has no position.
            std::vector<int> position(pathCount, -1);
            for (size_t i = 0; i < sorted.size(); ++i) position[sorted[i].index] = int(i);
            c.byPath.reserve(qsizetype(sorted.size()));
            for (size_t i = 0; i < pathCount; ++i)
                if (position[i] >= 0) c.byPath.insert(paths.at(qsizetype(i)), position[i]);
        });
        for (size_t part = 1; part < gathered.size(); ++part)
            jobs.emplace_back([&, part] { walk(part, false); });
        runTogether(std::move(jobs), [&] {
            if (!gathered.empty()) walk(0, true);
        });
    }
    std::vector<std::pair<int, const JavaArchive::Member*>> classList;
    QStringList configShortcuts;
    for (Gathered& g : gathered) {
        classList.insert(classList.end(), g.classList.begin(), g.classList.end());
        configShortcuts << g.configShortcuts;
        c.businessCount += g.businessCount;
        c.libraries += g.libraries;
    }
    c.classCount = int(classList.size());
    c.buildGroups();
    if (partial) {
        // The partial catalog goes out as built; parsing goes on in a copy,
        // taken after the partial one is on its way.
        auto shown = std::make_shared<const JavaCatalog>(std::move(c));
        partial(shown);
        c = *shown;
    }

    int64_t budget = classBudget;
    int parsedCount = 0;
    int64_t memberTotal = 0;
    QSet<QString> twice;
    std::vector<int> parsedList;
    bool stopped = false;
    for (const auto& [index, entry] : classList) {
        tessiva::Task::checkCancellation();
        JavaItem& item = c.items[size_t(index)];
        if (stopped || !entry || entry->second.size > std::min<int64_t>(JavaClass::maximumSize, budget)) {
            ++c.overlooked;
            continue;
        }
        budget -= entry->second.size;
        try {
            item.parsed = std::make_shared<const JavaClass>(
                JavaClass::parse(archive->data(*entry, JavaArchive::defaultLimit, &handle)));
        } catch (const tessiva::CancellationError&) {
            throw;
        } catch (const std::exception&) {
            ++c.overlooked;
            continue;
        }
        const JavaClass& parsed = *item.parsed;
        ++parsedCount;
        memberTotal += int64_t(parsed.members.size());
        parsedList.push_back(index);
        const QString className = QString::fromStdString(parsed.name);
        if (c.classes.contains(className))
            twice.insert(className);
        else
            c.classes.insert(className, item.path);
        const bool entryPoint = c.launch.isEmpty() ? parsed.hasMain() : className == c.launch;
        if (entryPoint) {
            item.entry = c.launch.isEmpty() ? QStringLiteral(HALVERN_TEXT("主方法"))
                                            : (c.isBoot ? QStringLiteral(HALVERN_TEXT("业务启动类"))
                                                        : QStringLiteral(HALVERN_TEXT("启动类")));
            c.shortcuts << item.path;
        }
        auto derive = [&](const std::string& super) {
            if (super != "java.lang.Object") c.derived[QString::fromStdString(super)] << item.path;
        };
        if (parsed.parent) derive(*parsed.parent);
        for (const std::string& i : parsed.interfaces) derive(i);
        if (parsedCount >= maximumParsed || memberTotal >= maximumMembers) stopped = true;
    }
    for (const QString& name : twice) c.classes.remove(name);

    // The lower-cased labels, which many classes share.
    QHash<QString, QString> lowered;
    const auto& catalogTable = JavaRole::catalog();
    const JavaRole::Lookup lookup = [&c](const std::string& name) { return c.lookup(name); };
    for (int index : parsedList) {
        tessiva::Task::checkCancellation();
        JavaItem& item = c.items[size_t(index)];
        const JavaClass& parsed = *item.parsed;
        if (auto role = JavaRole::resolve(parsed, lookup))
            item.role = std::make_shared<const JavaRole>(std::move(*role));
        if (item.role && item.role->cosmic && parsed.kind == "类" && !catalogTable.count(parsed.name))
            c.pluginPaths << item.path;
        std::string words = parsed.name;
        words += ' ';
        words += parsed.parent.value_or(std::string());
        words += ' ';
        words += item.role ? item.role->evidence : std::string();
        words += ' ';
        words += item.role ? item.role->label : std::string();
        for (const std::string& i : parsed.interfaces) words += ' ' + i;
        for (const std::string& a : parsed.annotations) words += ' ' + a;
        for (const JavaMember& m : parsed.members) {
            words += ' ' + m.name;
            if (item.role)
                if (auto caption = item.role->event(m)) words += ' ' + *caption;
        }
        item.methodSearch = QString::fromStdString(words).toLower();
        const QString label = item.label();
        auto known = lowered.constFind(label);
        if (known == lowered.constEnd()) known = lowered.insert(label, label.toLower());
        item.lowerLabel = *known;
    }
    c.shortcuts << configShortcuts;
    if (c.byPath.contains(manifestPath)) c.shortcuts << manifestPath;
    // The groups stand as built for the partial catalog: they read only the
    // items' paths and groups, which parsing leaves alone.
    return c;
}

std::vector<JavaGroup> JavaCatalog::matches(const QString& query) const {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return groups;
    std::vector<JavaGroup> out;
    for (const JavaGroup& g : groups) {
        tessiva::Task::checkCancellation();
        JavaGroup kept;
        kept.name = g.name;
        kept.order = g.order;
        for (int i : g.items)
            if (items[size_t(i)].matches(q)) kept.items.push_back(i);
        if (!kept.items.empty()) out.push_back(std::move(kept));
    }
    return out;
}

JavaItem JavaCatalog::item(const QString& path) const {
    const JavaItem* found = find(path);
    if (!found) throw JavaFailure(JavaFailure::unsupported);
    JavaItem copy = *found;
    if (copy.isClass() && !copy.parsed && archive) {
        copy.parsed = std::make_shared<const JavaClass>(JavaClass::parse(archive->data(path.toStdString())));
        if (auto role =
                JavaRole::resolve(*copy.parsed, [this](const std::string& name) { return lookup(name); }))
            copy.role = std::make_shared<const JavaRole>(std::move(*role));
    }
    return copy;
}

}  // namespace halvern
