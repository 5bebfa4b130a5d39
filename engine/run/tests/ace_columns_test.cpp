// ACE sources with columns of types a Jet 4 target lacks: in a Jet 4 target
// each such column is made with the type that holds its values, every value
// comes over, and the change is named per column in ERROR.TXT and the
// report, while the repair still counts as complete. A new target of an ACE
// source is an ACE file of its version, which keeps the type, keeps
// calculated columns calculated and names nothing.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "common/cp1252.h"
#include "common/repair_files.h"
#include "engine/run/tests/run_fixture.h"

namespace tabfix::testing {
namespace {

struct AceCase {
  const char* file;
  const char* table;
  const char* column;
  int type;
  int32_t size;
  int precision;  // of a Decimal, else -1
  const char* change;
  int calculated;  // calculated columns of the table, named as changed too in a Jet 4 target
  // The stand-in's value, as text, for the source's.
  std::function<std::string(const jet::Value&)> carried;
};
void PrintTo(const AceCase& c, std::ostream* os) { *os << c.file; }

std::string Shown(const jet::Value& value) {
  if (value.IsNull()) return "NULL";
  if (const auto* decimal = std::get_if<jet::Decimal>(&value.payload())) return decimal->ToString();
  if (const auto* text = std::get_if<std::string>(&value.payload())) return *text;
  return "?";
}

// ID -> the column's value, shown by `show`.
std::map<int32_t, std::string> ColumnById(dao::Database& db, const AceCase& c,
                                          const std::function<std::string(const jet::Value&)>& show) {
  std::map<int32_t, std::string> values;
  for (dao::Recordset rs = db.OpenRecordset(c.table); !rs.Eof(); rs.MoveNext())
    values[rs.Fields()["ID"].Value().As<int32_t>()] = show(rs.Fields()[c.column].Value());
  return values;
}

// The report's count of changed columns, as its first line names it.
std::string ChangedColumns(int n) {
  if (n == 0) return "";
  return "; " + std::to_string(n) + (n == 1 ? " Spalte" : " Spalten") + " mit anderem Datentyp übernommen, siehe ERROR.TXT";
}

// The journal's lines on `column`, in UTF-8.
std::vector<std::string> LinesOn(const std::vector<std::string>& journal, const std::string& column) {
  std::vector<std::string> lines;
  for (const std::string& line : journal)
    if (Cp1252ToUtf8(line).find(" - Spalte '" + column + "': ") != std::string::npos) lines.push_back(Cp1252ToUtf8(line));
  return lines;
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class AceColumnsTest : public RunTest, public ::testing::WithParamInterface<AceCase> {};

TEST_P(AceColumnsTest, AColumnOfATypeJet4LacksKeepsEveryValue) {
  const AceCase& c = GetParam();
  sourcePath_ = dir_ + "/alt.accdb";
  std::filesystem::copy_file(std::string(TABFIX_CORPUS_DIR) + "/" + c.file, sourcePath_);
  // An empty Jet 4 target, which the run takes up as one an earlier run made.
  MakeDatabase(targetPath_, [](dao::Database&) {});
  ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);

  dao::Database source = Open(sourcePath_);
  dao::Database target = Open(targetPath_);
  const dao::Field& field = target.TableDefs()[c.table].Fields()[c.column];
  EXPECT_EQ(field.Type(), c.type);
  if (c.precision >= 0) {
    EXPECT_EQ(field.Precision(), c.precision);
    EXPECT_EQ(field.Scale(), 0);
  } else {
    EXPECT_EQ(field.Size(), c.size);
  }
  std::vector<std::string> indexed, sourceIndexed;
  for (const dao::Index& index : target.TableDefs()[c.table].Indexes()) indexed.push_back(index.Name() + index.Fields());
  for (const dao::Index& index : source.TableDefs()[c.table].Indexes()) sourceIndexed.push_back(index.Name() + index.Fields());
  EXPECT_EQ(indexed, sourceIndexed) << "indexes on the column are built with its stand-in";

  const std::map<int32_t, std::string> expected = ColumnById(source, c, c.carried);
  EXPECT_EQ(ColumnById(target, c, Shown), expected);
  EXPECT_GT(expected.size(), 0u);

  const std::string change = std::string("Spalte '") + c.column + "': " + c.change + " übernommen";
  EXPECT_EQ(LinesOn(JournalLines(), c.column),
            std::vector<std::string>{std::string("Tabelle: ") + c.table + " - " + change +
                                     "; die Zieldatenbank (Jet 4) kennt den Datentyp nicht."});
  EXPECT_EQ(JournalLines().size(), static_cast<size_t>(1 + c.calculated));
  const std::vector<std::string> report = Lines(dir_ + "/" + files::kReport);
  ASSERT_GE(report.size(), 2u);
  EXPECT_NE(report[0].find(ChangedColumns(1 + c.calculated)), std::string::npos) << report[0];
  EXPECT_EQ(report[1], files::kReportComplete);
  const std::string tableLine = std::string("  ") + c.table + ": ";
  const auto line = std::find_if(report.begin(), report.end(), [&](const std::string& l) { return l.rfind(tableLine, 0) == 0; });
  ASSERT_NE(line, report.end());
  EXPECT_NE(line->find("; " + change), std::string::npos) << *line;
}

TEST_P(AceColumnsTest, ANewTargetOfTheSourcesVersionKeepsTheType) {
  const AceCase& c = GetParam();
  sourcePath_ = dir_ + "/alt.accdb";
  std::filesystem::copy_file(std::string(TABFIX_CORPUS_DIR) + "/" + c.file, sourcePath_);
  ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  dao::Database source = Open(sourcePath_);
  dao::Database target = Open(targetPath_);
  EXPECT_EQ(target.Version(), source.Version());
  EXPECT_EQ(target.TableDefs()[c.table].Fields()[c.column].Type(), source.TableDefs()[c.table].Fields()[c.column].Type());
  auto same = [](const jet::Value& v) {
    if (const auto* n = std::get_if<int64_t>(&v.payload())) return std::to_string(*n);
    if (const auto* d = std::get_if<jet::DateTimeExtended>(&v.payload())) return d->ToString();
    return Shown(v);
  };
  EXPECT_EQ(ColumnById(target, c, same), ColumnById(source, c, same));
  EXPECT_EQ(JournalLines(), std::vector<std::string>{});
  const std::vector<std::string> report = Lines(dir_ + "/" + files::kReport);
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[1], files::kReportComplete);
  EXPECT_EQ(report[0].find(" mit anderem Datentyp"), std::string::npos) << report[0];
}

// Every value of a table, row by row in field order.
std::vector<std::vector<jet::Value>> Values(dao::Database& db, const std::string& table) {
  std::vector<std::vector<jet::Value>> rows;
  for (dao::Recordset rs = db.OpenRecordset(table); !rs.Eof(); rs.MoveNext()) {
    std::vector<jet::Value> row;
    for (const dao::Field& field : rs.Fields()) row.push_back(field.Value());
    rows.push_back(std::move(row));
  }
  return rows;
}

// The calculated columns of an ACE source of Access 2010: a new target of
// its version keeps each with its expression and result type, and every row
// with the results its source stores (read, not evaluated: the engine has no
// expression evaluator), naming nothing; a Jet 4 target holds the results as
// plain values and names each lost expression.
class AceCalculatedTest : public RunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AceCalculatedTest, KeepsExpressionsWhereTheTargetHoldsThemAndEveryStoredResult) {
  const bool jet4 = GetParam();
  sourcePath_ = dir_ + "/alt.accdb";
  std::filesystem::copy_file(std::string(TABFIX_CORPUS_DIR) + "/accdb-more/jackcess_calcfieldtest_v2010.accdb", sourcePath_);
  if (jet4) MakeDatabase(targetPath_, [](dao::Database&) {});
  ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  dao::Database source = Open(sourcePath_);
  dao::Database target = Open(targetPath_);
  EXPECT_EQ(target.Version(), jet4 ? "4.0" : source.Version());
  std::vector<std::string> lost;
  for (const dao::Field& from : source.TableDefs()["Table1"].Fields()) {
    SCOPED_TRACE(from.Name());
    const dao::Field& to = target.TableDefs()["Table1"].Fields()[from.Name()];
    EXPECT_EQ(to.Type(), from.Type());
    EXPECT_EQ(to.Expression(), jet4 ? "" : from.Expression());
    if (from.Expression().empty()) continue;
    lost.push_back("Tabelle: Table1 - Spalte '" + from.Name() + "': berechnetes Feld mit seinen gespeicherten Werten, " +
                   "ohne seinen Ausdruck '" + from.Expression() + "', übernommen; die Werte werden nicht mehr berechnet.");
    if (!jet4) {
      EXPECT_TRUE(to.Properties()["ResultType"].Value() == from.Properties()["ResultType"].Value());
    }
  }
  EXPECT_EQ(lost.size(), 11u);
  const std::vector<std::vector<jet::Value>> rows = Values(source, "Table1");
  EXPECT_EQ(rows.size(), 4u);
  // In a Jet 4 target a calculated Decimal result is a Decimal of the
  // field's one scale, which the results (each with a scale of its own) do
  // not share: those are held to the calculated target alone.
  const std::vector<std::vector<jet::Value>> copied = Values(target, "Table1");
  ASSERT_EQ(copied.size(), rows.size());
  const dao::TableDef& table = source.TableDefs()["Table1"];
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t k = 0; k < rows[r].size(); ++k) {
      const dao::Field& field = table.Fields()[static_cast<int>(k)];
      if (jet4 && !field.Expression().empty() && field.Type() == static_cast<int>(jet::DaoType::kDecimal)) continue;
      EXPECT_TRUE(copied[r][k] == rows[r][k]) << "Zeile " << r << ", " << field.Name();
    }
  }
  std::vector<std::string> journal;
  for (const std::string& line : JournalLines()) journal.push_back(Cp1252ToUtf8(line));
  EXPECT_EQ(journal, jet4 ? lost : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Targets, AceCalculatedTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Jet4") : std::string("Ace"); });

// A data-only run into a table with a field the source lacks and the target
// requires: the row is refused, and kept in the side table with its Large
// Number as a Decimal.
using AceSideTableTest = RunTest;
TEST_F(AceSideTableTest, ARefusedRowIsKeptWithTheStandInsOfItsValues) {
  sourcePath_ = dir_ + "/alt.accdb";
  std::filesystem::copy_file(std::string(TABFIX_CORPUS_DIR) + "/accdb-more/mdbreader_bigint_v2016.accdb", sourcePath_);
  MakeDatabase(targetPath_, [](dao::Database& db) {
    MakeTable(db, "Table", {{"ID", 4}, {"Numeric", 20}, {"Pflicht", 10, 10, false, true}});
  });
  ASSERT_EQ(Run(true), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  dao::Database source = Open(sourcePath_);
  dao::Database target = Open(targetPath_);
  EXPECT_TRUE(Rows(target, "Table").empty());
  EXPECT_EQ(target.TableDefs()["Table_Importfehler"].Fields()["Numeric"].Type(), 20);
  std::vector<std::string> kept, read;
  for (dao::Recordset rs = target.OpenRecordset("Table_Importfehler"); !rs.Eof(); rs.MoveNext())
    kept.push_back(Shown(rs.Fields()["Numeric"].Value()));
  for (dao::Recordset rs = source.OpenRecordset("Table"); !rs.Eof(); rs.MoveNext())
    read.push_back(std::to_string(rs.Fields()["Numeric"].Value().As<int64_t>()));
  EXPECT_EQ(kept, read);
  // The change of type and the refused row; the target lacks the source's
  // hidden table of attachments too.
  std::vector<std::string> lines;
  for (const std::string& line : JournalLines())
    if (line.rfind("Tabelle: Table - ", 0) == 0) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(JournalLines());
  EXPECT_EQ(lines[0].rfind("Tabelle: Table - Spalte 'Numeric': ", 0), 0u) << lines[0];
  ASSERT_EQ(read.size(), 1u);
  EXPECT_NE(lines[1].find("; Numeric=" + read[0] + "; Pflicht=Null"), std::string::npos) << lines[1];
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, AceColumnsTest,
    ::testing::Values(
        AceCase{"accdb-more/mdbreader_bigint_v2016.accdb", "Table", "Numeric", 20, 17, 19,
                "Große Zahl als Dezimalzahl mit 19 Stellen", 0,
                [](const jet::Value& v) { return v.IsNull() ? "NULL" : std::to_string(v.As<int64_t>()); }},
        AceCase{"accdb-more/jackcess_extdatetest_v2019.accdb", "Table1", "DateExt", 10, 27, -1,
                "Datum/Uhrzeit erweitert als Text (JJJJ-MM-TTThh:mm:ss.fffffff)", 1,
                [](const jet::Value& v) {
                  if (v.IsNull()) return std::string("NULL");
                  std::string text = v.As<jet::DateTimeExtended>().ToString();
                  return text.replace(10, 1, "T");
                }}),
    [](const auto& info) { return info.index == 0 ? std::string("LargeNumber") : std::string("ExtendedDate"); });

}  // namespace
}  // namespace tabfix::testing
