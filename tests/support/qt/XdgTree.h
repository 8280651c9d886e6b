#pragma once
// A private XDG tree for the default-application tests: configuration, system
// configuration, user data and system data with a link to the real MIME database, stub
// programs on PATH, a handful of desktop entries with their mimeinfo.cache, and GLib's own
// answer (`gio mime`) and xdg-mime's as oracles, run with the tree's environment.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "platform/XdgDirectories.h"
#include "support/TempFolder.h"

namespace xdgtree {

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray entry(const QByteArray& name, const QByteArray& program, const QByteArray& types,
                        const QByteArray& extra = {}) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + program +
           " %f\nMimeType=" + types + "\n" + extra;
}

// A tree of its own: configuration, system configuration, user data and system data with
// a link to the real MIME database, stub programs on PATH, and a handful of entries.
class Tree {
public:
    explicit Tree(bool withEntries = true) : folder_("mimeapps") {
        root_ = QString::fromStdString(folder_.path().string());
        dirs_.configHome = root_ + "/config";
        dirs_.configDirs = {root_ + "/etc"};
        dirs_.dataHome = root_ + "/data";
        dirs_.dataDirs = {root_ + "/sys"};
        QDir().mkpath(dirs_.configHome);
        QDir().mkpath(root_ + "/bin");
        QDir().mkpath(dirs_.dataHome + "/applications");
        QDir().mkpath(root_ + "/sys/applications");
        QFile::link("/usr/share/mime", root_ + "/sys/mime");
        for (const char* program : {"alpha", "beta", "orvane"}) {
            writeFile(root_ + "/bin/" + program, "#!/bin/sh\n");
            QFile::setPermissions(root_ + "/bin/" + program,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", (root_ + "/bin:").toLocal8Bit() + oldPath_);
        if (!withEntries) return;
        system("alpha.desktop",
               entry("Alpha Archiver", "alpha",
                     "application/zip;application/x-7z-compressed;application/x-compressed-tar;"));
        system("org.example.Beta.desktop", entry("Beta", "beta", "application/zip;application/x-cpio;"));
        system("orvane-halvern.desktop",
               entry("QOLMA", "orvane", "application/zip;application/x-7z-compressed;"));
        system("gamma.desktop", entry("gamma tool", "alpha", "application/x-zip-compressed;"));
        system("broken.desktop", entry("Broken", "no-such-program-here", "application/zip;"));
        cache();
    }
    ~Tree() { qputenv("PATH", oldPath_); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // A stub program on the tree's PATH.
    void program(const QString& name) {
        writeFile(root_ + "/bin/" + name, "#!/bin/sh\n");
        QFile::setPermissions(root_ + "/bin/" + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void system(const QString& id, const QByteArray& bytes) {
        writeFile(root_ + "/sys/applications/" + id, bytes);
    }
    void cache() { QProcess::execute("update-desktop-database", {root_ + "/sys/applications"}); }
    QString mimeapps() const { return dirs_.configHome + "/mimeapps.list"; }
    const halvern::XdgDirectories& dirs() const { return dirs_; }
    const QString& root() const { return root_; }

    QProcessEnvironment environment(const QString& desktop = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dirs_.configHome);
        env.insert("XDG_CONFIG_DIRS", dirs_.configDirs.join(':'));
        env.insert("XDG_DATA_HOME", dirs_.dataHome);
        env.insert("XDG_DATA_DIRS", dirs_.dataDirs.join(':'));
        for (const char* name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            env.remove(name);
        if (!desktop.isEmpty()) env.insert("XDG_CURRENT_DESKTOP", desktop);
        return env;
    }

    QString run(const QString& program, const QStringList& args, const QString& desktop = {}) const {
        QProcess process;
        process.setProcessEnvironment(environment(desktop));
        process.start(program, args);
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // GLib's default for a type: the desktop ID, or empty.
    QString gioDefault(const QString& type, const QString& desktop = {}) const {
        const QString out = run("gio", {"mime", type}, desktop);
        static const QRegularExpression line(QStringLiteral("^Default application for .*: (\\S+)$"),
                                             QRegularExpression::MultilineOption);
        const auto match = line.match(out);
        return match.hasMatch() ? match.captured(1) : QString();
    }

private:
    testsupport::TempFolder folder_;
    QString root_;
    halvern::XdgDirectories dirs_;
    QByteArray oldPath_;
};

}  // namespace xdgtree
