/*
 * Defines a fixed sequence of database changes and computes what the database should contain after
 * any number of them. Steps lists the changes, StepRunner::Run carries out one at a time through
 * the DAO model, and ExpectedAfter replays the same list in memory. Both take their row contents
 * from RowValues, which depends only on table name and row number, so the two sides agree without
 * sharing any state. Steps have to be run in list order, since rows need their table and an open
 * recordset.
 */
#include "dbengine/crash/crash_workload.h"

#include <algorithm>

#include "common/failure.h"
#include "dbengine/model/relation.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::crash {
namespace {

using jet::DaoType;
using jet::Value;

constexpr int kCustomers = 520;
constexpr int kOrders = 150;
constexpr int kNotes = 40;

struct FieldSpec {
  const char* name;
  DaoType type;
  int size;
};

// The order of the fields is binding: row values are assigned to them by position. The unique
// index is an additional one besides the primary key and may be absent.
struct TableSpec {
  const char* name;
  std::vector<FieldSpec> fields;
  std::vector<std::pair<const char*, const char*>> indexes;  // name, fields; the first is the primary key
  const char* unique_index = nullptr;
};

const std::vector<TableSpec>& Tables() {
  static const std::vector<TableSpec> tables = {
      {"Kunden",
       {{"Nr", DaoType::kLong, 0}, {"Name", DaoType::kText, 50}, {"Ort", DaoType::kText, 30},
        {"Notiz", DaoType::kMemo, 0}, {"Umsatz", DaoType::kDouble, 0}, {"Seit", DaoType::kDate, 0},
        {"Aktiv", DaoType::kBoolean, 0}},
       {{"PrimaryKey", "Nr"}, {"NameOrt", "+Name;-Ort"}}},
      {"Bestellungen",
       {{"Id", DaoType::kLong, 0}, {"KundeNr", DaoType::kLong, 0}, {"Artikel", DaoType::kText, 100},
        {"Bild", DaoType::kLongBinary, 0}, {"Menge", DaoType::kInteger, 0}},
       {{"PrimaryKey", "Id"}}},
      {"Notizen",
       {{"Nr", DaoType::kLong, 0}, {"Stichwort", DaoType::kText, 40}, {"Inhalt", DaoType::kMemo, 0}},
       {{"PrimaryKey", "Nr"}, {"Stichwort", "Stichwort"}},
       "Stichwort"},
  };
  return tables;
}

const TableSpec& TableNamed(const std::string& name) {
  for (const TableSpec& table : Tables())
    if (table.name == name) return table;
  throw Failure(jet::kJetItemNotFound, "Unbekannte Tabelle " + name);
}

// The length counts bytes, and the last repetition is cut off wherever it ends. For customer 41
// the piece has 26 bytes, so 5000 bytes are 192 whole pieces and the 8 bytes "Langer V". A
// different text or length could make the cut fall inside a two-byte umlaut. The piece must not be
// empty, or the loop would not end.
std::string Repeated(const std::string& piece, size_t length) {
  std::string text;
  while (text.size() < length) text += piece;
  text.resize(length);
  return text;
}

// Size and content both depend on the row, so pictures of different rows cannot be confused. Row
// 25 gives 3175 bytes that begin 25, 56, 87; values wrap around at 256.
jet::Bytes Picture(int row) {
  jet::Bytes bytes(3000 + 7 * static_cast<size_t>(row));
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 31 + static_cast<size_t>(row));
  return bytes;
}

Value Text(DaoType type, std::string text) { return Value(type, std::move(text)); }

// The remainders mix long, short and null values. The test for 41 comes first, so row 123,
// divisible by 41 and by 3, gets the long memo rather than a null. Row 21 has neither note nor
// town, a turnover of 26.25, and a date of 40021.5, where the half stands for noon.
std::vector<Value> CustomerRow(int i) {
  Value note = i % 41 == 0 ? Text(DaoType::kMemo, Repeated("Langer Vermerk " + std::to_string(i) + " äöü; ", 5000))
               : i % 3 == 0 ? Value::Null(DaoType::kMemo)
                            : Text(DaoType::kMemo, "kurz " + std::to_string(i));
  return {Value(DaoType::kLong, int32_t{i + 1}),
          Text(DaoType::kText, "Kunde " + std::to_string(i) + " Müller"),
          i % 7 == 0 ? Value::Null(DaoType::kText) : Text(DaoType::kText, "Ort " + std::to_string(i % 13)),
          std::move(note),
          Value(DaoType::kDouble, i * 1.25),
          Value(DaoType::kDate, jet::DateTime{40000.0 + i + 0.5}),
          Value(DaoType::kBoolean, i % 2 == 0)};
}

// The customer number stays within 1 to kCustomers, so each order refers to a customer that exists
// once all customer rows are in. Every 25th row, beginning with row 0, carries a picture.
std::vector<Value> OrderRow(int i) {
  return {Value(DaoType::kLong, int32_t{i + 1}), Value(DaoType::kLong, int32_t{i % kCustomers + 1}),
          Text(DaoType::kText, "Artikel " + std::to_string(i * 17)),
          i % 25 == 0 ? Value(DaoType::kLongBinary, Picture(i)) : Value::Null(DaoType::kLongBinary),
          Value(DaoType::kInteger, static_cast<int16_t>(i % 90))};
}

// The keyword contains the row number because its index is unique; a repeated text would make the
// insert fail. Every tenth memo is 20000 bytes long, the others 40.
std::vector<Value> NoteRow(int i) {
  return {Value(DaoType::kLong, int32_t{i + 1}), Text(DaoType::kText, "Stichwort " + std::to_string(i)),
          Text(DaoType::kMemo, Repeated("Notiz " + std::to_string(i) + ". ", i % 10 == 0 ? 20000 : 40))};
}

