// Every table of a file Access made, through the object model as a
// data-only run uses it: every row deleted ("DELETE * FROM"), added again,
// half of them deleted by key ("DELETE FROM t WHERE f=n"; a spread sample
// of them in a large table), added again. The
// tables then hold their rows as before, every index holds exactly the
// entries of its rows, and the readers read the file. Rows a cascading
// relation takes with its parent come back with the parent. A table that
// cannot keep its indexes (a sort order without code table, a key not built
// as Access built it) refuses, and stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <variant>

#include "dbengine/model/database.h"
#include "dbengine/model/recordset.h"
#include "dbengine/model/tabledef.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/writer/tests/written_file_check.h"

namespace tabfix::dao {
namespace {

using jet::DaoType;
using jet::Value;
using Rows = std::vector<std::vector<Value>>;

std::map<std::string, Rows> UserRows(Database& db) {
  std::map<std::string, Rows> tables;
  for (int k = 0; k < db.TableDefs().Count(); ++k) {
    const TableDef& table = db.TableDefs()[k];
    if (table.Attributes() & kSystemObject) continue;
    Rows& rows = tables[table.Name()];
    for (Recordset rs = db.OpenRecordset(table.Name()); !rs.Eof(); rs.MoveNext()) {
      std::vector<Value>& row = rows.emplace_back();
      for (int f = 0; f < rs.Fields().Count(); ++f) row.push_back(rs.Fields()[f].Value());
    }
  }
  return tables;
}

bool RowLess(const std::vector<Value>& a, const std::vector<Value>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const Value& x, const Value& y) {
    if (x.type() != y.type()) return x.type() < y.type();
    return x.payload() < y.payload();
  });
}

Rows Sorted(Rows rows) {
  std::sort(rows.begin(), rows.end(), RowLess);
  return rows;
}

// The rows of `before` that `now` lacks, table by table.
std::map<std::string, Rows> Missing(const std::map<std::string, Rows>& before, const std::map<std::string, Rows>& now) {
  std::map<std::string, Rows> missing;
  for (const auto& [name, rows] : before) {
    const Rows was = Sorted(rows);
    const Rows is = Sorted(now.at(name));
    Rows lacking, more;
    std::set_difference(was.begin(), was.end(), is.begin(), is.end(), std::back_inserter(lacking), RowLess);
    std::set_difference(is.begin(), is.end(), was.begin(), was.end(), std::back_inserter(more), RowLess);
    EXPECT_TRUE(more.empty()) << name << ": " << more.size() << " rows more than before";
    if (!lacking.empty()) missing[name] = std::move(lacking);
  }
  return missing;
}

bool Refusal(const Failure& failure) {
  return failure.Number() == jet::kJetNotSupported ||
         failure.Text().find("Der Eintrag fehlt im Index") != std::string::npos;
}

// Runs the steps; a step refused for a related row (3200, 3201) waits for
// the others and is tried again while any of them succeeds. Tables that
// refuse their changes go to `refused`. Returns why the steps left wait.
std::vector<std::string> RunAll(std::vector<std::pair<std::string, std::function<void()>>> steps,
                                std::set<std::string>& refused) {
  std::vector<std::string> waits;
  for (bool progress = true; progress && !steps.empty();) {
    progress = false;
    waits.clear();
    std::vector<std::pair<std::string, std::function<void()>>> waiting;
    for (auto& [table, step] : steps) {
      if (refused.count(table)) continue;
      const std::optional<Failure> failure = Suppressed(step);
      if (!failure) {
        progress = true;
      } else if (Refusal(*failure)) {
        refused.insert(table);
      } else if (failure->Number() == jet::kJetRelatedRecordsExist || failure->Number() == jet::kJetRelatedRecordRequired) {
        waiting.emplace_back(table, std::move(step));
        waits.push_back(table + ": " + failure->Text());
      } else {
        ADD_FAILURE() << table << ": " << failure->Number() << " " << failure->Text();
      }
    }
    steps = std::move(waiting);
  }
  return waits;
}

// Adds the missing rows back; a row that breaks its field's rules (Access
// took it before the rule was set) is refused as Jet refuses it, and leaves
// `before`.
void AddBack(Database& db, const std::map<std::string, Rows>& missing, std::map<std::string, Rows>& before,
             std::set<std::string>& refused) {
  std::map<std::string, Rows> breaking;
  std::map<std::string, Recordset> adders;  // one per table: opening one commits
  std::vector<std::pair<std::string, std::function<void()>>> steps;
  for (const auto& [table, rows] : missing)
    for (const std::vector<Value>& row : rows)
      steps.emplace_back(table, [&db, &table, &row, &breaking, &adders] {
        auto adder = adders.find(table);
        if (adder == adders.end()) adder = adders.emplace(table, db.OpenRecordset(table)).first;
        Recordset& rs = adder->second;
        const std::optional<Failure> failure = Suppressed([&] {
          rs.AddNew();
          for (size_t f = 0; f < row.size(); ++f) rs.Fields()[static_cast<int>(f)].SetValue(row[f]);
          rs.Update();
        });
        if (failure && (failure->Number() == jet::kJetZeroLengthNotAllowed || failure->Number() == jet::kJetNullNotAllowed)) {
          breaking[table].push_back(row);
        } else if (failure) {
          throw *failure;
        }
      });
  EXPECT_EQ(RunAll(std::move(steps), refused), std::vector<std::string>{});
  for (const auto& [table, rows] : breaking) {
    std::cout << table << ": " << rows.size() << " rows break the field rules\n";
    for (const std::vector<Value>& row : rows) {
      Rows& kept = before.at(table);
      kept.erase(std::find(kept.begin(), kept.end(), row));
    }
  }
}

