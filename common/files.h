// Path helpers shared by both programs. Paths are UTF-8 and use "/".
#pragma once

#include <string>

namespace tabfix {

// The part after the last "/"; empty when there is none.
std::string FileNameOf(const std::string& path);
// The part up to and including the last "/"; empty when there is none.
std::string DirectoryOf(const std::string& path);
// True when the path can be opened for reading now and is no directory.
bool FileExists(const std::string& path);

// True for names matching log*.txt in any letter case: the journals.
bool IsJournalFileName(const std::string& name);
// Deletes every file of the folder (the current folder when empty) whose name
// matches log*.txt in any letter case. Files that cannot be deleted stay.
void DeleteJournals(const std::string& folder);

// Folder of the running program without a trailing "/", or the value of
// TABDESK_PROGRAM_DIR when that is set.
std::string ProgramFolder();

}  // namespace tabfix
