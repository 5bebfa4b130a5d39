#include "dbengine/model/workspace.h"

#include <sys/stat.h>

#include "common/failure.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::dao {

void DBEngine::SetSystemDB(std::string path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (auto failure = Suppressed([&] { jet::DatabaseFile::Open(path, ""); })) {
      throw Failure(jet::kJetWorkgroupFile, "Die Arbeitsgruppendatei '" + path +
                                                "' lässt sich nicht als Jet-Datenbank öffnen: " + failure->Text());
    }
  }
  system_db_ = std::move(path);
}

}  // namespace tabfix::dao
