#pragma once
#include <functional>

namespace halvern {

class HalvernApp;

// Puts the application's one file box into the program: its tray surface (quit: the
// application's quit request, run by the status menu's "退出"), the settings page "文件盒",
// the shell's settings hook and its "sendToBox" route, and the box's preferences applied once
// the event loop runs.
void installFileBox(HalvernApp& shell, std::function<void()> quit);

}  // namespace halvern
