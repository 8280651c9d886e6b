#pragma once
#include <QTemporaryDir>
#include <QTest>

#include "JavaFixtures.h"
#include "java/JavaSession.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceView.h"
#include "workspace/model/WorkspaceModel.h"

namespace javaviews {

using java_fixtures::fixtures;

// A window with a JAR loaded by the real worker and its Java session indexed.
struct OpenJar {
    halvern::WorkspaceController controller{false};
    bool loaded = false;
    explicit OpenJar(const QString& jar) {
        controller.show();
        loaded = qttest::loadArchive(controller.model(), jar) &&
                 qttest::waitFor([&] { return session() && !session()->loading(); }, 60000);
    }
    halvern::WorkspaceModel& model() { return controller.model(); }
    halvern::JavaSession* session() { return dynamic_cast<halvern::JavaSession*>(model().java().get()); }
    halvern::WorkspaceView* view() { return controller.view(); }
};

}  // namespace javaviews
