// What a file's table definitions show of the ACE format, for a header that
// no longer tells: MSysComplexColumns (known by its columns, the one table
// every .accdb has and no .mdb), a column type only ACE has, a calculated
// column, the General sort order. The header's version byte names the newest
// of these a file needs: 2 for none, 3 for General or calculated columns, 5
// for Large Number, 6 for Date/Time Extended.
#pragma once

#include <cstdint>

#include "dbengine/pages/page_source.h"

namespace tabfix::jet {

struct AceFeatures {
  bool ace = false;
  uint8_t least_version = 0;  // 0 when not `ace`
};

// Reads every table definition of `pages` (plain, 4096-byte pages).
AceFeatures AceFeaturesOf(PageSource& pages);

}  // namespace tabfix::jet
