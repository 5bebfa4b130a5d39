// A new ACE file held against a file Access made in the same format: both
// are read with our reader and reduced to lines, one per fact of their system
// objects (header fields, catalog rows, ACEs, properties, table definitions,
// the rows of Access's own tables). A line that only one of the two files has
// must be one of the differences named for that format.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/property_blob.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/writer/database_writer.h"
#include "dbengine/writer/tests/written_file_check.h"

namespace tabfix::jet {
namespace {

using testing::ReadStoredTable;
using testing::StoredTable;
using testing::TempFolder;

std::string Hex(std::span<const uint8_t> bytes) {
  std::string text;
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    text += digits;
  }
  return text;
}

std::string Hex32(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Random GUIDs in the names of the hidden table and of the complex column's index.
std::string Normalized(const std::string& name) {
  static const std::regex guid("[0-9A-F]{32}");
  return std::regex_replace(name, guid, "#");
}

std::string Shown(const Value& value) {
  if (value.IsNull()) return "-";
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return Hex(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_integral_v<T>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, DateTime>) {
          return "date";
        } else {
          return "?";
        }
      },
      value.payload());
}

// One table's rows by column name.
struct NamedRows {
  std::vector<std::map<std::string, Value>> rows;
  const Value& At(size_t row, const std::string& column) const { return rows[row].at(column); }
};

NamedRows ReadNamed(DatabaseFile& db, uint32_t tdef_page) {
  StoredTable table = ReadStoredTable(db, tdef_page);
  NamedRows named;
  for (const std::vector<Value>& row : table.rows) {
    std::map<std::string, Value> values;
    for (size_t k = 0; k < row.size(); ++k) values.emplace(table.definition.columns[k].name, row[k]);
    named.rows.push_back(std::move(values));
  }
  return named;
}

bool IsSystemObject(int16_t type, uint32_t flags, const std::string& name) {
  if (type == 1) return (flags & 0x80000002) != 0 || name.starts_with("MSys");
  if (type == 8) return name.starts_with("MSys");
  return type == 2 || type == 3 || type == -32757;
}

class Digest {
 public:
  // `as_general`: a file whose text sorts in General legacy is described as
  // if it sorted in General, its column entries carrying version 1 where a
  // General file of Access has it: in every column of the engine's tables,
  // in the text and memo columns of the others.
  explicit Digest(const std::string& path, bool as_general = false)
      : db_(DatabaseFile::Open(path, "")), as_general_(as_general) {
    const DatabaseHeader& header = db_->header();
    Add("header version=" + std::to_string(header.ace_version));
    Add("header sort order=" + std::to_string(header.sort_order) + "/" + std::to_string(header.sort_version));
    Add("header code page=" + std::to_string(header.code_page));
    Add("header database key=" + Hex32(header.database_key));
    Result<Page> page0 = db_->pages().Read(0);
    Add("header byte 0x15=" + std::to_string(page0->view().U8(0x15)));
    ReadObjects();
    for (const auto& [id, object] : objects_) {
      if (!object.included) continue;
      DescribeObject(id, object);
      if (object.type == 1) DescribeTable(object);
    }
    DescribeAces();
    DescribeRows();
  }

  const std::set<std::string>& lines() const { return lines_; }

 private:
  struct Object {
    std::string name;
    int32_t parent = 0;
    int16_t type = 0;
    uint32_t flags = 0;
    Bytes owner;
    bool owned = false;
    Bytes properties;
    bool included = false;
  };

  void Add(std::string line) { lines_.insert(std::move(line)); }

  void ReadObjects() {
    NamedRows rows = ReadNamed(*db_, 2);
    for (size_t r = 0; r < rows.rows.size(); ++r) {
      Object object;
      const auto id = rows.At(r, "Id").As<int32_t>();
      object.name = rows.At(r, "Name").As<std::string>();
      object.parent = rows.At(r, "ParentId").As<int32_t>();
      object.type = rows.At(r, "Type").As<int16_t>();
      object.flags = static_cast<uint32_t>(rows.At(r, "Flags").As<int32_t>());
      object.owned = !rows.At(r, "Owner").IsNull();
      if (object.owned) object.owner = rows.At(r, "Owner").As<Bytes>();
      if (!rows.At(r, "LvProp").IsNull()) object.properties = rows.At(r, "LvProp").As<Bytes>();
      object.included = IsSystemObject(object.type, object.flags, object.name);
      objects_[id] = std::move(object);
    }
    admin_ = objects_.at(0x10000000).owner;
    engine_ = objects_.at(0x0F000001).owner;
  }

