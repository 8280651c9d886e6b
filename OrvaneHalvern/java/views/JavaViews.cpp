/*
 * Fills three slots of the shared window services with factories, so the window can create and use
 * the Java views through plain QWidget pointers.
 */
#include "java/views/JavaViews.h"

#include "java/JavaSession.h"
#include "java/views/JavaModePicker.h"
#include "java/views/JavaWorkspace.h"
#include "window/WindowServices.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

void installJavaViews() {
    windowServices().makeJavaWorkspace = [](WorkspaceModel& model, QWidget* files,
                                            QWidget* parent) -> QWidget* {
        auto* session = dynamic_cast<JavaSession*>(model.java().get());
        // A model with no session, or one of another type, yields no workspace, so callers must
        // expect null.
        if (!session) return nullptr;
        return new JavaWorkspace(model, *session, files, parent);
    };
    windowServices().takeJavaFiles = [](QWidget* host) -> QWidget* {
        // The cast also accepts null, so a missing or different host gives null.
        auto* workspace = qobject_cast<JavaWorkspace*>(host);
        return workspace ? workspace->takeFiles() : nullptr;
    };
    windowServices().makeJavaModePicker = [](WorkspaceModel& model, QWidget* parent) -> QWidget* {
        return new JavaModePicker(model, parent);
    };
}

}  // namespace halvern
