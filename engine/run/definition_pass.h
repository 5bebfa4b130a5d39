// The definition pass of a normal run: every table of the source that the
// target lacks gets its definition, from the source or a reference copy.
#pragma once

#include <string>

#include "engine/run/state/resume_list.h"
#include "engine/run/state/run_state.h"

namespace tabfix {

// The reference copy for letter "C", "B" or "A".
std::string ReferenceCopy(const RunState& run, const std::string& letter, const std::string& sourcePath);

// Reads the OK and NOK journals. A table an earlier run died building is
// counted in the run record, so that a second death gives it up.
class DefinitionPass {
 public:
  DefinitionPass(RunState& run, const std::string& sourcePath);
  // Over the source's tables, then the schema-done marker.
  void Run();

 private:
  void Table(const std::string& sourceName);
  bool GivenUpAfterDeaths(const std::string& name);
  void BuildFromSource(const std::string& name);
  void BuildWithoutIndexes(const std::string& name, const std::string& unreadable);
  void BuildFromReference(const std::string& name);
  void GiveUp(const std::string& name, const std::string& why);

  RunState& run_;
  const std::string& sourcePath_;
  ResumeList ok_;
  ResumeList nok_;
  bool fromSource_ = false;
  bool referenceC_ = false;
  ProgressRecord progress_{kDefinitionStep, "", 0, 0, -1};
};

}  // namespace tabfix