  std::string NameOf(int32_t id) const {
    auto it = objects_.find(id);
    if (it != objects_.end()) return Normalized(it->second.name);
    return id == 0x0F000000 ? "(Wurzel)" : "(unbekannt)";
  }

  // The SIDs by their role: the Admin user owns MSysDb, the engine's objects
  // have their own owner, Users and the SID that holds 0xF00FE on Tables
  // follow from Admin's; Access adds its workgroup's long Admins SID.
  std::string Role(const Bytes& sid) const {
    if (sid == admin_) return "Admin";
    if (sid == engine_) return "Jet";
    if (sid.size() > 2) return "Gruppe";
    if (sid.size() == 2 && admin_.size() == 2) {
      const int relation = (sid[0] ^ admin_[0]) << 8 | (sid[1] ^ admin_[1]);
      if (relation == 0x0100) return "Users";
      if (relation == 0x0105) return "Ersteller";
    }
    return "SID " + Hex(sid);
  }

  void DescribeObject(int32_t id, const Object& object) {
    const std::string name = Normalized(object.name);
    Add("object " + name + " type=" + std::to_string(object.type) + " parent=" + NameOf(object.parent) +
        " flags=" + Hex32(object.flags) + " owner=" + (object.owned ? Role(object.owner) : "-"));
    PropertyBlob blob = DecodePropertyBlob(object.properties, TextEncoding::Jet4());
    auto describe = [&](const std::string& where, const std::vector<StoredProperty>& properties) {
      for (const StoredProperty& property : properties)
        Add("property " + where + " " + property.name + " ddl=" + std::to_string(property.ddl) +
            " type=" + std::to_string(property.type) + " value=" + Hex(property.value));
    };
    describe(name, blob.object);
    for (const PropertyBlock& block : blob.columns) describe(name + "." + block.column, block.properties);
    (void)id;
  }

  void DescribeTable(const Object& object) {
    const std::string name = Normalized(object.name);
    const uint32_t page = static_cast<uint32_t>(std::find_if(objects_.begin(), objects_.end(), [&](const auto& entry) {
                                                  return &entry.second == &object;
                                                })->first) & 0x00FFFFFF;
    StoredTable table = ReadStoredTable(*db_, page);
    const TableDefinition& def = table.definition;
    // The engine's tables are numbered alike in every file; Access's own
    // and the hidden attachment tables are not.
    const bool numbered = (object.flags & 0x80000000) != 0 && (object.flags & 0x00080000) == 0;
    Add("tdef " + name + " type=" + std::string(1, static_cast<char>(def.table_type)) +
        " real indexes=" + std::to_string(def.real_indexes.size()));
    std::map<uint16_t, std::string> column_names;
    for (const Column& column : def.columns) {
      column_names[column.number] = Normalized(column.name);
      std::string line = "column " + name + "." + Normalized(column.name) + " type=" + Hex32(column.type) +
                         " flags=" + Hex32(column.flags) + " extra=" + Hex32(column.extra_flags) +
                         " length=" + std::to_string(column.length);
      if (column.type == kJetDecimal) {
        line += " precision=" + std::to_string(column.precision) + " scale=" + std::to_string(column.scale);
      } else if (column.type == kJetComplex) {
        line += " complex id=" + std::to_string(column.complex_id);
      } else {
        const bool text = column.type == kJetText || column.type == kJetMemo;
        const bool general = as_general_ && (text || numbered);
        line += " collation=" + std::to_string(column.collation) + "/" +
                std::to_string(general ? uint8_t{1} : column.collation_version);
      }
      if (numbered) {
        line += " number=" + std::to_string(column.number);
        if (column.IsFixedLength()) line += " offset=" + std::to_string(column.fixed_offset);
      }
      Add(line);
    }
    for (const LogicalIndex& logical : def.logical_indexes) {
      const RealIndex& real = def.real_indexes.at(logical.real_index);
      std::string columns;
      for (const IndexColumn& column : real.columns)
        columns += column_names[column.column_number] + (column.ascending ? "+" : "-") + " ";
      std::string line = "index " + name + "." + Normalized(logical.name) + " kind=" + std::to_string(logical.kind) +
                         " columns=" + columns + "flags=" + Hex32(real.flags);
      if (logical.IsForeignKey())
        line += " side=" + std::to_string(logical.foreign_key_side) + " other=" + NameOf(static_cast<int32_t>(logical.foreign_table)) +
                " cascades=" + std::to_string(logical.cascade_update) + "/" + std::to_string(logical.cascade_delete);
      Add(line);
    }
    // The catalog's rows are described object by object, those of Access's
    // own tables row by row (DescribeRows).
    static const std::set<std::string> by_row{"MSysObjects", "MSysACEs", "MSysNavPaneGroupCategories",
                                              "MSysNavPaneGroups", "MSysNavPaneGroupToObjects", "MSysAccessStorage",
                                              "MSysComplexColumns", "MSysRelationships"};
    if (by_row.count(name) == 0) Add("rows " + name + " " + std::to_string(table.rows.size()));
  }

