/*
 * Loads the run record when the state is made, then writes and deletes the small signal files,
 * those in the program folder by appended dots.
 */
#include "engine/run/state/run_state.h"

#include "common/failure.h"
#include "common/files.h"
#include "common/repair_files.h"
#include "engine/run/state/journal_files.h"

namespace tabfix {

// The record is declared ahead of targetFolder_ and so is initialised first; it must take the
// folder from the parameter.
RunState::RunState(EngineUi& ui, std::string programFolder, const std::string& targetPath)
    : record(RunRecord::Load(DirectoryOf(targetPath) + files::kRunRecord)),
      ui_(ui),
      programFolder_(std::move(programFolder)),
      targetFolder_(DirectoryOf(targetPath)) {}

void RunState::WriteHeartbeat() const { AppendDot(ProgramFile(files::kHeartbeatFile)); }

void RunState::SetCopyMarker() const { AppendDot(ProgramFile(files::kCopyMarker)); }

void RunState::ClearCopyMarker() const { DeleteFile(ProgramFile(files::kCopyMarker)); }

void RunState::NoteProgress(const ProgressRecord& progress) const {
  // The failure Suppressed hands back is dropped.
  Suppressed([&] { WriteWholeFile(TargetFile(files::kProgressRecord), EncodeProgressRecord(progress)); });
}

}  // namespace tabfix
