// The team's shared folder (corpus, code tables) sits beside the repository.
#pragma once

#include <filesystem>

namespace tabfix::jet::testing {

inline std::filesystem::path SharedDir() {
  return std::filesystem::path(__FILE__).parent_path() / "../../../../shared";
}

}  // namespace tabfix::jet::testing
