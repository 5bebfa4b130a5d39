/*
 * Walks a database through the object model and collects a Dump, going on past what it cannot
 * read. BuildDump picks the tables and has ReadTable fetch columns and rows, with Cell and
 * AttachmentsCell turning each value into JSON text; the relationships come last. Failures are
 * caught at three levels, the row, the table and the relationship list, and each adds a line to
 * the one error list in the Dump. The order of tables and rows does not matter here, because the
 * printing side sorts them.
 */
#include "dbengine/tools/dump_builder.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "dbengine/tabledef/table_definition.h"
#include "dbengine/tools/canonical_value.h"

namespace tabfix::jetdump {
namespace {

using jet::Column;

std::string TypeName(uint8_t jet_type) {
  switch (jet_type) {
    case jet::kJetBoolean: return "boolean";
    case jet::kJetByte: return "byte";
    case jet::kJetInteger: return "integer";
    case jet::kJetLong: return "long";
    case jet::kJetCurrency: return "currency";
    case jet::kJetSingle: return "float";
    case jet::kJetDouble: return "double";
    case jet::kJetDateTime: return "datetime";
    case jet::kJetBinary: return "binary";
    case jet::kJetText: return "text";
    case jet::kJetOle: return "ole";
    case jet::kJetMemo: return "memo";
    case jet::kJetGuid: return "repid";
    case jet::kJetDecimal: return "numeric";
    case jet::kJetComplex: return "complex";
    case jet::kJetBigInt: return "bigint";
    case jet::kJetDateTimeExtended: return "datetimeextended";
    // A type without a name is still dumped, with its code as two hex digits: 0x11 gives
    // "unknown-0x11".
    default: {
      char name[16];
      std::snprintf(name, sizeof name, "unknown-0x%02x", jet_type);
      return name;
    }
  }
}

// A boolean always reports size 0, whatever length is stored. Precision and scale are set for
// decimals alone, so other columns print without these keys.
DumpColumn ToDumpColumn(const Column& column) {
  DumpColumn out{column.name, TypeName(column.type), column.type == jet::kJetBoolean ? 0 : column.length, {}, {}};
  if (column.type == jet::kJetDecimal) {
    out.precision = column.precision;
    out.scale = column.scale;
  }
  return out;
}

std::string TableError(const std::string& table, const std::string& text) {
  return "table " + JsonString(table) + ": " + text;
}

// Every row; a row with a value that cannot be read is left out and named.
DumpTable ReadTable(dao::Database& database, const dao::TableDef& tabledef, const DumpRequest& request,
                    std::vector<std::string>& errors) {
  DumpTable table;
  const std::vector<Column>& columns = tabledef.Definition().columns;
  // The order of Fields() decides the order of the columns, and the cells of each row below follow
  // the recordset's own Fields(). Type, length, precision and scale come from the stored
  // definition, looked up by exact name.
  for (const dao::Field& field : tabledef.Fields()) {
    const auto column = std::find_if(columns.begin(), columns.end(), [&](const Column& c) { return c.name == field.Name(); });
    table.columns.push_back(ToDumpColumn(*column));
  }
  // Only reading the cells is guarded below. A failure in opening the recordset or moving on
  // leaves this function, and BuildDump then drops the whole table.
  dao::Recordset records = database.OpenRecordset(tabledef.Name());
  for (; !records.Eof(); records.MoveNext()) {
    // The row is built apart from the table, so one that fails halfway leaves no short row behind,
    // only an error. The loop then goes on with the next record.
    DumpRow row;
    std::optional<Failure> failure = Suppressed([&] {
      for (const dao::Field& field : records.Fields()) {
        // Only attachments are written out as a list of their files; other complex fields are
        // dumped through their plain Value().
        const bool attachments = field.IsComplex() && field.ComplexKind() == jet::ComplexKind::kAttachment;
        row.push_back(attachments ? AttachmentsCell(field, request.hash_binary_over)
                                  : Cell(field.Value(), request.hash_binary_over));
      }
    });
    if (failure) {
      errors.push_back(TableError(tabledef.Name(), failure->Text()));
    } else {
      table.rows.push_back(std::move(row));
    }
  }
  return table;
}

bool Selected(const dao::TableDef& tabledef, const DumpRequest& request) {
  // A list of names overrides the system rule: a system table that is named is read even without
  // include_system. Names must match exactly, including case.
  if (!request.tables.empty()) {
    return std::find(request.tables.begin(), request.tables.end(), tabledef.Name()) != request.tables.end();
  }
  return request.include_system || (tabledef.Attributes() & dao::kSystemObject) == 0;
}

std::vector<DumpRelationship> ReadRelationships(dao::Database& database, const std::set<std::string>& skip) {
  std::vector<DumpRelationship> out;
  for (const dao::Relation& relation : database.Relations()) {
    // A relationship is left out if either of its ends is in `skip`.
    if (skip.count(relation.Table()) != 0 || skip.count(relation.ForeignTable()) != 0) continue;
    // The object model puts the referenced table in Table() and the referencing one in
    // ForeignTable(); the dump names them the other way round. If Orders refers to Customers,
    // `table` is Orders and `referencedTable` is Customers.
    DumpRelationship r{relation.Name(), relation.ForeignTable(), relation.Table(), {}, {}, relation.Attributes()};
    for (const dao::Field& field : relation.Fields()) {
      // Both lists grow together, so entry k of one refers to entry k of the other.
      r.columns.push_back(field.ForeignName());
      r.referencedColumns.push_back(field.Name());
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

// Dispatches on the type the value holds. Booleans and integers become bare JSON; floats,
// currency, decimals, dates, GUIDs and binary data become strings, which keeps their canonical
// digits from being reread as numbers. `hash_over` affects binary data only.
std::string Cell(const jet::Value& value, std::optional<size_t> hash_over) {
  struct Visitor {
    std::optional<size_t> hash_over;
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    // to_string takes the byte as an int, so 65 prints as 65 and not as the letter A.
    std::string operator()(uint8_t v) const { return std::to_string(v); }
    std::string operator()(int16_t v) const { return std::to_string(v); }
    std::string operator()(int32_t v) const { return std::to_string(v); }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(jet::Currency v) const { return JsonString(CanonCurrency(v.scaled)); }
    std::string operator()(float v) const { return JsonString(CanonSingle(v)); }
    std::string operator()(double v) const { return JsonString(CanonDouble(v)); }
    std::string operator()(jet::DateTime v) const { return JsonString(CanonDate(v.days)); }
    std::string operator()(jet::DateTimeExtended v) const {
      return JsonString(CanonDateTimeExtended(v.days, v.seconds, v.ticks));
    }
    std::string operator()(const jet::Bytes& v) const { return JsonString(CanonBinary(v, hash_over)); }
    std::string operator()(const std::string& v) const { return JsonString(v); }
    std::string operator()(const jet::Guid& v) const { return JsonString(CanonGuid(v.bytes)); }
    std::string operator()(const jet::Decimal& v) const {
      // CanonDecimal takes an array of exactly four words with the most significant first, so
      // their order must be kept.
      const uint32_t magnitude[4] = {v.magnitude[0], v.magnitude[1], v.magnitude[2], v.magnitude[3]};
      return JsonString(CanonDecimal(v.negative, magnitude, v.scale));
    }
  };
  return std::visit(Visitor{hash_over}, value.payload());
}

// Reads the attachments through the recordset behind the field and writes one object for each,
// with the keys in alphabetical order. A field without attachments gives "[]".
std::string AttachmentsCell(const dao::Field& field, std::optional<size_t> hash_over) {
  std::vector<std::string> items;
  dao::Recordset files = field.ComplexValue();
  for (; !files.Eof(); files.MoveNext()) {
    const dao::Collection<dao::Field>& fields = files.Fields();
    const jet::Value url = fields["FileURL"].Value();
    const jet::Value stamp = fields["FileTimeStamp"].Value();
    const jet::Value flags = fields["FileFlags"].Value();
    std::string item = "{\"data\": " + Cell(fields["FileData"].Value(), hash_over);
    // Null and zero flags both drop the key. Zero is built with the type of the stored value so
    // that the two can be compared. Data, name and type are written in any case, as null if need
    // be.
    if (!flags.IsNull() && flags != jet::Value(flags.type(), int32_t{0})) item += ", \"flags\": " + Cell(flags, {});
    item += ", \"name\": " + Cell(fields["FileName"].Value(), {});
    if (!stamp.IsNull()) item += ", \"timestamp\": " + Cell(stamp, {});
    item += ", \"type\": " + Cell(fields["FileType"].Value(), {});
    if (!url.IsNull() && url != jet::Value(url.type(), std::string())) item += ", \"url\": " + Cell(url, {});
    items.push_back(item + "}");
  }
  std::string out = "[";
  for (size_t k = 0; k < items.size(); ++k) out += (k == 0 ? "" : ", ") + items[k];
  return out + "]";
}

Dump BuildDump(dao::Database& database, const DumpRequest& request) {
  Dump dump;
  std::set<std::string> system_tables;
  std::set<std::string> found;
  for (const dao::TableDef& tabledef : database.TableDefs()) {
    // Collected even for tables the request names. Such a table is dumped, but relationships that
    // touch it are still left out unless include_system is set.
    if ((tabledef.Attributes() & dao::kSystemObject) != 0 && !request.include_system) {
      system_tables.insert(tabledef.Name());
    }
    if (!Selected(tabledef, request)) continue;
    // Noted before reading, so a table that exists but fails gets its own error and not "not
    // found" as well.
    found.insert(tabledef.Name());
    std::optional<Failure> failure =
        Suppressed([&] { dump.tables[tabledef.Name()] = ReadTable(database, tabledef, request, dump.errors); });
    if (failure) {
      // Leaves no entry for a table that was not read to its end. Errors already recorded for its
      // single rows stay in the list.
      dump.tables.erase(tabledef.Name());
      dump.errors.push_back(TableError(tabledef.Name(), failure->Text()));
    }
  }
  for (const std::string& name : request.tables) {
    if (found.count(name) == 0) dump.errors.push_back("table " + JsonString(name) + " not found");
  }
  // If this fails, `relationships` stays unset and is printed as null, which differs from the
  // empty list of a database that has none.
  std::optional<Failure> failure = Suppressed([&] { dump.relationships = ReadRelationships(database, system_tables); });
  if (failure) dump.errors.push_back("relationships: " + failure->Text());
  // Format, reader and options are not set here and still have their defaults.
  return dump;
}

}  // namespace tabfix::jetdump
