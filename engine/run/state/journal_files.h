// Writing the journal and signal files (common/repair_files.h names them).
// Journal lines are Windows-1252 with CR LF; a line Windows-1252 cannot hold
// is UTF-8 behind a byte order mark of its own.
#pragma once

#include <string>
#include <string_view>

namespace tabfix {

class Failure;

// A full disk (3026), a failing one (3043) or a file or folder that refuses
// writing (3051: read-only, no right): the target or a journal cannot be
// written, and no further row, table or run can help.
bool IsWriteFailure(const Failure& failure);

std::string EncodeJournalLine(const std::string& text);
std::string DecodeJournalLine(std::string_view bytes);

// Each opens the file for one write and closes it; a failure is 75, 3026
// when the disk is full, 3051 when the file or its folder refuses writing.
void AppendJournalLine(const std::string& path, const std::string& line);
// Truncates the file and writes one line.
void WriteSingleLine(const std::string& path, const std::string& line);
// `bytes` as they are, at the end of the file or as its whole content.
void AppendBytes(const std::string& path, const std::string& bytes);
void WriteWholeFile(const std::string& path, const std::string& bytes);
void CreateEmptyFile(const std::string& path);
// Appends one "." without a line end: heartbeat and copy marker.
void AppendDot(const std::string& path);
// Fails with 53 when the file is missing, 3051 when its folder refuses.
void DeleteFile(const std::string& path);

}  // namespace tabfix
