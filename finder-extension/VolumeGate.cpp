/*
 * Decides whether the selected paths lie on storage the helper may act on, refusing network file
 * systems and removable or USB disks. The constructors parse a mount table and index its mount
 * points; allows() finds the mount of each path, checks its type, then asks sysfs about the disk
 * behind it. Answers about devices are kept for the life of the object, while the mount table is a
 * snapshot taken at construction.
 */
#include "finder-extension/VolumeGate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace halvern {

namespace {

// mountinfo writes space, tab, newline and backslash as octal escapes.
QString unescape(const QString& field) {
    // Works on bytes, so escapes and multi-byte UTF-8 characters can stand side by side and are
    // decoded together at the end.
    QByteArray out;
    const QByteArray bytes = field.toUtf8();
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\\' && i + 3 < bytes.size() && octal(bytes[i + 1]) && octal(bytes[i + 2]) &&
            octal(bytes[i + 3])) {
            // "\040" becomes 0*64 + 4*8 + 0 = 32, a space.
            out.append(char((bytes[i + 1] - '0') * 64 + (bytes[i + 2] - '0') * 8 + (bytes[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.append(bytes[i]);
    }
    return QString::fromUtf8(out);
}

bool prefixes(const QString& point, const QString& path) {
    // The root needs its own case, since adding a slash to it would make "//". For other points
    // the slash keeps "/mnt/a" from covering "/mnt/ab".
    if (point == QLatin1String("/")) return true;
    return path == point || path.startsWith(point + QLatin1Char('/'));
}

QString readLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readLine(256)).trimmed();
}

}  // namespace

VolumeGate::VolumeGate() {
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (file.open(QIODevice::ReadOnly)) mounts_ = parse(QString::fromUtf8(file.readAll()));
    sysfs_ = QStringLiteral("/sys");
    for (const Mount& mount : mounts_) mountPoints_.insert(mount.point);
}

// Takes the mount table and the sysfs root from the caller, so the same rules can run on a given
// text and folder.
VolumeGate::VolumeGate(const QString& mountinfo, QString sysfsRoot)
    : mounts_(parse(mountinfo)), sysfs_(std::move(sysfsRoot)) {
    for (const Mount& mount : mounts_) mountPoints_.insert(mount.point);
}

std::vector<VolumeGate::Mount> VolumeGate::parse(const QString& mountinfo) {
    std::vector<Mount> mounts;
    for (const QString& line : mountinfo.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // id parent major:minor root point options [optional...] - type source super
        const QStringList fields = line.split(QLatin1Char(' '));
        // The number of optional fields varies, so the separator is searched for. Starting at
        // index 6 skips the six fixed fields, where a lone "-" would be data.
        const qsizetype dash = fields.indexOf(QStringLiteral("-"), 6);
        if (fields.size() < 7 || dash < 0 || dash + 1 >= fields.size()) continue;
        mounts.push_back({unescape(fields[4]), fields[dash + 1], fields[2]});
    }
    return mounts;
}

bool VolumeGate::isMountPoint(const QString& path) const {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    return mountPoints_.contains(trimmed);
}

std::optional<VolumeGate::Mount> VolumeGate::mountOf(const QString& path) const {
    std::optional<Mount> best;
    for (const Mount& mount : mounts_) {
        // The longest matching point wins: for "/media/usb/a.zip", "/media/usb" beats "/".
        if (!prefixes(mount.point, path)) continue;
        // The later of two equal points is the one on top.
        if (!best || mount.point.size() >= best->point.size()) best = mount;
    }
    return best;
}

bool VolumeGate::isNetworkType(const QString& type) {
    static const QStringList network = {"nfs",        "nfs4",        "cifs",           "smb3",      "smbfs",
                                        "9p",         "afs",         "ceph",           "glusterfs", "davfs",
                                        "fuse.sshfs", "fuse.rclone", "fuse.gvfsd-fuse"};
    return network.contains(type);
}

std::optional<bool> VolumeGate::isExternalDevice(const QString& device) {
    // An unknown result is cached too, so a device without an answer is not looked up again.
    if (const auto found = external_.constFind(device); found != external_.constEnd()) return *found;
    std::optional<bool> result;
    const QString node = sysfs_ + QStringLiteral("/dev/block/") + device;
    const QFileInfo link(node);
    if (link.exists()) {
        const QString real = link.canonicalFilePath();
        // A partition's own folder has no "removable"; its disk's does.
        QString removable = readLine(node + QStringLiteral("/removable"));
        // The system follows the device link before applying "..", so for a partition this reaches
        // the folder of its disk.
        if (removable.isEmpty()) removable = readLine(node + QStringLiteral("/../removable"));
        // A USB disk may report 0 for "removable", so a "/usb" part in its resolved device path is
        // enough to count it as external.
        const bool usb = real.contains(QLatin1String("/usb"));
        if (usb || removable == QLatin1String("1"))
            result = true;
        else if (removable == QLatin1String("0"))
            result = false;
    }
    external_.insert(device, result);
    return result;
}

bool VolumeGate::allows(const QStringList& paths) {
    // Selections come from one folder: its mount is looked up once.
    QHash<QString, std::optional<Mount>> byFolder;
    for (const QString& path : paths) {
        // Searching from the second-last character skips a trailing slash: "/media/usb/" belongs
        // to folder "/media/", just as "/media/usb" does.
        const QString folder = path.left(path.lastIndexOf(QLatin1Char('/'), path.size() - 2) + 1);
        auto found = byFolder.constFind(folder);
        std::optional<Mount> mount;
        // A mount point may be the item itself; only a folder's own items share its mount.
        if (found != byFolder.constEnd() && !isMountPoint(path)) {
            mount = *found;
        } else {
            mount = mountOf(path);
            // A mount point's own mount is not stored for its folder, or its neighbours would be
            // judged by the wrong disk.
            if (!isMountPoint(path)) byFolder.insert(folder, mount);
        }
        // A path without a known mount does not block the selection.
        if (!mount) continue;
        if (isNetworkType(mount->type)) return false;
        // Only block devices have a disk to ask about (major 0 is anonymous).
        if (mount->device.startsWith(QLatin1String("0:"))) continue;
        // An unknown device counts as internal; only a definite yes refuses the selection.
        if (isExternalDevice(mount->device).value_or(false)) return false;
    }
    return true;
}

}  // namespace halvern
