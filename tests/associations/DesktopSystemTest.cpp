// The association system over the real freedesktop layer on a private XDG tree.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "associations/AssociationSystem.h"
#include "support/qt/QtPrinting.h"
#include "support/qt/XdgTree.h"

using namespace halvern;
using xdgtree::entry;
using xdgtree::Tree;

TEST(DesktopAssociationSystem, NamesChoicesAndTarget) {
    Tree tree;
    tree.system("archive25.desktop", entry("Archive 2.5", "alpha", "application/zip;"));
    tree.system("app2.desktop", entry("App 2", "alpha", "application/x-cpio;"));
    tree.system("app10.desktop", entry("App 10", "alpha", "application/x-cpio;"));
    tree.system("Upper.Case.desktop", entry("Upper", "alpha", "application/x-cpio;", "Name[zh_CN]=大写\n"));
    tree.cache();
    const DesktopAssociationSystem system(DefaultApplications(tree.dirs()), "orvane-halvern.desktop");
    EXPECT_EQ(system.typeFor("7z.001"), "application/x-7z-compressed");
    EXPECT_EQ(system.typeFor("tar.gz"), "application/x-compressed-tar");
    EXPECT_EQ(system.typeFor("001"), "application/octet-stream");
    QStringList names;
    for (const AssociationApplication& app : system.choices("application/x-cpio")) names << app.name;
    EXPECT_LT(names.indexOf("App 2"), names.indexOf("App 10"));  // numbers by value
    EXPECT_LT(names.indexOf("App 10"), names.indexOf("Beta"));
    EXPECT_TRUE(names.contains("大写"));  // Name[zh_CN] for the Chinese interface
    const auto cpio = system.choices("application/x-cpio");
    auto named = [&](const QString& name) {
        return *std::find_if(cpio.begin(), cpio.end(),
                             [&](const AssociationApplication& a) { return a.name == name; });
    };
    EXPECT_EQ(named("大写").id, "upper.case");  // ids lower-cased; the written ID comes from the path
    bool hasArchive = false;
    for (const AssociationApplication& app : system.choices("application/zip"))
        hasArchive |= app.name == "Archive 2.5";
    EXPECT_TRUE(hasArchive);  // the whole name, dots and all
    const auto own = system.ownApplication();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->name, "QOLMA");
    EXPECT_FALSE(DesktopAssociationSystem(DefaultApplications(tree.dirs()), "").ownApplication());
    // Setting writes the ID worked out from the entry's path.
    system.set(named("App 10"), "application/x-cpio");
    system.set(named("大写"), "application/x-cpio");
    EXPECT_EQ(system.current("application/x-cpio")->id, "upper.case");
    EXPECT_TRUE(
        xdgtree::readFile(tree.mimeapps()).contains("application/x-cpio=Upper.Case.desktop;app10.desktop;"));
    // An entry deleted after it was chosen.
    QFile::remove(tree.root() + "/sys/applications/app2.desktop");
    try {
        system.set(named("App 2"), "application/x-cpio");
        ADD_FAILURE() << "no error";
    } catch (const AssociationError& error) {
        EXPECT_EQ(error.message(), "无法更改默认应用：找不到「App 2」的桌面文件 app2.desktop。");
    }
}