  void DescribeAces() {
    NamedRows aces = ReadNamed(*db_, 3);
    for (size_t r = 0; r < aces.rows.size(); ++r) {
      auto object = objects_.find(aces.At(r, "ObjectId").As<int32_t>());
      if (object == objects_.end() || !object->second.included) continue;
      Add("ace " + Normalized(object->second.name) + " " + Role(aces.At(r, "SID").As<Bytes>()) + " " +
          Hex32(static_cast<uint32_t>(aces.At(r, "ACM").As<int32_t>())) +
          (aces.At(r, "FInheritable").As<bool>() ? " vererbt" : ""));
    }
  }

  const Object* Table(const std::string& name) const {
    for (const auto& [id, object] : objects_)
      if (object.type == 1 && object.name == name) return &object;
    return nullptr;
  }

  NamedRows Rows(const std::string& name) {
    for (const auto& [id, object] : objects_)
      if (object.type == 1 && object.name == name) return ReadNamed(*db_, static_cast<uint32_t>(id) & 0x00FFFFFF);
    return {};
  }

  void DescribeRows() {
    auto row_line = [&](const std::string& table, const NamedRows& rows, size_t r,
                        const std::vector<std::string>& columns) {
      std::string line = "row " + table;
      for (const std::string& column : columns) line += " " + column + "=" + Shown(rows.At(r, column));
      Add(line);
    };
    NamedRows categories = Rows("MSysNavPaneGroupCategories");
    for (size_t r = 0; r < categories.rows.size(); ++r) {
      row_line("MSysNavPaneGroupCategories", categories, r, {"Id", "Name", "Type", "Position", "Flags"});
      row_line("MSysNavPaneGroupCategories (Ansicht)", categories, r, {"Id", "SelectedObjectID", "Filter"});
    }
    NamedRows groups = Rows("MSysNavPaneGroups");
    for (size_t r = 0; r < groups.rows.size(); ++r)
      row_line("MSysNavPaneGroups", groups, r,
               {"Id", "Name", "GroupCategoryID", "ObjectID", "Position", "Object Type Group", "Flags"});
    NamedRows links = Rows("MSysNavPaneGroupToObjects");
    for (size_t r = 0; r < links.rows.size(); ++r)
      row_line("MSysNavPaneGroupToObjects", links, r, {"Id", "ObjectID", "GroupID", "Name", "Position", "Icon", "Flags"});
    NamedRows storage = Rows("MSysAccessStorage");
    std::map<int32_t, size_t> by_id;
    for (size_t r = 0; r < storage.rows.size(); ++r) by_id[storage.At(r, "Id").As<int32_t>()] = r;
    for (size_t r = 0; r < storage.rows.size(); ++r) {
      std::string path;
      for (size_t at = r, steps = 0; steps < 16; ++steps) {
        path = Shown(storage.At(at, "Name")) + (path.empty() ? "" : "/" + path);
        const int32_t parent = storage.At(at, "ParentId").As<int32_t>();
        if (parent == storage.At(at, "Id").As<int32_t>() || by_id.count(parent) == 0) break;
        at = by_id[parent];
      }
      // Long streams by their length: std::regex recurses per character.
      const Value& data = storage.At(r, "Lv");
      const bool long_data = !data.IsNull() && data.As<Bytes>().size() > 64;
      Add("storage " + path + " type=" + Shown(storage.At(r, "Type")) + " lv=" +
          (long_data ? std::to_string(data.As<Bytes>().size()) + " bytes" : Shown(data)));
    }
    NamedRows complex = Rows("MSysComplexColumns");
    for (size_t r = 0; r < complex.rows.size(); ++r)
      Add("complex column " + Shown(complex.At(r, "ColumnName")) + " id=" + Shown(complex.At(r, "ComplexID")) +
          " template=" + NameOf(complex.At(r, "ComplexTypeObjectID").As<int32_t>()) +
          " flat=" + NameOf(complex.At(r, "FlatTableID").As<int32_t>()) +
          " table=" + NameOf(complex.At(r, "ConceptualTableID").As<int32_t>()));
    NamedRows relationships = Rows("MSysRelationships");
    for (size_t r = 0; r < relationships.rows.size(); ++r)
      row_line("MSysRelationships", relationships, r,
               {"szRelationship", "grbit", "ccolumn", "icolumn", "szObject", "szColumn", "szReferencedObject",
                "szReferencedColumn"});
  }

