/*
 * Runs javac and jar as outside programs to build a small tree of sample classes and JARs, and
 * offers the file helpers this needs. The compile and pack helpers write their inputs to disk and
 * hand the command to run, which records a test failure when the tool fails. fixtures() chains
 * them in a fixed order, stubs first, then the plain JAR, then the two JARs that embed it. A lock
 * file and a marker file let several test processes share one finished tree.
 */
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "java/JavaArchive.h"

// Fixtures of the Java tests: classes compiled by javac and JARs packed by jar
// into a temporary folder, made once per test program.
namespace java_fixtures {

// Runs a tool to its end and returns what it printed. A bad exit is recorded with EXPECT, which
// does not stop the caller, so later steps still run and fixtures() looks at the failure state at
// the end.
inline QString run(const QString& program, const QStringList& arguments, const QString& folder = {}) {
    QProcess process;
    if (!folder.isEmpty()) process.setWorkingDirectory(folder);
    // Joins error output to standard output, so the compiler's messages show up in the failure
    // text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Waits up to 300000 ms, which is five minutes. Output is collected in the meantime, so a tool
    // that prints a lot does not block on a full pipe.
    process.waitForFinished(300000);
    const QString output = QString::fromUtf8(process.readAll());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << " " << arguments.join(' ').toStdString()
                                     << "\n"
                                     << output.toStdString();
    return output;
}

// Creates missing parent folders and replaces an existing file. ASSERT_TRUE needs a void function
// and leaves only this one, so a caller goes on after a failed open. The file is closed on return,
// so a tool started next sees all of the bytes.
inline void write(const QString& file, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Returns the whole file. One that cannot be opened gives the same empty result as an empty file.
inline QByteArray read(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Compiles `sources` (relative path → text) into `classes`, with `classpath` and an optional release.
inline void javac(const QString& root, const QMap<QString, QString>& sources, const QString& classes,
                  const QString& classpath = {}, const QString& release = QStringLiteral("17")) {
    QStringList files;
    // The key becomes the path under root/src, so com/acme/Order.java lands in the folder that
    // matches its package, with the file name javac demands for a public class.
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        const QString file = root + QStringLiteral("/src/") + it.key();
        write(file, it.value().toUtf8());
        files << file;
    }
    // The encoding is given because the sources are written as UTF-8 and one has Chinese names.
    // Without it javac may read them in the platform's charset.
    QStringList args = {QStringLiteral("-encoding"),
                        QStringLiteral("UTF-8"),
                        QStringLiteral("--release"),
                        release,
                        QStringLiteral("-nowarn"),
                        QStringLiteral("-d"),
                        classes};
    if (!classpath.isEmpty()) args << QStringLiteral("-cp") << classpath;
    run(QStringLiteral("javac"), args + files);
}

// Packs the folder `content` into `jarFile` with a manifest made of `manifest` lines.
inline void jar(const QString& jarFile, const QString& content, const QString& manifest = {}) {
    QStringList args = {QStringLiteral("--create"), QStringLiteral("--file"), jarFile};
    if (!manifest.isEmpty()) {
        // The manifest text is kept beside the JAR and not in the content folder, where it would
        // be packed as an ordinary entry. Its last line must end with a line break, or the jar
        // tool may drop that line.
        const QString m = jarFile + QStringLiteral(".manifest");
        write(m, manifest.toUtf8());
        args << QStringLiteral("--manifest") << m;
    }
    // Changes to the content folder and packs all that is in it, so entry names are relative to
    // that folder. Files have to be in place before this call.
    args << QStringLiteral("-C") << content << QStringLiteral(".");
    run(QStringLiteral("jar"), args);
}

// Lists entry names in the order JavaArchive's entries() yields them, so a test of this list is
// also a test of that reader.
inline QStringList entryPaths(const QString& jarFile) {
    halvern::JavaArchive archive(QFile::encodeName(jarFile).toStdString());
    QStringList out;
    for (const auto& [name, entry] : archive.entries()) out << QString::fromStdString(name);
    return out;
}

// Holds paths only. The files lie under root, except the engine, which comes from the build's
// resources, and they outlive this object.
struct Fixtures {
    QString root;
    QString plain;    // the plain JAR
    QString boot;     // the Spring Boot JAR
    QString war;      // the WAR-shaped JAR
    QString classes;  // the plain JAR's classes
    QString engine;   // the shipped decompiler engine

    // Joins with '/' and does not check that the file exists.
    QString classFile(const QString& path) const { return classes + QLatin1Char('/') + path; }
};

// Platform stubs the fixture classes compile against; they are not packed.
inline const QMap<QString, QString>& stubSources() {
    // Service has RUNTIME retention, so javac records it in the class files that use it as a
    // visible annotation. The class names there can be read although these types are absent from
    // the JAR.
    static const QMap<QString, QString> sources = {
        {"kd/bos/bill/AbstractBillPlugIn.java",
         "package kd.bos.bill; public abstract class AbstractBillPlugIn {}"},
        {"kd/bos/list/plugin/IListPlugin.java",
         "package kd.bos.list.plugin; public interface IListPlugin {}"},
        {"kd/bos/form/plugin/IFormPlugin.java",
         "package kd.bos.form.plugin; public interface IFormPlugin {}"},
        {"org/springframework/stereotype/Service.java",
         "package org.springframework.stereotype; import java.lang.annotation.*; "
         "@Retention(RetentionPolicy.RUNTIME) public @interface Service {}"},
    };
    return sources;
}

// Returns the shared paths and builds the tree at the first call if no earlier process has
// finished it. The reference is good until the program ends.
inline const Fixtures& fixtures() {
    static const std::unique_ptr<Fixtures> made = [] {
        auto f = std::make_unique<Fixtures>();
        // Made once per build tree and shared by the test processes (ctest
        // starts one per test): a lock keeps parallel ones from racing.
        f->root = QStringLiteral(JAVA_FIXTURE_ROOT);
        QDir().mkpath(f->root);
        // The lock file is beside the root folder, whose parent mkpath has just made sure of.
        // O_CLOEXEC keeps javac and jar from inheriting the descriptor, since a tool that outlived
        // this process would go on holding the lock.
        const int lock = ::open(QFile::encodeName(f->root + QStringLiteral(".lock")).constData(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ::flock(lock, LOCK_EX);
        // All paths are set before the marker is looked at, because the early return below hands
        // them out without building anything.
        f->plain = f->root + QStringLiteral("/plain.jar");
        f->boot = f->root + QStringLiteral("/boot.jar");
        f->war = f->root + QStringLiteral("/web.jar");
        f->classes = f->root + QStringLiteral("/plain");
        f->engine = QStringLiteral(ORVANE_BIN_DIR "/resources/java-decompiler.jar");
        // Looked at only with the lock held, so a process that waited for the builder sees the
        // marker it wrote. Changed sources in this header do not reach a tree that already has the
        // marker.
        if (QFile::exists(f->root + QStringLiteral("/done"))) {
            ::close(lock);
            return f;
        }
        const QString stubs = f->root + QStringLiteral("/stubs");
        javac(f->root + QStringLiteral("/stubsrc"), stubSources(), stubs);

        f->classes = f->root + QStringLiteral("/plain");
        // SalesBill reaches AbstractBillPlugIn only through BaseBill, so finding that ancestor
        // takes two steps. Order.grid has the descriptor
        // ([[Ljava/util/Map$Entry;I)[[Ljava/lang/String; with arrays and a nested class in it.
        // Point is a record and needs the default release of 17, or at least 16.
        const QMap<QString, QString> plain = {
            {"com/acme/Main.java",
             "package com.acme; public class Main { public static void main(String[] args) { "
             "System.out.println(new Order().find(\"a\")); } }"},
            {"com/acme/Order.java",
             "package com.acme; import java.util.*; public final class Order implements Comparable<Order> { "
             "private final List<String> items = new ArrayList<>(); protected static int count; "
             "public Order() {} public Order(String first, int n) { items.add(first); } "
             "public String find(String key) { for (String s : items) if (s.equals(key)) return s; return "
             "null; } "
             "public int compareTo(Order o) { return 0; } "
             "static String[][] grid(java.util.Map.Entry<String, String>[][] e, int n) { return null; } }"},
            {"com/acme/BaseBill.java",
             "package com.acme; public abstract class BaseBill extends kd.bos.bill.AbstractBillPlugIn {}"},
            {"com/acme/SalesBill.java",
             "package com.acme; public class SalesBill extends BaseBill implements "
             "kd.bos.list.plugin.IListPlugin { "
             "public void afterBindData(java.util.EventObject e) {} "
             "public static void beforeBindData(java.util.EventObject e) {} "
             "public void propertyChanged(Object o) {} }"},
            {"com/acme/FormOnly.java",
             "package com.acme; public class FormOnly implements kd.bos.form.plugin.IFormPlugin {}"},
            {"com/acme/OrderService.java",
             "package com.acme; @org.springframework.stereotype.Service public class OrderService { "
             "public String 名字() { return \"密码\"; } }"},
            {"com/acme/Kind.java", "package com.acme; public enum Kind { A, B }"},
            {"com/acme/Point.java", "package com.acme; public record Point(int x, int y) {}"},
            {"com/acme/Shape.java",
             "package com.acme; public abstract class Shape { abstract double area(); }"},
        };
        // The stubs are on the class path but in another folder, so the classes compile against
        // them and the JAR packed from this folder does not hold them.
        javac(f->root + QStringLiteral("/plainsrc"), plain, f->classes, stubs);
        // These files must be written before the folder is packed, or they would be missing from
        // the plain JAR.
        write(f->classes + QStringLiteral("/application.yml"),
              "spring:\n  datasource:\n    url: jdbc:mysql://db/app\n    password: hunter2\nserver:\n  port: "
              "8080\n");
        write(f->classes + QStringLiteral("/config/application-dev.properties"),
              "db.user=app\ndb.password=s3cret\nserver.port=8081\n");
        write(f->classes + QStringLiteral("/META-INF/services/com.acme.Plugin"), "com.acme.SalesBill\n");
        f->plain = f->root + QStringLiteral("/plain.jar");
        jar(f->plain, f->classes,
            QStringLiteral("Main-Class: com.acme.Main\nImplementation-Version: 1.2.3\n"));

        const QString bootRoot = f->root + QStringLiteral("/bootroot");
        javac(f->root + QStringLiteral("/bootsrc"),
              {{"com/acme/App.java",
                "package com.acme; public class App { public static void main(String[] a) {} }"}},
              bootRoot + QStringLiteral("/BOOT-INF/classes"));
        // The launcher class goes to the root of the JAR, while the application's own class lies
        // under BOOT-INF/classes.
        javac(f->root + QStringLiteral("/loadersrc"),
              {{"org/springframework/boot/loader/JarLauncher.java",
                "package org.springframework.boot.loader; public class JarLauncher { "
                "public static void main(String[] a) {} }"}},
              bootRoot);
        // The nested library is a byte copy of the plain JAR, which therefore has to be packed
        // first.
        write(bootRoot + QStringLiteral("/BOOT-INF/lib/x.jar"), read(f->plain));
        write(bootRoot + QStringLiteral("/BOOT-INF/classes/application.yml"), "server:\n  port: 1\n");
        f->boot = f->root + QStringLiteral("/boot.jar");
        // Main-Class names the loader and Start-Class the application, so the two entries point to
        // different classes.
        jar(f->boot, bootRoot,
            QStringLiteral(
                "Main-Class: org.springframework.boot.loader.JarLauncher\nStart-Class: com.acme.App\n"
                "Spring-Boot-Version: 3.2.0\nBuild-Jdk-Spec: 17\n"));

        const QString warRoot = f->root + QStringLiteral("/warroot");
        javac(f->root + QStringLiteral("/warsrc"),
              {{"com/acme/Page.java",
                "package com.acme; public class Page { public static void main(String[] a) {} }"}},
              warRoot + QStringLiteral("/WEB-INF/classes"));
        write(warRoot + QStringLiteral("/WEB-INF/lib/x.jar"), read(f->plain));
        write(warRoot + QStringLiteral("/WEB-INF/web.xml"), "<web-app/>\n");
        f->war = f->root + QStringLiteral("/web.jar");
        // No manifest text is given, so the one in this JAR is the jar tool's own and names no
        // main class.
        jar(f->war, warRoot);

        // Only a complete build is marked: a failed step is built again by the next program.
        if (!::testing::Test::HasFailure() && QFile::exists(f->war))
            write(f->root + QStringLiteral("/done"), "1");
        ::close(lock);
        // Reached after a failed step too. The paths are returned all the same, and the recorded
        // failures belong to the test that made the first call.
        return f;
    }();
    return *made;
}

}  // namespace java_fixtures
