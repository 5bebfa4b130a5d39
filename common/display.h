// Whether windows can be shown: a display, or Qt's offscreen platform.
#pragma once

namespace tabfix {

bool HasDisplay();

}  // namespace tabfix
