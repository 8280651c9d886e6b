#pragma once
#include <QString>
#include <functional>

namespace halvern {

// The application's own login item: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/orvane-halvern.desktop that desktop sessions
// start at login. No widgets; GUI thread (all calls are short file operations).
class LoginItem {
public:
    // The numbers follow the status the settings page shows; requiresApproval
    // never arises here (no desktop asks before an autostart entry runs).
    enum class Status { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    // `programPath` names the program the entry starts (the running one when
    // not given); `configHome` the settings folder ($XDG_CONFIG_HOME when not given).
    explicit LoginItem(std::function<QString()> programPath = {}, QString configHome = {});

    // The entry's path.
    QString entryPath() const;
    // enabled: a regular file whose Hidden is not true and whose
    // X-GNOME-Autostart-enabled is not false; notRegistered: absent or hidden;
    // notFound: the program's path cannot be named.
    Status status() const;

    // Writes the entry (a temporary file beside it renamed over the name, so
    // a link at that name is replaced, never written through). Empty on
    // success, else the failed step's error text; the old entry stays then.
    QString registerItem() const;
    // Removes the entry (a link is removed, not its target); absence is no error.
    QString unregisterItem() const;

    // The running program's absolute path; empty when it cannot be named.
    static QString runningProgram();
    // An Exec= value starting `program` alone, quoted as every writer of a
    // desktop entry quotes it (ExecQuoting).
    static QString quotedExec(const QString& program);
    // The whole entry's text for `program`.
    static QByteArray entryText(const QString& program);

private:
    QString program() const;
    std::function<QString()> programPath_;
    QString configHome_;
};

}  // namespace halvern
