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

// Folder of the running program without a trailing "/", or the value of
// TABDESK_PROGRAM_DIR when that is set.
std::string ProgramFolder();

}  // namespace tabfix
