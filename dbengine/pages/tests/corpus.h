// Paths of the shared corpus of real databases, for tests that read them.
#pragma once

#include <string>

namespace tabfix::jet::testing {

inline std::string CorpusFile(const std::string& relative) { return std::string(TABFIX_CORPUS_DIR) + "/" + relative; }

}  // namespace tabfix::jet::testing
