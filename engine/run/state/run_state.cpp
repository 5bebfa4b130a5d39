#include "engine/run/run_state.h"

#include "common/files.h"
#include "engine/run/journal_files.h"

namespace tabfix {

RunState::RunState(EngineUi& ui, std::string programFolder, const std::string& targetPath)
    : ui_(ui), programFolder_(std::move(programFolder)), targetFolder_(DirectoryOf(targetPath)) {}

void RunState::WriteHeartbeat() const { AppendDot(ProgramFile(kHeartbeatFile)); }

void RunState::SetCopyMarker() const { AppendDot(ProgramFile(kCopyMarker)); }

void RunState::ClearCopyMarker() const { DeleteFile(ProgramFile(kCopyMarker)); }

}  // namespace tabfix
