#pragma once
#include <QString>
#include <QUuid>

#include "support/qt/EventLoop.h"
#include "workspace/model/WorkspaceModel.h"

namespace qttest {

// Loads `path` into the model with the real worker and waits until the
// listing has arrived; whether it did within `ms`.
inline bool loadArchive(halvern::WorkspaceModel& model, const QString& path, int ms = 60000) {
    const QUuid before = model.generation();
    model.load(path);
    return waitFor([&] { return model.generation() != before && !model.busy() && model.archive() == path; },
                   ms);
}

}  // namespace qttest
