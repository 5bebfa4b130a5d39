// Support for tests that write databases through the object model: a
// temporary folder, and the independent readers' verdict on a written file.
#pragma once

#include <string>

namespace tabfix::dao::testing {

// A fresh folder under the system's temporary folder, removed by the destructor.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs ../shared/tools/mdbcheck --system on the file: both independent
// readers must read it and agree. Empty when they do; otherwise what the
// tool printed, or why it could not run (a missing tool is a failure too).
std::string MdbcheckComplaint(const std::string& path);

}  // namespace tabfix::dao::testing
