#pragma once
#include <QMetaObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "workspace/model/ArchiveDraft.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

// What the editing work of a window keeps beside the model's own fields.
struct WorkspaceModel::EditingState {
    // Renewed by every discard: an edit step or save that started before a
    // discard never brings its edits back afterwards.
    uint64_t epoch = 0;
    // The title of the last edit step or save this window started: a discard
    // stops that operation when it is the one running.
    std::optional<QString> editTitle;
    // The gate of the save in progress.
    std::shared_ptr<SaveGate> saveGate;
    // A listing refresh waiting for the running operation to end.
    QMetaObject::Connection afterBusy;
};

// Removes the folder that holds a working copy (errors ignored).
void removeWorkingCopyFolder(const QString& copy);

}  // namespace halvern
