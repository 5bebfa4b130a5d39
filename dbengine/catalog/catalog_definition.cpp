/*
 * Supplies the definition by which the catalog's rows are decoded, and always returns one. The
 * definition stored on page 2 is used if it can be read and holds the columns the caller needs
 * with the expected types. Otherwise the layout is built from a constant table and the file
 * header, and the reason is returned beside it as damage.
 */
#include "dbengine/catalog/catalog_definition.h"

#include "common/utf8.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/tabledef/tdef_reader.h"
#include "dbengine/tabledef/type_sizes.h"

namespace tabfix::jet {
namespace {

struct KnownColumn {
  const char* name;
  uint8_t type;
  bool fixed;
  uint16_t place;  // fixed offset or variable slot
};

// The order matters: a column's number is its position here. Fixed offsets follow from the sizes
// before them: Type at 8 takes 2 bytes, so DateCreate starts at 10, and two 8-byte dates later
// Flags starts at 26.
constexpr KnownColumn kKnownColumns[] = {
    {"Id", kJetLong, true, 0},           {"ParentId", kJetLong, true, 4},    {"Name", kJetText, false, 0},
    {"Type", kJetInteger, true, 8},      {"DateCreate", kJetDateTime, true, 10}, {"DateUpdate", kJetDateTime, true, 18},
    {"Owner", kJetBinary, false, 1},     {"Flags", kJetLong, true, 26},      {"Database", kJetMemo, false, 2},
    {"Connect", kJetMemo, false, 3},     {"ForeignName", kJetText, false, 4}, {"RmtInfoShort", kJetBinary, false, 5},
    {"RmtInfoLong", kJetOle, false, 6},  {"Lv", kJetOle, false, 7},          {"LvProp", kJetOle, false, 8},
    {"LvModule", kJetOle, false, 9},     {"LvExtra", kJetOle, false, 10},
};

// Flags Jet gives the catalog's columns: its system flag, updatable, fixed
// length where fixed; the owner's SID also 0x20.
constexpr uint8_t kVariableColumnFlags = 0x12;
constexpr uint8_t kOwnerFlags = 0x32;

uint16_t LengthOf(const KnownColumn& known, JetVersion version) {
  // Lengths are in bytes: 255 characters of text take 510 in Jet 4, which stores two bytes for
  // each UTF-16 unit. Memo and OLE columns carry 0.
  switch (known.type) {
    case kJetText:
    case kJetBinary: return version == JetVersion::kJet4 ? 510 : 255;
    case kJetMemo:
    case kJetOle: return 0;
    default: return static_cast<uint16_t>(FixedTypeSize(known.type));
  }
}

// Checks name and type, as a column with the right name but another type would have its bytes
// decoded wrongly. A needed name that kKnownColumns lacks counts as missing.
bool HasNeeded(const TableDefinition& table, std::span<const std::string_view> needed) {
  for (std::string_view name : needed) {
    const KnownColumn* known = nullptr;
    for (const KnownColumn& column : kKnownColumns)
      if (EqualsIgnoreCase(column.name, name)) known = &column;
    bool found = false;
    for (const Column& column : table.columns)
      found = found || (EqualsIgnoreCase(column.name, name) && known != nullptr && column.type == known->type);
    if (!found) return false;
  }
  return true;
}

}  // namespace

TableDefinition KnownCatalogLayout(const DatabaseHeader& header) {
  TableDefinition table;
  table.tdef_page = kCatalogTdefPage;
  table.version = header.version;
  table.table_type = kSystemTableType;
  uint16_t number = 0;
  for (const KnownColumn& known : kKnownColumns) {
    Column column;
    column.name = known.name;
    column.type = known.type;
    column.number = number++;
    column.length = LengthOf(known, header.version);
    // RmtInfoShort is binary too, so the slot is what singles out Owner.
    column.flags = known.fixed ? kVariableColumnFlags | column_flags::kFixedLength
                               : known.type == kJetBinary && known.place == 1 ? kOwnerFlags : kVariableColumnFlags;
    (known.fixed ? column.fixed_offset : column.var_index) = known.place;
    column.collation = header.sort_order;
    column.collation_version = header.sort_version;
    if (header.version == JetVersion::kJet3) column.code_page = header.code_page;
    // The slots rise through the table, so the last variable column, LvExtra in slot 10, leaves
    // the count at 11.
    if (!known.fixed) table.variable_columns = static_cast<uint16_t>(known.place + 1);
    table.columns.push_back(std::move(column));
  }
  table.max_columns = number;
  return table;
}

CatalogDefinition ReadCatalogDefinition(DatabaseFile& file, std::span<const std::string_view> needed) {
  Result<TableDefinition> read = ReadTableDefinition(file.pages(), kCatalogTdefPage, file.version(), file.text());
  if (read && HasNeeded(*read, needed)) return CatalogDefinition{std::move(read).value(), std::nullopt};
  // There are two ways to get here: the definition was read but lacks a needed column, or it could
  // not be read, in which case its own error text is passed on.
  const std::string why = read ? "Tabellendefinition auf Seite 2: ihr fehlen Spalten, nach denen der Katalog gelesen wird."
                                : read.error().text;
  return CatalogDefinition{KnownCatalogLayout(file.header()),
                           Corrupt(why + " Gelesen mit dem festen Aufbau, den Jet jedem Katalog gibt.")};
}

}  // namespace tabfix::jet
