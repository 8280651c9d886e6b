#pragma once
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "JavaFixtures.h"
#include "java/JavaCatalog.h"
#include "java/JavaSession.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceView.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

namespace javaviews {

using java_fixtures::fixtures;

// The views' own JAR: an interface with an implementation, a service whose
// only mention of Order is a return type, overloads, a generic method, a
// class file that does not parse, masked and plain texts, a hidden member.
inline const QString& viewsJar() {
    static const QString made = [] {
        const QString root = QStringLiteral(JAVA_FIXTURE_ROOT) + QStringLiteral("/views");
        const QString jarFile = root + QStringLiteral("/views.jar");
        QDir().mkpath(root);
        const int lock = ::open(QFile::encodeName(root + QStringLiteral(".lock")).constData(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ::flock(lock, LOCK_EX);
        if (!QFile::exists(root + QStringLiteral("/done"))) {
            const QString classes = root + QStringLiteral("/classes");
            java_fixtures::javac(
                root,
                {{"com/acme/Order.java",
                  "package com.acme; public class Order { "
                  "public String find(String id) { return id; } "
                  "public Order find(Long n) { return this; } "
                  "public <T> T read(Class<T> type) { return null; } }"},
                 {"com/acme/OrderService.java",
                  "package com.acme; public class OrderService { "
                  "public Order load(String id) { return null; } "
                  "public Customer customer() { return null; } }"},
                 {"com/acme/Customer.java", "package com.acme; public class Customer {}"},
                 {"com/acme/api/Repo.java", "package com.acme.api; public interface Repo { void save(); }"},
                 {"com/acme/api/RepoImpl.java",
                  "package com.acme.api; public class RepoImpl implements Repo { public void save() {} }"}},
                classes);
            java_fixtures::write(classes + QStringLiteral("/com/acme/Broken.class"), "not a class file");
            QByteArray yml = "spring:\n  datasource:\n    password: hunter2\n";
            for (int k = 0; k < 40; ++k) yml += "line" + QByteArray::number(k) + ": value\n";
            java_fixtures::write(classes + QStringLiteral("/application.yml"), yml);
            java_fixtures::write(classes + QStringLiteral("/secret.json"),
                                 "{\"user\":\"a\",\"password\":\"hunter2\"}");
            java_fixtures::write(classes + QStringLiteral("/plain.json"), "{\"name\":\"x\",\"list\":[1,2]}");
            java_fixtures::write(classes + QStringLiteral("/.hidden/notes.txt"), "hidden\n");
            java_fixtures::jar(jarFile, classes);
            // A javac or jar that failed (a busy machine can time it out) must not leave a
            // mark that makes every later test program skip the build and open no JAR.
            if (!::testing::Test::HasFailure() && QFile::exists(jarFile))
                java_fixtures::write(root + QStringLiteral("/done"), "1");
        }
        ::close(lock);
        return jarFile;
    }();
    return made;
}

// The sessions of windows opened meanwhile index through `gate`: they wait
// while it is 0, build the real catalog at 1, fail at 2.
struct GatedSessions {
    std::shared_ptr<std::atomic<int>> gate = std::make_shared<std::atomic<int>>(0);
    decltype(halvern::WorkspaceServices::makeJavaSession) previous;
    GatedSessions() {
        previous = halvern::workspaceServices().makeJavaSession;
        auto shared = gate;
        halvern::workspaceServices().makeJavaSession = [shared](const QString& file, const QStringList& paths,
                                                                std::optional<bool> preferJava) {
            auto builder = [shared](const QString& f, const QStringList& p,
                                    const halvern::JavaCatalog::Partial&) {
                while (shared->load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (shared->load() == 2) throw halvern::JavaFailure(halvern::JavaFailure::invalid);
                return halvern::JavaCatalog::make(f, p, {});
            };
            return std::make_shared<halvern::JavaSession>(file, paths, preferJava, builder);
        };
    }
    ~GatedSessions() {
        if (gate->load() == 0) gate->store(1);
        halvern::workspaceServices().makeJavaSession = previous;
    }
};

// A window with a JAR loaded by the real worker and (unless gated) its Java session indexed.
struct OpenJar {
    halvern::WorkspaceController controller{false};
    bool loaded = false;
    explicit OpenJar(const QString& jar, bool waitForIndex = true) {
        controller.show();
        loaded = qttest::loadArchive(controller.model(), jar) && session() &&
                 (!waitForIndex || qttest::waitFor([&] { return !session()->loading(); }, 60000));
    }
    halvern::WorkspaceModel& model() { return controller.model(); }
    halvern::JavaSession* session() { return dynamic_cast<halvern::JavaSession*>(model().java().get()); }
    halvern::WorkspaceView* view() { return controller.view(); }
    halvern::ArchiveNode* node(const char* path) { return model().index().node(QString::fromUtf8(path)); }
};

}  // namespace javaviews
