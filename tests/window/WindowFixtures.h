#pragma once
// Helpers of the window tests and the gallery: the shared Qt test support
// (archives made with the real tools, the event loop, scoped settings and
// presenters, the model loaded by the real worker).
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/QtPrinting.h"
#include "support/qt/ScopedSetting.h"
#include "support/qt/ScriptedPresenter.h"
#include "support/qt/TestArchives.h"
#include "support/qt/ToolRuns.h"

namespace windowtest {

using halvern::ScopedPresenter;
using namespace qttest;

}  // namespace windowtest