// Fields and indexes are collected on the new definition first, and the last line appends the
// finished table to the database.
void AppendTable(dao::Database& db, const TableSpec& spec) {
  dao::TableDef table = db.CreateTableDef(spec.name);
  for (const FieldSpec& field : spec.fields) {
    dao::Field created = table.CreateField(field.name, static_cast<int>(field.type), field.size);
    if (field.type == DaoType::kText || field.type == DaoType::kMemo) created.SetAllowZeroLength(true);
    table.Fields().Append(created);
  }
  for (const auto& [name, fields] : spec.indexes) {
    dao::Index index = table.CreateIndex(name);
    index.SetFields(fields);
    // This compares pointers, which is enough because both sides come from the same list and the
    // first entry equals itself. The unique index below is named by a separate literal whose
    // address may differ, hence the comparison as strings there.
    bool primary = name == spec.indexes.front().first;
    index.SetPrimary(primary);
    index.SetUnique(primary || (spec.unique_index != nullptr && std::string(name) == spec.unique_index));
    table.Indexes().Append(index);
  }
  db.TableDefs().Append(table);
}

// Both tables must already exist. The field is named after the key column in Kunden, and its
// foreign name is the referring column in Bestellungen. Attributes of 0 leave referential
// integrity enforced, so customers have to be inserted before their orders.
void AppendRelation(dao::Database& db) {
  dao::Relation relation = db.CreateRelation(kRelationName, "Kunden", "Bestellungen", 0);
  relation.Fields().Append(relation.CreateField("Nr"));
  relation.Fields()["Nr"].SetForeignName("KundeNr");
  db.Relations().Append(relation);
}

// The recordset is opened anew every kRowsPerOpen rows: reading through the
// model is a commit point, so rows are committed in the middle of a table.
constexpr int kRowsPerOpen = 50;

// Row 0 also triggers an open, so a table's rows never depend on a recordset opened earlier. For
// 520 customers this gives 11 opens, before rows 0, 50 and so on up to 500, and 531 steps in
// total.
void AddRows(std::vector<Step>& steps, const std::string& table, int count) {
  for (int i = 0; i < count; ++i) {
    if (i % kRowsPerOpen == 0) steps.push_back({Step::Kind::kOpenRecordset, table});
    steps.push_back({Step::Kind::kRow, table, i});
  }
}

}  // namespace

// Built once, on the first call, and unchanged afterwards, so a step's index means the same to the
// runner and to ExpectedAfter. Reopening falls between the customers and the creation of Notizen,
// so the later tables are filled through a newly opened database. The whole list has 730 steps.
const std::vector<Step>& Steps() {
  static const std::vector<Step> steps = [] {
    std::vector<Step> list = {{Step::Kind::kTable, "Kunden"}, {Step::Kind::kTable, "Bestellungen"},
                              {Step::Kind::kRelation, ""}};
    AddRows(list, "Kunden", kCustomers);
    list.push_back({Step::Kind::kReopen, ""});
    list.push_back({Step::Kind::kTable, "Notizen"});
    AddRows(list, "Bestellungen", kOrders);
    AddRows(list, "Notizen", kNotes);
    return list;
  }();
  return steps;
}

// Any name other than the first two is treated as Notizen; an unknown table is not reported here.
std::vector<Value> RowValues(const std::string& table, int row) {
  if (table == "Kunden") return CustomerRow(row);
  if (table == "Bestellungen") return OrderRow(row);
  return NoteRow(row);
}

void StepRunner::Run(const Step& step) {
  switch (step.kind) {
    case Step::Kind::kTable: AppendTable(db_, TableNamed(step.table)); break;
    case Step::Kind::kRelation: AppendRelation(db_); break;
    case Step::Kind::kOpenRecordset: recordsets_.insert_or_assign(step.table, db_.OpenRecordset(step.table)); break;
    case Step::Kind::kReopen: {
      // Recordsets belong to the database about to be closed, so they are dropped first. The path
      // is also read before closing, as it is needed to open the file again.
      recordsets_.clear();
      const std::string path = db_.Name();
      db_.Close();
      db_ = dao::DBEngine().CreateWorkspace("crash", "Admin", "").OpenDatabase(path);
      break;
    }
    case Step::Kind::kRow: {
      // Throws if no open step for this table has run since the start or the last reopen.
      dao::Recordset& rs = recordsets_.at(step.table);
      const TableSpec& spec = TableNamed(step.table);
      std::vector<Value> values = RowValues(step.table, step.row);
      rs.AddNew();
      for (size_t k = 0; k < values.size(); ++k) rs.Fields()[spec.fields[k].name].SetValue(values[k]);
      rs.Update();
      break;
    }
  }
}

// A count beyond the end of the list is treated as the full list. With 5 steps done, the result
// has both tables, the relation and one customer row, because the fourth step only opens a
// recordset. Opening and reopening leave the expected content unchanged.
Expected ExpectedAfter(size_t done) {
  Expected expected;
  for (size_t k = 0; k < done && k < Steps().size(); ++k) {
    const Step& step = Steps()[k];
    if (step.kind == Step::Kind::kTable) expected.tables.push_back({step.table, {}});
    if (step.kind == Step::Kind::kRelation) expected.relation = true;
    if (step.kind != Step::Kind::kRow) continue;
    // The search finds its table because Steps places the creation of each table before its first
    // row; a list in another order would leave the iterator at the end and the next line invalid.
    auto table = std::find_if(expected.tables.begin(), expected.tables.end(),
                              [&](const Expected::Table& t) { return t.name == step.table; });
    table->rows.push_back(RowValues(step.table, step.row));
  }
  return expected;
}

}  // namespace tabfix::crash
