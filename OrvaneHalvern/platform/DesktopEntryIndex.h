#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/XdgDirectories.h"

namespace halvern {

// One installed desktop entry, read once.
struct DesktopEntry {
    QString desktopId;  // "vendor-sub.desktop" for applications/vendor/sub.desktop
    QString path;
    qsizetype folder = -1;  // index in XdgDirectories::listFolders() of its applications folder
    // Whether the entry is an application that can be started: a readable file of at most
    // 1 MiB whose first group is [Desktop Entry], of Type=Application, not Hidden, whose
    // TryExec and Exec programs exist, and whose desktop ID can be written into a list file
    // (^[A-Za-z0-9._-]+\.desktop$: no ";", "=", "[" or line break).
    bool usable = false;
    QHash<QString, QString> names;  // "" for Name=, "zh_CN" for Name[zh_CN]=, ...
    QStringList mimeTypes;          // MimeType=, as written

    // Name= in the first of `locales` the entry has ("zh_CN", "zh"), else Name= itself; taken
    // whole: a name such as "Archive 2.5" is a name, not a file name with an extension.
    QString name(const QStringList& locales) const;
};

// Every desktop entry of the applications folders by desktop ID; the file of an earlier
// folder masks a later one of the same ID. Read again only when one of the folders (or a
// folder below one) changes its modification time, or the folder list changes. Copies
// share the reading, so a value can be handed to background threads.
class DesktopEntryIndex {
public:
    explicit DesktopEntryIndex(XdgDirectories directories);

    const XdgDirectories& directories() const { return directories_; }

    struct Reading;
    // One reading of the folders, checked for changes once when taken: a lookup that asks
    // for many entries takes one view instead of checking the folders for each.
    class View {
    public:
        // The entry a desktop ID names (usable or not, since a masking entry need not be).
        const DesktopEntry* find(const QString& desktopId) const;
        // The entries of one applications folder (index in listFolders()), by desktop ID.
        QList<DesktopEntry> entriesIn(qsizetype folder) const;

    private:
        friend class DesktopEntryIndex;
        std::shared_ptr<const Reading> reading_;
        qsizetype firstFolder_ = 0;
    };
    View view() const;

    std::optional<DesktopEntry> find(const QString& desktopId) const;
    QList<DesktopEntry> entriesIn(qsizetype folder) const { return view().entriesIn(folder); }
    // The desktop ID of a file below an applications folder, or empty.
    QString desktopIdOf(const QString& path) const;

    // Reads one entry file (the validity rules above); exposed for tests.
    static DesktopEntry read(const QString& path, const QString& desktopId, qsizetype folder);

private:
    std::shared_ptr<const Reading> current() const;

    XdgDirectories directories_;
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace halvern