// Each statement scans the whole table: a large table loses every second of
// at most this many of its keys, spread over them all.
constexpr size_t kMostKeyDeletes = 64;

// Statements deleting every second distinct value of the table's first
// whole-number field.
std::vector<std::string> HalfByKey(Database& db, const std::string& table, const Rows& rows) {
  Recordset rs = db.OpenRecordset(table);
  for (int f = 0; f < rs.Fields().Count(); ++f) {
    const DaoType type = static_cast<DaoType>(rs.Fields()[f].Type());
    if (type != DaoType::kByte && type != DaoType::kInteger && type != DaoType::kLong) continue;
    std::set<int64_t> values;
    for (const std::vector<Value>& row : rows)
      if (!row[f].IsNull())
        values.insert(std::visit([](const auto& v) -> int64_t {
          if constexpr (std::is_integral_v<std::decay_t<decltype(v)>>) return v;
          return 0;
        }, row[f].payload()));
    std::vector<int64_t> every_second;
    size_t k = 0;
    for (int64_t value : values)
      if (k++ % 2 == 1) every_second.push_back(value);
    std::vector<std::string> statements;
    const size_t step = std::max<size_t>(1, every_second.size() / kMostKeyDeletes);
    for (size_t i = 0; i < every_second.size(); i += step)
      statements.push_back("DELETE FROM [" + table + "] WHERE [" + rs.Fields()[f].Name() + "]=" +
                           std::to_string(every_second[i]));
    return statements;
  }
  return {};
}

struct AccessFile {
  const char* path;
  const char* password;
};

class AccessMadeRows : public ::testing::TestWithParam<AccessFile> {};

TEST_P(AccessMadeRows, EveryRowAndHalfByKeyDeletedAndAddedAgain) {
  jet::testing::TempFolder folder;
  const std::string original = jet::testing::CorpusFile(GetParam().path);
  const std::string path = folder.File("ziel.mdb");
  std::filesystem::copy_file(original, path);
  std::set<std::string> refused;
  std::map<std::string, Rows> before;
  {
    Database db = Database::Open(path, false, GetParam().password);
    before = UserRows(db);
    std::vector<std::pair<std::string, std::function<void()>>> empty;
    for (const auto& [table, rows] : before)
      empty.emplace_back(table, [&db, &table] { db.Execute("DELETE * FROM [" + table + "]"); });
    EXPECT_EQ(RunAll(std::move(empty), refused), std::vector<std::string>{});
    AddBack(db, Missing(before, UserRows(db)), before, refused);
    std::vector<std::pair<std::string, std::function<void()>>> half;
    for (const auto& [table, rows] : before)
      for (const std::string& statement : HalfByKey(db, table, rows))
        half.emplace_back(table, [&db, statement] { db.Execute(statement); });
    // A parent whose enforced relations keep some of its rows keeps them.
    for (const std::string& wait : RunAll(std::move(half), refused))
      EXPECT_NE(wait.find("enthält zugehörige Datensätze"), std::string::npos) << wait;
    AddBack(db, Missing(before, UserRows(db)), before, refused);
    db.Close();
  }
  Database db = Database::Open(path, true, GetParam().password);
  EXPECT_TRUE(Missing(before, UserRows(db)).empty());
  for (const std::string& table : refused) std::cout << "refused: " << table << "\n";
  jet::testing::ExpectSoundFile(path, true, GetParam().password, refused);
  if (jet::testing::OracleComplaint(original, false).empty()) {
    EXPECT_EQ(jet::testing::OracleComplaint(path, false), "");
  }
}

std::vector<AccessFile> AccessMadeFiles() {
  std::vector<AccessFile> files;
  static std::vector<std::string> names;
  if (names.empty()) {
    for (const auto& entry : std::filesystem::directory_iterator(jet::testing::CorpusFile("jet4")))
      names.push_back("jet4/" + entry.path().filename().string());
    for (const char* name : {"encrypted/jet4_rc4_jackcessencrypt_db-enc.mdb", "encrypted/jet4_nopassword_mdbreader_V2003_no-password.mdb",
                             "damaged/jet4_rowcount_mismatch_catalogonline_biblio.mdb",
                             "damaged/jet4_rowcount_orphans_optical_shop.mdb", "damaged/jet4_uncompacted_rowcount_mismatch_loaner_pc.mdb"})
      names.push_back(name);
    std::sort(names.begin(), names.end());
  }
  const std::map<std::string, const char*> passwords = {{"jet4/hotel_reservation_jaypabs.mdb", "12345"},
                                                        {"jet4/kbfakt5_german.mdb", "chopper"}};
  for (const std::string& name : names) files.push_back({name.c_str(), passwords.count(name) ? passwords.at(name) : ""});
  files.push_back({"encrypted/jet4_password_mdbreader_V2003_with-password.mdb", "password"});
  return files;
}

INSTANTIATE_TEST_SUITE_P(Corpus, AccessMadeRows, ::testing::ValuesIn(AccessMadeFiles()), [](const auto& info) {
  std::string name = std::filesystem::path(info.param.path).stem().string();
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});

}  // namespace
}  // namespace tabfix::dao
