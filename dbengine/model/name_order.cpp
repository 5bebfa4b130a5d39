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

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (char32_t c : DecodeUtf8(utf8)) {
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Jet3 names outside Windows-1252 (a database in another code page) take the
// Jet4 order, the closest we have.
std::vector<uint8_t> SortKey(const std::string& name, jet::JetVersion version) {
  std::vector<uint8_t> key;
  std::optional<std::string> cp1252 = version == jet::JetVersion::kJet3 ? Utf8ToCp1252(name) : std::nullopt;
  if (cp1252) {
    jet::AppendGeneral97Text(*cp1252, true, key);
  } else {
    jet::AppendGeneralLegacyText(Utf16(name), true, key);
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
    return std::tie(keys[a], names[a]) < std::tie(keys[b], names[b]);
  });
  return order;
}

}  // namespace tabfix::dao
