/*
 * Looks at environment variables only: a non-empty DISPLAY or WAYLAND_DISPLAY is enough, otherwise
 * QT_QPA_PLATFORM must be exactly "offscreen".
 */
#include "common/display.h"

#include <cstdlib>
#include <string_view>

namespace tabfix {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') return true;
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  return qpa != nullptr && std::string_view(qpa) == "offscreen";
}

}  // namespace tabfix
