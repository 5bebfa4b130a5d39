#include "engine/startup/window_mode.h"

#include <cstdlib>
#include <string>

#include "common/failure.h"

namespace tabfix {
namespace {

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0') ||
         (qpa != nullptr && std::string(qpa) == "offscreen");
}

}  // namespace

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
  return HasDisplay() ? wanted : WindowMode::kNone;
}

}  // namespace tabfix
