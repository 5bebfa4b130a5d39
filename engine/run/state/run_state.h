// The state one engine run shares between its steps. It lives for one
// process and is never stored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/progress_record.h"
#include "dbengine/model/workspace.h"
#include "engine/collection/sorted_collection.h"
#include "engine/run/state/dependency_list.h"
#include "engine/run/state/engine_ui.h"
#include "engine/run/state/row_position.h"
#include "engine/run/state/run_record.h"

namespace tabfix {

class RunState {
 public:
  RunState(EngineUi& ui, std::string programFolder, const std::string& targetPath);

  EngineUi& Ui() const { return ui_; }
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
  // Rewrites the progress record for the front end; a failure to write it
  // is no failure of the run.
  void NoteProgress(const ProgressRecord& progress) const;

  dao::DBEngine engine;
  std::optional<dao::Workspace> workspace;
  std::optional<dao::Database> targetDatabase;
  std::optional<dao::Database> sourceDatabase;
  // Table names keyed by the number of their parent tables not loaded yet.
  SortedCollection loadOrder;
  DependencyList dependencies;
  // The relations the last DropRelations took away; absent until then.
  std::optional<std::vector<dao::Relation>> SavedRelations;
  // What the repair achieved so far, over all its runs (RunRecord::Load).
  RunRecord record;
  // The row copy's position; it outlives the copy, so that the journal
  // writes after it are marked as well.
  std::optional<RowPosition> rowPosition;
  // The paths as the user gave them; the source is read from the repaired
  // working copy beside the target when `workingCopyUsed`.
  std::string sourcePath;
  std::string targetPath;
  bool workingCopyUsed = false;
  // The source's database password, which opens the source and protects the
  // target; never logged.
  std::string password;
  // The last run was ended by the user's stop (TABFIXER_AFTER_STOP=1 from the
  // front end): where it ended is no death of the engine.
  bool lastRunStopped = false;

 private:
  EngineUi& ui_;
  std::string programFolder_;
  std::string targetFolder_;
};

}  // namespace tabfix
