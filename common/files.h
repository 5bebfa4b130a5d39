// Path helpers shared by both programs. Paths are UTF-8 and use "/".
#pragma once

#include <string>

namespace tabfix {

// The part after the last "/"; empty when there is none.
std::string FileNameOf(const std::string& path);
// The part up to and including the last "/"; empty when there is none.
std::string DirectoryOf(const std::string& path);
// True when the path names a regular file (symbolic links followed) that can
// be opened for reading now. A directory, FIFO, socket or device is none, and
// the answer never waits.
bool FileExists(const std::string& path);
// True when both paths name the same file: for two existing ones, the same
// device and inode (links, "./", "..", relative or absolute alike); when one
// does not exist yet, when the canonical path of its existing folder plus its
// name equals the other's canonical path (or, the other missing too, its own
// path formed the same way).
bool SameFile(const std::string& a, const std::string& b);

// True for exactly the names of files::kJournals.
bool IsJournalFileName(const std::string& name);
// Deletes the journals of files::kJournals from the folder (a folder path
// ending in "/", the current folder when empty) and nothing else. Files that
// cannot be deleted stay.
void DeleteJournals(const std::string& folder);

// Where the program folder's files live, from what ProgramFolder() finds.
struct ProgramFolderInputs {
  std::string configured;     // TABDESK_PROGRAM_DIR; empty when unset
  std::string binaryFolder;   // folder of the running program
  bool binaryFolderOurs = false;  // writable, and not where the package installs the programs
  std::string stateHome;      // XDG_STATE_HOME; empty when unset
  std::string home;           // HOME
};

// The configured folder when there is one; else the binary's folder when it
// is ours (a build folder, writable; not the installed programs' folder, which
// root could write too); else the per-user state folder
// (XDG_STATE_HOME, when absolute, or HOME/.local/state) plus "/tabdesk",
// made with mode 0700 when missing. Without a trailing "/". Fails with 75
// when the state folder cannot be made.
std::string ChooseProgramFolder(const ProgramFolderInputs& inputs);

// The program folder of the running program, chosen as above from the
// environment: heartbeat, markers and salvage copies live there.
std::string ProgramFolder();
// Where the engine program lies: TABDESK_PROGRAM_DIR when set, else the
// running program's folder.
std::string EngineFolder();

}  // namespace tabfix
