/*
 * Writes status, messages and runtime errors alike as lines on stderr; a message's icon is
 * dropped, having no text form.
 */
#include <cstdio>

#include "engine/run/state/engine_ui.h"

namespace tabfix {

void HeadlessUi::SetStatus(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

void HeadlessUi::ShowMessage(const std::string& text, MessageIcon) { std::fprintf(stderr, "%s\n", text.c_str()); }

void HeadlessUi::ReportRuntimeError(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace tabfix
