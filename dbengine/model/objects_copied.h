// What carrying the catalog objects of one database into another took over,
// and what it could not (compact_objects.h).
#pragma once

#include <string>
#include <vector>

namespace tabfix::dao {

// An object the target did not get, or not whole: a query, form, report,
// macro, module, linked table, container or document, or one of Access's
// system tables that hold their data.
struct ObjectNotCopied {
  std::string name;  // "Katalogzeile N" for the Nth catalog row when its name cannot be read
  std::string kind;  // "Abfrage", "Formular", "Bericht", "Makro", "Modul", ..., "Systemtabelle"
  std::string reason;
};

struct ObjectsCopied {
  int objects = 0;  // catalog rows added
  std::vector<ObjectNotCopied> skipped;
};

}  // namespace tabfix::dao
