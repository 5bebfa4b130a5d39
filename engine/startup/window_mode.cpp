/*
 * Picks the window mode from the environment; an unset variable counts as empty and means shown.
 */
#include "engine/startup/window_mode.h"

#include <cstdlib>
#include <string>

#include "common/display.h"
#include "common/failure.h"

namespace tabfix {

WindowMode WindowModeFromEnvironment() {
  const char* value = std::getenv("TABFIXER_WINDOW");
  std::string mode = value != nullptr ? value : "";
  WindowMode wanted;
  if (mode.empty() || mode == "shown")
    wanted = WindowMode::kShown;
  else if (mode == "hidden")
    wanted = WindowMode::kHidden;
  else if (mode == "none")
    wanted = WindowMode::kNone;
  else
    throw Failure(kErrInvalidArgument, "Ungültiger Wert für TABFIXER_WINDOW: \"" + mode + "\" (shown, hidden oder none)");
  // Asked only after the value is checked, so an unknown value fails even on a machine without a
  // display.
  return HasDisplay() ? wanted : WindowMode::kNone;
}

}  // namespace tabfix