  std::unique_ptr<DatabaseFile> db_;
  bool as_general_;
  std::map<int32_t, Object> objects_;
  Bytes admin_, engine_;
  std::set<std::string> lines_;
};

// A difference a file of the format may have: lines only in our file
// ("<"), only in Access's (">"), matching `pattern`.
struct Allowed {
  const char* reason;
  char side;
  const char* pattern;
};

struct Reference {
  FileFormat format;
  const char* file;
  bool legacy;  // Access made the file with General legacy: Digest's as_general
  std::vector<Allowed> allowed;
};

// Differences every format has: what Access adds as soon as it has been
// used (the document's title and author, its options, the VBA project, the
// navigation pane's view and its entries for objects), and its workgroup's
// Admins SID, which has no derivation.
const std::vector<Allowed> kEveryFormat = {
    {"ACEs of the workgroup's Admins SID", '>', "^ace .* Gruppe "},
    {"tables Access makes on first use: the navigation pane's object list, the name map of the first table",
     '>', "^(object|ace|tdef|column|index|property|rows) (MSysNavPaneObjectIDs|MSysNameMap)[ .]"},
    {"Access's options", '>', "^property MSysDb "},
    {"title, author, company", '>', "^property (SummaryInfo|UserDefined) "},
    {"the navigation pane's selection and filter", '<', "^row MSysNavPaneGroupCategories \\(Ansicht\\) "},
    {"the navigation pane's selection and filter", '>', "^row MSysNavPaneGroupCategories \\(Ansicht\\) "},
    {"the navigation pane's entries for objects", '>', "^row MSysNavPaneGroupToObjects "},
    {"the navigation pane's groups of objects", '>', "^row MSysNavPaneGroups .* ObjectID=(?!0 )"},
    {"the VBA project, saved forms and reports", '>',
     "^storage MSysAccessStorage_ROOT/(VBA/AcessVBAData|VBA/VBAProject/.+|Forms/.+|Reports/.+) "},
};

// Access 2016 and later made their files in General legacy; ours sort in
// General. They also count the letters of the ".r" index names across the
// database, ours per table.
const std::vector<Allowed> kLaterGeneration = {
    {"sort order", '<', "^header sort order=1033/1$"},
    {"sort order", '>', "^header sort order=1033/0$"},
    {".r index names", '<', "^index MSysNavPaneGroups\\.\\.rB kind=2 columns=Id\\+ flags=0x89 side=1 "
                            "other=MSysNavPaneGroupToObjects cascades=1/1$"},
    {".r index names", '>', "^index MSysNavPaneGroups\\.\\.rD kind=2 columns=Id\\+ flags=0x89 side=1 "
                            "other=MSysNavPaneGroupToObjects cascades=1/1$"},
    {"the Office theme, a file Access keeps as resource; ours has none", '<', "^rows (MSysResources|f_#_Data) 0$"},
    {"the Office theme, a file Access keeps as resource; ours has none", '>', "^rows (MSysResources|f_#_Data) 1$"},
};

