/*
 * Turns journal text into bytes and back, and puts bytes on disk. The writers all go through
 * WriteBytes, which opens, writes and closes the file in one call, and differ only in their bytes
 * and in appending or truncating. When a write fails, WriteFailure picks the Failure's number from
 * errno, and IsWriteFailure lets a caller sort that number later.
 */
#include "engine/run/state/journal_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/cp1252.h"
#include "common/failure.h"
#include "common/system_error_text.h"
#include "common/utf8.h"
#include "dbengine/pages/jet_errors.h"
#include "engine/run/state/row_position.h"

namespace tabfix {
namespace {

// The mark reads as "ï»¿" in Windows-1252, which no table name begins with.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// A folder that refuses writing (read-only, or without the right) refuses
// every later run too.
bool RefusesWriting(int error) { return error == EROFS || error == EACCES || error == EPERM; }

// A full disk, a used-up quota and the file size limit all become 3026, a refusal becomes 3051.
// The rest, such as ENOENT for a missing folder, becomes 75, which IsWriteFailure does not count.
Failure WriteFailure(const std::string& path, int error) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG)
    return Failure(jet::kJetDiskFull, "Nicht genügend Speicherplatz auf dem Datenträger: '" + path +
                                     "' kann nicht geschrieben werden.");
  if (RefusesWriting(error))
    return Failure(jet::kJetNoPermission, "'" + path + "' kann nicht geschrieben werden: " + SystemErrorText(error) + ".");
  return Failure(kErrPathFileAccess, "Pfad-/Dateizugriffsfehler: " + path + ": " + SystemErrorText(error));
}

void WriteBytes(const std::string& path, const std::string& bytes, std::ios::openmode mode) {
  // A death while a journal is written is no death at the row being copied.
  RowPosition::Writing writing;
  // Cleared first, so that a value left by an earlier call is not reported as the cause here.
  errno = 0;
  std::ofstream out(path, std::ios::binary | mode);
  if (!out) throw WriteFailure(path, errno);
  out << bytes;
  // Closing flushes the buffer, so a full disk may show only now; the check below covers both the
  // write and the close.
  out.close();
  if (!out) throw WriteFailure(path, errno != 0 ? errno : EIO);
}

}  // namespace

bool IsWriteFailure(const Failure& failure) {
  return failure.Number() == jet::kJetDiskFull || failure.Number() == jet::kJetDiskIo ||
         failure.Number() == jet::kJetNoPermission;
}

std::string EncodeJournalLine(const std::string& text) {
  if (auto ansi = Utf8ToCp1252(text)) return *ansi;
  return std::string(kUtf8Mark) + text;
}

// The mark is looked for line by line, so one journal can hold lines in both encodings.
std::string DecodeJournalLine(std::string_view bytes) {
  if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) return EncodeUtf8(DecodeUtf8(bytes.substr(kUtf8Mark.size())));
  return Cp1252ToUtf8(bytes);
}

void AppendJournalLine(const std::string& path, const std::string& line) {
  WriteBytes(path, EncodeJournalLine(line) + "\r\n", std::ios::app);
}

void WriteSingleLine(const std::string& path, const std::string& line) {
  WriteBytes(path, EncodeJournalLine(line) + "\r\n", std::ios::trunc);
}

void AppendBytes(const std::string& path, const std::string& bytes) { WriteBytes(path, bytes, std::ios::app); }

void WriteWholeFile(const std::string& path, const std::string& bytes) { WriteBytes(path, bytes, std::ios::trunc); }

void CreateEmptyFile(const std::string& path) { WriteBytes(path, "", std::ios::trunc); }

void AppendDot(const std::string& path) { WriteBytes(path, ".", std::ios::app); }

void DeleteFile(const std::string& path) {
  std::error_code ec;
  // A folder at this path, or a path that cannot be examined, also counts as not found.
  if (!std::filesystem::is_regular_file(path, ec))
    throw Failure(kErrFileNotFound, "Datei nicht gefunden: " + path);
  if (std::filesystem::remove(path, ec)) return;
  if (RefusesWriting(ec.value()))
    throw Failure(jet::kJetNoPermission, "'" + path + "' kann nicht gelöscht werden: " + SystemErrorText(ec.value()) + ".");
  throw Failure(kErrPathFileAccess, "Pfad-/Dateizugriffsfehler: " + path + ": " + SystemErrorText(ec.value()));
}

}  // namespace tabfix
