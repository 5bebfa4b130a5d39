// What the user is told at the end of a repair: the end message as the
// engine's report gives it, its figures one by one, and where the target,
// the report and the error journal lie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tabfix {

// The figures of the end message, "Datenbankpflege beendet: 12 Tabellen,
// 48.213 von 48.220 Datensätzen übernommen; 7 Datensätze nicht übernommen,
// siehe ERROR.TXT", and of the parts it has only when they are not 0.
struct EndFigures {
  int64_t tables = 0;
  int64_t rowsTaken = 0;
  int64_t rowsRead = 0;
  int64_t rowsLost = 0;
  int64_t rowsPartly = 0;
  int64_t tablesGivenUp = 0;
  std::string givenUpNames;  // as the message lists them
  int64_t relationsLost = 0;
  int64_t objectsLost = 0;

  bool operator==(const EndFigures&) const = default;
};

// Nullopt for a line that is no end message with figures.
std::optional<EndFigures> ParseEndMessage(const std::string& line);

struct RepairSummary {
  std::string endMessage;
  std::optional<EndFigures> figures;
  // Absolute paths; the report and the error journal empty where there is none.
  std::string target;
  std::string folder;
  std::string report;
  std::string errorJournal;
};

RepairSummary SummaryOf(const std::string& endMessage, const std::string& targetPath);

// The lines below the end message.
std::vector<std::string> SummaryLines(const RepairSummary& summary);

}  // namespace tabfix
