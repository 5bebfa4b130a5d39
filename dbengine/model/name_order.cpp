/*
 * Sorts names by binary sort keys and returns their positions, leaving the names where they are:
 * {"b", "a"} gives {1, 0}. The keys are built once per name before sorting, because the comparison
 * runs many times.
 */
#include "dbengine/model/name_order.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <tuple>

#include "common/cp1252.h"
#include "common/utf8.h"
#include "dbengine/index/text_key.h"

namespace tabfix::dao {
namespace {

// Jet3 names outside Windows-1252 (a database in another code page) take the
// Jet4 order, the closest we have.
std::vector<uint8_t> SortKey(const std::string& name, jet::JetVersion version) {
  std::vector<uint8_t> key;
  // Stays empty for Jet4 and for a Jet3 name that cannot be converted; both then take the UTF-16
  // key below.
  std::optional<std::string> cp1252 = version == jet::JetVersion::kJet3 ? Utf8ToCp1252(name) : std::nullopt;
  if (cp1252) {
    jet::AppendGeneral97Text(*cp1252, true, key);
  } else {
    jet::AppendGeneralLegacyText(Utf8ToUtf16(name), true, key);
  }
  return key;
}

}  // namespace

std::vector<size_t> GeneralOrder(const std::vector<std::string>& names, jet::JetVersion version) {
  std::vector<std::vector<uint8_t>> keys;
  for (const std::string& name : names) keys.push_back(SortKey(name, version));
  std::vector<size_t> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    // Different names can share a key, and std::sort does not keep equal elements in place;
    // comparing the names as well makes the result independent of the input order.
    return std::tie(keys[a], names[a]) < std::tie(keys[b], names[b]);
  });
  return order;
}

}  // namespace tabfix::dao
