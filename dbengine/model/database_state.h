// What every object of one open database shares: the file, the page
// inventory (built on first need) and whether Close has been called.
#pragma once

#include <memory>

#include "dbengine/pages/database_file.h"
#include "dbengine/pages/page_inventory.h"

namespace tabfix::dao {

struct DatabaseState {
  explicit DatabaseState(std::unique_ptr<jet::DatabaseFile> opened)
      : file(std::move(opened)), inventory(file->pages()) {}

  // Throws Failure 3420 once the database has been closed.
  void CheckOpen() const;

  std::unique_ptr<jet::DatabaseFile> file;
  jet::PageInventory inventory;
  bool closed = false;
};

}  // namespace tabfix::dao
