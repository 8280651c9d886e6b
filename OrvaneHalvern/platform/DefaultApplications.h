#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/DesktopEntryIndex.h"
#include "platform/XdgDirectories.h"

namespace halvern {

class ListFileCache;

// Which application opens a MIME type, read from the association lists the way GLib reads
// them (what GTK file managers and the desktop portal open), and the one writer that
// changes the user's choice. Reading and writing are our own: GLib's writer rewrites the
// whole file (comments gone, 0644 turned into 0600) and xdg-mime replaces the user's list.
//
// The lists, in precedence order, per folder of XdgDirectories::listFolders():
// "<desktop>-mimeapps.list" for each current desktop (its defaults only), "mimeapps.list",
// and in data folders "defaults.list" and "mimeinfo.cache" (or, where a data folder has no
// cache, the MimeType= lines of its own entries). A type without an answer of its own is
// answered for its ancestors in turn.
//
// Copies share the entry index and the readings of the list files; each call looks at the
// files' identities, so a change a moment ago by any program is seen, and a file is read
// again only when it changed. Safe to use from several threads.
class DefaultApplications {
public:
    explicit DefaultApplications(XdgDirectories directories = XdgDirectories::fromEnvironment());

    const XdgDirectories& directories() const { return index_.directories(); }
    const DesktopEntryIndex& index() const { return index_; }

    // The application that opens the type now; none when nothing usable is named.
    std::optional<DesktopEntry> current(const QString& mimeType) const;
    // The applications named for the type or its ancestors (defaults and additions), usable
    // ones only, each desktop ID once, in the lookup's order.
    QList<DesktopEntry> candidates(const QString& mimeType) const;
    // A usable entry by desktop ID.
    std::optional<DesktopEntry> application(const QString& desktopId) const;

    // Why setDefault wrote nothing.
    struct WriteError {
        enum Kind {
            invalidFile,       // not a valid list file (`line`), a NUL byte or over 1 MiB
            readOnly,          // the user made the file read-only
            changedMeanwhile,  // another program wrote the file during the edit
            writeFailed,       // `detail` is the system's reason
            entryMissing,      // the wanted application's entry does not resolve
        };
        Kind kind;
        QString path;  // the file (or, for entryMissing, the desktop ID)
        int line = 0;
        QString detail;
    };

    // Makes `desktopId` the default for the type's canonical name by editing only that line
    // of [Default Applications] in $XDG_CONFIG_HOME/mimeapps.list. `ownDesktopId` is this
    // application's: it goes in front of the user's entries when taking a type over (so the
    // user's choice is back once this application is removed), and is taken out first when
    // handing the type to another one (which restores the user's line exactly when that
    // suffices). When the lists would still not answer the wanted application (a
    // desktop-specific file decides, or an alias line wins), nothing is written and no error
    // is given: the caller's read-back tells. The write is atomic and refused when the file
    // changed meanwhile; `beforeReplace` runs between the edit's read and its rename (tests).
    std::optional<WriteError> setDefault(const QString& mimeType, const QString& desktopId,
                                         const QString& ownDesktopId,
                                         const std::function<void()>& beforeReplace = {}) const;

private:
    std::optional<DesktopEntry> currentWith(const QString& mimeType, const QString& overridePath,
                                            const QByteArray* overrideBytes) const;

    DesktopEntryIndex index_;
    std::shared_ptr<ListFileCache> files_;
};

}  // namespace halvern
