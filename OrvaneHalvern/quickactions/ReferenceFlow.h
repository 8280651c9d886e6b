#pragma once
#include <QString>
#include <vector>

#include "quickactions/ArchiveFlowAction.h"

namespace halvern {

class ArchiveNode;
class WorkspaceModel;

// What an archive window offers for its selection and what each offer does.
// No state: every call reads the model anew. GUI thread only.
namespace ReferenceFlow {

// The actions for one member, by its name and whether it is a folder.
std::vector<ArchiveFlowAction> fileActions(const QString& name, bool folder);

// The actions the window offers now, first the default one. `boxReceives`
// stands for whether the file box takes items (the overload without it
// asks the file box).
std::vector<ArchiveFlowAction> candidates(const WorkspaceModel& model, bool boxReceives);
std::vector<ArchiveFlowAction> candidates(const WorkspaceModel& model);

// The one application folder at the root of a disk image, offered when
// nothing is selected; none otherwise.
ArchiveNode* implicitApplication(const WorkspaceModel& model);

// Carries the action out for the current selection; nothing while the
// window is busy or when the action is not offered now. Returns at once.
void perform(ArchiveFlowAction action, WorkspaceModel& model);

// Installs an application already extracted to the window's scratch folder
// (after asking) into the applications folder: an application folder (".app"),
// or an AppImage file, which also gets a desktop entry so the menus show it.
void install(const QString& app, WorkspaceModel& model);

// Where applications are installed without asking: $HOME/Applications.
QString applicationsFolder();
// The user's font folder: $XDG_DATA_HOME/fonts.
QString fontFolder();
// Where an installed AppImage's desktop entry goes: $XDG_DATA_HOME/applications.
QString desktopEntryFolder();

}  // namespace ReferenceFlow

}  // namespace halvern
