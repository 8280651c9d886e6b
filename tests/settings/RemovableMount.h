#pragma once
// A removable card in a mount table and sysfs of its own, for the tests of
// the file-manager menu's removable-volume setting.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "finder-extension/FinderSettings.h"
#include "finder-extension/VolumeGate.h"

namespace settingstest {

// A removable card reader and the internal disk, as the mount table and sysfs give them.
struct RemovableMount {
    QTemporaryDir sys;
    QString table;
    RemovableMount() {
        const QString disk = sys.filePath("devices/platform/mmc0/block/sdc");
        QDir().mkpath(disk + "/sdc1");
        QFile removable(disk + "/removable");
        removable.open(QIODevice::WriteOnly);
        removable.write("1\n");
        removable.close();
        QDir().mkpath(sys.filePath("dev/block"));
        QFile::link("../../devices/platform/mmc0/block/sdc/sdc1", sys.filePath("dev/block/8:33"));
        table = QStringLiteral(
            "22 1 0:30 / / rw,relatime shared:1 - ext4 /dev/root rw\n"
            "34 22 8:33 / /media/card rw - vfat /dev/sdc1 rw\n");
    }
    // The helper's rule: the setting, else the gate.
    bool served(const QString& settingsFile, const QString& item) {
        halvern::VolumeGate gate(table, sys.path());
        return halvern::FinderSettings::read(settingsFile).externalVolumes || gate.allows({item});
    }
};

}  // namespace settingstest
