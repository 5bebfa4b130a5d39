// A row's values as one comparable string, so that rows read in different
// ways (format layer, object model) and from different copies of a file can
// be matched as multisets. Floating-point values compare by their bits, so a
// NaN matches itself.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "dbengine/rows/value.h"

namespace tabfix::stress {

// Row key -> how often the row occurs.
using RowMultiset = std::map<std::string, int>;

inline void AppendSized(std::string& key, const void* data, size_t size) {
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(static_cast<const char*>(data), size);
}

inline void AppendValue(std::string& key, const jet::Value& value) {
  key += static_cast<char>(value.type());
  key += static_cast<char>(value.payload().index());
  std::visit(
      [&](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return;
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, jet::Bytes>) {
          AppendSized(key, payload.data(), payload.size());
        } else if constexpr (std::is_same_v<T, jet::Decimal> || std::is_same_v<T, jet::Guid> ||
                             std::is_same_v<T, jet::DateTimeExtended>) {
          const std::string text = payload.ToString();
          AppendSized(key, text.data(), text.size());
        } else if constexpr (std::is_same_v<T, jet::Currency>) {
          AppendSized(key, &payload.scaled, sizeof payload.scaled);
        } else if constexpr (std::is_same_v<T, jet::DateTime>) {
          AppendSized(key, &payload.days, sizeof payload.days);
        } else {
          static_assert(std::is_arithmetic_v<T>);
          AppendSized(key, &payload, sizeof payload);
        }
      },
      value.payload());
}

inline std::string RowKey(const std::vector<jet::Value>& row) {
  std::string key;
  for (const jet::Value& value : row) AppendValue(key, value);
  return key;
}

}  // namespace tabfix::stress
