// How the engine shows itself, from TABFIXER_WINDOW: "shown", "hidden"
// (windows exist but the status window is not shown; message boxes are, but
// not the report of the failure that ends the run: the front end, which
// starts its engines hidden, shows that) or "none" (no window at all).
// Without a display it is always "none".
#pragma once

namespace tabfix {

enum class WindowMode { kShown, kHidden, kNone };

// Fails with 5 on an unknown value.
WindowMode WindowModeFromEnvironment();

}  // namespace tabfix