std::vector<Allowed> Joined(std::vector<Allowed> a, const std::vector<Allowed>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class AceNewFileMatchesAccess : public ::testing::TestWithParam<Reference> {};

TEST_P(AceNewFileMatchesAccess, InEverySystemObject) {
  const Reference& reference = GetParam();
  TempFolder folder;
  const std::string path = folder.File("neu.accdb");
  DatabaseWriter::Create(path, kGeneralLocale, reference.format);
  const Digest ours(path);
  const Digest access(jet::testing::CorpusFile(reference.file), reference.legacy);
  std::vector<Allowed> allowed = kEveryFormat;
  allowed.insert(allowed.end(), reference.allowed.begin(), reference.allowed.end());
  auto check = [&](const std::set<std::string>& mine, const std::set<std::string>& theirs, char side) {
    for (const std::string& line : mine) {
      if (theirs.count(line) != 0) continue;
      bool named = std::any_of(allowed.begin(), allowed.end(), [&](const Allowed& difference) {
        return difference.side == side && std::regex_search(line, std::regex(difference.pattern));
      });
      EXPECT_TRUE(named) << side << " " << line;
    }
  };
  check(ours.lines(), access.lines(), '<');
  check(access.lines(), ours.lines(), '>');
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, AceNewFileMatchesAccess,
    ::testing::Values(
        // Made by Access 2000 to 2003 and converted by Access 2007: its
        // storage keeps a relation of Access 2000, its queries and forms
        // are the sample's, and its two custom groups were named and moved
        // (three other files of Access 2007 and 2010 have them as ours).
        Reference{FileFormat::kAccess2007,
                  "accdb/asampledatabase_mdbtestdata.accdb",
                  false,
                  {{"Access 2000's relation in the storage", '>', "MSysAccessStorageSTGREL|MSysAccessStorage\\.\\.rE "},
                   {"Access 2000's relation in the storage", '<', "^rows MSysRelationships 0$"},
                   {"Access 2000's relation in the storage", '<', "^tdef MSysAccessStorage type=N real indexes=3$"},
                   {"Access 2000's relation in the storage", '>', "^tdef MSysAccessStorage type=N real indexes=4$"},
                   {"the sample's queries", '<', "^rows MSysQueries 0$"},
                   {"the sample's queries", '>', "^rows MSysQueries 41$"},
                   {"Access 2003's layout document", '>', "^(object|property) AccessLayout "},
                   {"the table of Access 2003's data access pages", '>', "^(object|ace|tdef|column|index|property|rows) MSysAccessXML[ .]"},
                   {"the sample's custom groups", '<', "^row MSysNavPaneGroups Id=[89] "},
                   {"the sample's custom groups", '>', "^row MSysNavPaneGroups Id=[89] "}}},
        Reference{FileFormat::kAccess2010,
                  "accdb-more/jackcess_test_v2010.accdb",
                  false,
                  {{"Access 2003's layout document", '>', "^(object|property) AccessLayout "}}},
        // Made by Access 365, whose ProjVer is that of Access 2019.
        Reference{FileFormat::kAccess2016, "accdb-more/mdbreader_bigint_v2016.accdb", true,
                  Joined(kLaterGeneration,
                         {{"ProjVer of Access 2016", '<', "^property MSysDb ProjVer ddl=0 type=3 value=8C000000$"},
                          {"the option to link Large Number, which this file lacks", '<',
                           "^property MSysDb Use BigInt for linking and importing data ddl=1 type=4 value=01000000$"}})},
        // Its SharePoint tables are left out of ours: their use is unknown.
        Reference{FileFormat::kAccess2019, "accdb-more/jackcess_extdatetest_v2019.accdb", true,
                  Joined(kLaterGeneration, {{"SharePoint tables", '>',
                                             "^(object|ace|tdef|column|index|property|rows) MSysWSDP[A-Za-z]+[ .]"}})}),
    [](const auto& info) { return "Version" + std::to_string(static_cast<int>(info.param.format)); });

}  // namespace
}  // namespace tabfix::jet
