// The state one engine run shares between its steps. It lives for one
// process and is never stored.
#pragma once

#include <string>

namespace tabfix {

class RunState {
 public:
  RunState(std::string programFolder, const std::string& targetPath);

  // The target's folder with its trailing "/", or empty.
  const std::string& TargetFolder() const { return targetFolder_; }
  // Without a trailing "/".
  const std::string& ProgramFolder() const { return programFolder_; }

  std::string TargetFile(const std::string& name) const { return targetFolder_ + name; }
  std::string ProgramFile(const std::string& name) const { return programFolder_ + "/" + name; }

  // Each call makes the heartbeat file one byte longer.
  void WriteHeartbeat() const;
  void SetCopyMarker() const;
  // Fails with 53 when there is no copy marker.
  void ClearCopyMarker() const;

 private:
  std::string programFolder_;
  std::string targetFolder_;
};

}  // namespace tabfix
