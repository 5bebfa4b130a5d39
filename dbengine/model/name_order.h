// The order of the catalog's name index: Jet's "General" sort order of the
// names (Jet4: General legacy over UTF-16; Jet3: the Access 97 General order
// over Windows-1252 bytes), ties broken by the names' bytes.
#pragma once

#include <string>
#include <vector>

#include "dbengine/pages/format.h"

namespace tabfix::dao {

// Positions of `names` in that order.
std::vector<size_t> GeneralOrder(const std::vector<std::string>& names, jet::JetVersion version);

}  // namespace tabfix::dao
