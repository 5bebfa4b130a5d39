// Table names with rules of their own, shared by the engine and the front end.
#pragma once

#include <string>

namespace tabfix {

// True for "MSys..." in any letter case, except "MSysObjects2", which holds
// the application's rows.
bool IsSystemTable(const std::string& name);

}  // namespace tabfix
