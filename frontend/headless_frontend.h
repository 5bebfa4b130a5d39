// The front end without windows: messages and engine status lines on
// stderr, questions answered by the options given.
#pragma once

#include "frontend/start_operation.h"

namespace tabfix {

class HeadlessFrontend : public FrontendUi {
 public:
  explicit HeadlessFrontend(bool overwrite) : overwrite_(overwrite) {}
  void Message(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> AskPassword(const std::string& sourcePath) override;
  void SetWindowVisible(bool) override {}
  void ProcessEvents() override {}
  void EngineLine(const std::string& line) override;

 private:
  bool overwrite_;
};

}  // namespace tabfix
