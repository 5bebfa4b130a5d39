/*
 * Keeps a three-line note beside the target, by which a later start can tell whether it continues
 * a stopped repair. Writer and reader share the path and the flag's spelling, so a change must
 * suit both.
 */
#include "frontend/stopped_repair.h"

#include <fstream>

#include "common/files.h"
#include "common/repair_files.h"

namespace tabfix {
namespace {

constexpr size_t kLongestLine = 8192;

std::string NotePath(const StartInputs& inputs) { return DirectoryOf(inputs.targetPath) + files::kStoppedRepair; }

std::string Flag(const StartInputs& inputs) { return inputs.dataImportOnly ? "TRUE" : "FALSE"; }

std::string ReadLine(std::istream& in) {
  std::string line;
  // The size is tested before the read, so an overlong line ends at 8192 bytes and its rest counts
  // as the next line.
  for (char c; line.size() < kLongestLine && in.get(c) && c != '\n';) line += c;
  return line;
}

}  // namespace

void NoteStoppedRepair(const StartInputs& inputs) {
  std::ofstream(NotePath(inputs), std::ios::binary | std::ios::trunc)
      << inputs.sourcePath << "\n" << inputs.targetPath << "\n" << Flag(inputs) << "\n";
}

bool ResumesStoppedRepair(const StartInputs& inputs) {
  if (!FileExists(inputs.targetPath) || !FileExists(NotePath(inputs))) return false;
  std::ifstream in(NotePath(inputs), std::ios::binary);
  // Declarators are initialised from left to right, so the reads follow the order in which the
  // note was written.
  const std::string source = ReadLine(in), target = ReadLine(in), flag = ReadLine(in);
  return !source.empty() && SameFile(source, inputs.sourcePath) && SameFile(target, inputs.targetPath) &&
         flag == Flag(inputs);
}

}  // namespace tabfix
