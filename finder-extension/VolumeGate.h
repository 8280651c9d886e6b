#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace halvern {

// Whether items sit on volumes the menu serves without the external-volumes
// setting: local and internal ones. Each item's mount is the longest mount
// point that prefixes its path in the mount table, found from the path's text
// alone (no stat), so a hung network mount is never touched. Unknown facts
// pass. Facts are kept per device for one gate.
class VolumeGate {
public:
    struct Mount {
        QString point;
        QString type;
        QString device;  // "major:minor"
    };

    // The system's table (/proc/self/mountinfo) and sysfs (/sys).
    VolumeGate();
    // A table in mountinfo form and a sysfs root, for tests.
    VolumeGate(const QString& mountinfo, QString sysfsRoot);

    static std::vector<Mount> parse(const QString& mountinfo);

    // False when any item is on a network file system or a removable or USB
    // block device.
    bool allows(const QStringList& paths);

    // The mount of one absolute path; nullopt when the table has none.
    std::optional<Mount> mountOf(const QString& path) const;
    // Network file systems: nfs, cifs, ... and the FUSE network types.
    static bool isNetworkType(const QString& type);

private:
    bool isMountPoint(const QString& path) const;
    // nullopt when not known.
    std::optional<bool> isExternalDevice(const QString& device);

    std::vector<Mount> mounts_;
    QSet<QString> mountPoints_;
    QString sysfs_;
    QHash<QString, std::optional<bool>> external_;
};

}  // namespace halvern
