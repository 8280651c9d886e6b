#pragma once

class QWidget;

namespace halvern {

// Keeps every question (a modal window: an alert, the password panel, a file
// panel) above the application's other windows, the ones that float over the
// desktop included (the task-progress panel, the batch panel, the file box).
//
// A floating window sits in the window manager's upper layer, where a plain
// dialog cannot follow it: while one of ours is shown, a question joins that
// layer too. Without a window manager the X server stacks by the order of
// mapping, so a window shown while a question is open would cover it: the
// questions are raised again after it. Installed once for the application;
// later calls do nothing.
void installQuestionStacking();

// Whether `window` is a question in that sense.
bool isQuestionWindow(const QWidget* window);

}  // namespace halvern
