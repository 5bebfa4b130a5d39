#include "dbengine/model/format_like.h"

#include <algorithm>
#include <cstdint>

#include "common/failure.h"
#include "dbengine/model/database.h"
#include "dbengine/pages/database_file.h"

namespace tabfix::dao {

FormatLike FormatLikeDatabase(const std::string& path, const std::string& password) {
  FormatLike format{dbVersion40, false};
  Suppressed([&] {
    const jet::DatabaseHeader header = jet::DatabaseFile::Open(path, password)->header();
    if (!header.IsAce()) return;
    format.encrypted = header.database_key != 0;
    const uint8_t version = format.encrypted ? std::max<uint8_t>(header.ace_version, 3) : header.ace_version;
    switch (version) {
      case 2: format.options = dbVersion120; break;
      case 3:
      case 4: format.options = dbVersion140; break;
      case 5: format.options = dbVersion160; break;
      default: format.options = dbVersion170; break;
    }
    if (version >= 3 && header.sort_version == 0) format.options |= dbSortGeneralLegacy;
  });
  return format;
}

}  // namespace tabfix::dao
