/*
 * Tests a name against a case-insensitive prefix and one exempted name.
 */
#include "common/table_names.h"

#include "common/utf8.h"

namespace tabfix {

bool IsSystemTable(const std::string& name) {
  return StartsWithIgnoreCase(name, "MSys") && !EqualsIgnoreCase(name, "MSysObjects2");
}

}  // namespace tabfix
