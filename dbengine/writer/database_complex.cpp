// The complex fields of an ACE file's tables: their hidden tables, their
// rows in MSysComplexColumns and the rows that hold their values.
#include <algorithm>

#include "common/utf8.h"
#include "dbengine/longvalue/attachment_data.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/writer/ace_new_file.h"
#include "dbengine/writer/ace_system_tables.h"
#include "dbengine/writer/complex_fields.h"
#include "dbengine/writer/database_writer.h"
#include "dbengine/writer/system_tables.h"
#include "dbengine/writer/tdef_writer.h"

namespace tabfix::jet {
namespace {

namespace F = column_flags;

// A null, or a payload of another type, gives the fallback instead of throwing.
int32_t LongOr(const Value& value, int32_t otherwise) {
  return std::holds_alternative<int32_t>(value.payload()) ? value.As<int32_t>() : otherwise;
}

// Where the row's complex value id is: its first complex column.
std::optional<size_t> ComplexIdPosition(const TableDefinition& table) {
  // The first complex column stands for the whole row: AddRow and CollectComplexDeletes use its id
  // for all the row's complex fields.
  for (size_t k = 0; k < table.columns.size(); ++k)
    if (table.columns[k].type == kJetComplex) return k;
  return std::nullopt;
}

// Goes by type and flag, not by name, because the link column's name is built from the field's and
// may be cut.
std::optional<size_t> LinkPosition(const TableDefinition& flat) {
  for (size_t k = 0; k < flat.columns.size(); ++k)
    if (flat.columns[k].type == kJetLong && (flat.columns[k].extra_flags & F::kFlatTableLink) != 0) return k;
  return std::nullopt;
}

// A row of the hidden table: the link, its own id left to the table, and
// the value in its columns (for an attachment the file's name, extension
// and stored form).
std::vector<Value> FlatRow(const TableDefinition& flat, int32_t id, std::optional<int32_t> own_id, const Value* value,
                           const AttachmentFile* file, const MemoVersion* version) {
  std::vector<Value> row;
  // One value is pushed per column, so the row lines up with flat.columns. The link and own-id
  // columns are tested by flag before any value column is tested by name.
  for (const Column& column : flat.columns) {
    const DaoType type = DaoTypeOfJetType(column.type);
    if (column.type == kJetLong && (column.extra_flags & F::kFlatTableLink) != 0) {
      row.push_back(Value(DaoType::kLong, id));
    } else if (column.type == kJetLong && (column.extra_flags & F::kFlatTableValueId) != 0 && own_id) {
      row.push_back(Value(DaoType::kLong, *own_id));
    } else if (version != nullptr && column.type == kJetMemo) {
      // The text of a version is placed by column type, while the other value columns are
      // recognised by name.
      row.push_back(version->text);
    } else if (version != nullptr && column.name == kVersionModified) {
      row.push_back(version->modified);
    } else if (value != nullptr && column.name == "Value") {
      row.push_back(*value);
    } else if (file != nullptr && column.name == "FileName") {
      row.push_back(Value(DaoType::kText, file->name));
    } else if (file != nullptr && column.name == "FileType") {
      row.push_back(Value(DaoType::kText, AttachmentExtension(file->name)));
    } else if (file != nullptr && column.name == "FileData") {
      // The wrapper gets the same extension as FileType. A failed wrap throws here, before AddRow
      // has inserted anything for this entry.
      row.push_back(Value(DaoType::kLongBinary, WrapAttachmentData(AttachmentExtension(file->name), file->data).ValueOrThrow()));
    } else {
      // Also reached by the own-id column when the caller gave no id.
      row.push_back(Value::Null(type));
    }
  }
  return row;
}

// The entries a complex field of `kind` takes, as given, and what they are.
struct EntriesOfKind {
  size_t count;
  const char* takes;
};

// AddRow compares this count with the sum of the three lists to find entries of the wrong sort:
// two files and one value for an attachment field give 2 against 3, and the row is refused.
EntriesOfKind OwnEntries(ComplexKind kind, const ComplexFieldValues& field) {
  switch (kind) {
    case ComplexKind::kAttachment: return {field.files.size(), "nur Anlagen"};
    case ComplexKind::kMultiValue: return {field.values.size(), "nur Werte"};
    case ComplexKind::kVersionHistory: return {field.versions.size(), "nur Versionen ihres Memofeldes"};
  }
  return {0, ""};
}

}  // namespace

// Searches by id and returns the name as spelled in the catalog, not the folded key; an id no
// table has gives an empty name. The lookup in table_names_ needs both maps to hold the same keys,
// which AddHiddenTable and DropComplexFields keep up.
std::string DatabaseWriter::TableNameOf(int32_t id) const {
  for (const auto& [folded, entry] : tables_)
    if (entry.id == id) return table_names_.at(folded);
  return {};
}

// Reads the registry once per table and keeps the answer, an empty one included, until
// AddComplexFields or DropComplexFields erases it.
const std::vector<DatabaseWriter::ComplexLink>& DatabaseWriter::ComplexLinks(uint32_t tdef_page) {
  auto known = complex_links_.find(tdef_page);
  if (known != complex_links_.end()) return known->second;
  std::vector<ComplexLink>& links = complex_links_[tdef_page];
  if (features_.ace_version == 0 || tables_.count(FoldCase(ace_names::kComplexColumns)) == 0) return links;
  TableStore& registry = Table(ace_names::kComplexColumns);
  const TableDefinition& def = registry.definition();
  for (RowPointer at : registry.Rows()) {
    std::vector<Value> row = registry.Read(at);
    // A table's catalog id is the number of its TDEF page, as AddHiddenTable assigns it, so the
    // page can be compared with the id column.
    if (LongOr(ColumnValue(def, row, "ConceptualTableID"), 0) != static_cast<int32_t>(tdef_page)) continue;
    Value name = ColumnValue(def, row, "ColumnName");
    const std::string flat = TableNameOf(LongOr(ColumnValue(def, row, "FlatTableID"), 0));
    const std::string template_name = TableNameOf(LongOr(ColumnValue(def, row, "ComplexTypeObjectID"), 0));
    std::optional<ComplexKind> kind = ComplexKindOfTemplate(template_name);
    // An entry without a field name, or whose hidden table or template kind cannot be found, is
    // left out; AddRow then reports the field as not complex.
    if (name.IsNull() || flat.empty() || !kind) continue;
    links.push_back(ComplexLink{name.As<std::string>(), static_cast<uint32_t>(LongOr(ColumnValue(def, row, "ComplexID"), 0)),
                                flat, *kind, template_name});
  }
  return links;
}

// Gives each complex field of a new table its hidden table and its registry row. The table must
// exist already, because its id and its columns' complex ids go into the registry.
void DatabaseWriter::AddComplexFields(const TableSpec& spec, const TableDefinition& table, int32_t table_id) {
  for (const FieldSpec& field : spec.fields) {
    if (field.complex == ComplexField::kNone) continue;
    // The match is exact, case included, and the pointer is dereferenced below, so the spec's
    // field names must be those of the table's columns.
    const Column* column = nullptr;
    for (const Column& c : table.columns)
      if (c.name == field.name) column = &c;
    // A version history gets a new template of its own; the other kinds use one that must already
    // be in the file.
    const std::string template_name =
        field.complex == ComplexField::kVersionHistory ? AddVersionHistoryTemplate(field.history_of) : *ComplexTemplateName(field);
    std::vector<Column> template_columns = Table(template_name).definition().columns;
    // FlatTableDefinition takes the first column it is given for the unique index of a multi-value
    // field, so the order decides what that index covers.
    std::sort(template_columns.begin(), template_columns.end(), [](const Column& a, const Column& b) { return a.number < b.number; });
    const int32_t flat_id = AddHiddenTable(
        NewFlatTableName(field.name),
        FlatTableDefinition(template_columns, field.complex, spec.name, field.name, features_.sort_version),
        ace_object_flags::kAttachmentTable, true);
    // The values go in by position and ComplexLinks reads them back by name: ColumnName,
    // ComplexTypeObjectID, FlatTableID, ConceptualTableID, ComplexID.
    AddRow(ace_names::kComplexColumns,
           {Value(DaoType::kText, field.name), Value(DaoType::kLong, tables_.at(FoldCase(template_name)).id),
            Value(DaoType::kLong, flat_id), Value(DaoType::kLong, table_id),
            Value(DaoType::kLong, static_cast<int32_t>(column->complex_id))});
  }
  // A list cached earlier would lack the fields just added.
  complex_links_.erase(static_cast<uint32_t>(table_id));
}

// The random name keeps the templates of several histories apart, so DropComplexFields can delete
// one without touching another.
std::string DatabaseWriter::AddVersionHistoryTemplate(const std::string& memo) {
  const std::string name = kVersionHistoryTemplatePrefix + RandomHexName();
  // Owned and granted as a user table, unlike the shared templates.
  AddHiddenTable(name, VersionHistoryTemplate(features_.sort_version, memo), ace_object_flags::kComplexTemplate, false);
  return name;
}

// The store is created first because its TDEF page becomes the table's id, which the permission
// rows and the catalog row both need. The name maps follow, so that Table finds the new table at
// once.
int32_t DatabaseWriter::AddHiddenTable(const std::string& name, const TableDefinition& definition,
                                       uint32_t object_flags, bool inheritable) {
  std::unique_ptr<TableStore> store = TableStore::Create(*file_, *allocator_, definition);
  const uint32_t page = store->definition().tdef_page;
  stores_[page] = std::move(store);
  const auto id = static_cast<int32_t>(page);
  std::vector<AceRow> aces;
  for (const Bytes& sid : table_ace_sids_) aces.push_back(AceRow{id, sid, access_masks::kUserTable, inheritable});
  AddObject(CatalogObjectRow{id, catalog_ids::kTables, name, object_types::kTable, OleDateNow(), sids_.admin,
                             object_flags, {}},
            aces);
  tables_[FoldCase(name)] = CatalogEntry{id, page, true};
  table_names_[FoldCase(name)] = name;
  return id;
}

void DatabaseWriter::DropComplexFields(uint32_t tdef_page, int32_t table_id) {
  // Read before anything is dropped, since ComplexLinks resolves its names through the catalog
  // entries and registry rows removed below.
  const std::vector<ComplexLink> links = ComplexLinks(tdef_page);
  for (const ComplexLink& link : links) {
    // A version history's template is its own.
    for (const std::string& name : {link.flat_table, link.kind == ComplexKind::kVersionHistory ? link.template_table : std::string()}) {
      // For attachments and multi-values the second name is empty, which leaves the shared
      // template in place; a table that is already gone is passed over too.
      auto table = tables_.find(FoldCase(name));
      if (name.empty() || table == tables_.end()) continue;
      Store(table->second.tdef_page).Drop();
      stores_.erase(table->second.tdef_page);
      RemoveObject(table->second.id);
      // The iterator into tables_ supplies the key here, so its own entry is erased last.
      table_names_.erase(table->first);
      tables_.erase(table);
    }
  }
  if (!links.empty()) {
    TableStore& registry = Table(ace_names::kComplexColumns);
    // Goes by table id rather than by link, so registry rows that ComplexLinks left out are
    // deleted as well.
    for (RowPointer at : registry.Rows())
      if (LongOr(ColumnValue(registry.definition(), registry.Read(at), "ConceptualTableID"), 0) == table_id) registry.Delete(at);
  }
  complex_links_.erase(tdef_page);
  last_table_name_.clear();
}

// Adds the hidden-table rows that belong to rows about to be deleted. DeleteRows calls it after
// CollectDeletes, so rows reached through a cascade lose their values too.
void DatabaseWriter::CollectComplexDeletes(std::map<std::string, std::set<RowPointer>>& doomed) {
  // Gathered first and applied in a second loop, so that the walk over doomed does not meet the
  // hidden tables it adds itself.
  std::vector<std::pair<std::string, std::set<int32_t>>> values;  // flat table, ids
  for (const auto& [name, rows] : doomed) {
    TableStore& table = Table(name);
    const std::vector<ComplexLink>& links = ComplexLinks(table.definition().tdef_page);
    std::optional<size_t> position = ComplexIdPosition(table.definition());
    if (links.empty() || !position) continue;
    std::set<int32_t> ids;
    for (RowPointer row : rows) ids.insert(LongOr(table.Read(row)[*position], 0));
    for (const ComplexLink& link : links) values.emplace_back(link.flat_table, ids);
  }
  // One scan of a hidden table serves all the doomed parent rows, as their ids are looked up as a
  // set.
  for (const auto& [flat_name, ids] : values) {
    TableStore& flat = Table(flat_name);
    std::optional<size_t> link = LinkPosition(flat.definition());
    if (!link) continue;
    for (RowPointer row : flat.Rows())
      if (ids.count(LongOr(flat.Read(row)[*link], 0)) != 0) doomed[flat_name].insert(row);
  }
}

// Inserts the row and its complex values together or not at all. The row goes first because its
// insert yields the id the hidden rows link to; if a later insert throws a Failure, what was added
// is undone and the error passed on.
RowPointer DatabaseWriter::AddRow(const std::string& table, std::vector<Value> values,
                                  const std::vector<ComplexFieldValues>& complex, std::vector<Value>* refused) {
  if (complex.empty()) return AddRow(table, std::move(values), refused);
  TableStore* store = nullptr;
  // Stays empty until the values are in stored order; the outer handler tells by this which form
  // it has to hand back.
  std::vector<Value> stored;
  try {
    store = &Changeable(table);
    const std::vector<ComplexLink>& links = ComplexLinks(store->definition().tdef_page);
    std::vector<const ComplexLink*> targets;
    for (const ComplexFieldValues& field : complex) {
      auto link = std::find_if(links.begin(), links.end(), [&](const ComplexLink& l) { return EqualsIgnoreCase(l.column, field.field); });
      if (link == links.end())
        throw Failure(kJetItemNotFound, "Die Tabelle '" + table + "' hat kein komplexes Feld '" + field.field + "'.");
      // Fields, entry kinds and id counts are checked for the whole request before the first row
      // is written.
      const EntriesOfKind own = OwnEntries(link->kind, field);
      if (own.count != field.files.size() + field.values.size() + field.versions.size())
        throw Failure(kJetInvalidArgument, "Das Feld '" + field.field + "' nimmt " + own.takes + " auf.");
      // Ids are given for all entries or for none: three files take either three ids or an empty
      // list.
      if (!field.ids.empty() && field.ids.size() != own.count)
        throw Failure(kJetInvalidArgument, "Für das Feld '" + field.field + "' passen die Kennungen nicht zu den Werten.");
      targets.push_back(&*link);
    }
    const std::optional<size_t> position = ComplexIdPosition(store->definition());
    if (!position)
      throw Failure(kJetCorrupt, "MSysComplexColumns nennt Felder der Tabelle '" + table + "', die sie nicht hat.");
    stored = InStoredOrder(*store, values);
    CheckParents(table, stored);
    // Insert fills in the row's complex id in place, so the values as given are kept for handing
    // back on failure.
    std::vector<Value> given = stored;
    // UndoInsert needs the definition as it was before the insert.
    const TableDefinition before = store->definition();
    const RowPointer at = store->Insert(stored);
    const int32_t id = stored[*position].As<int32_t>();
    struct Added {
      TableStore* flat;
      RowPointer row;
      TableDefinition before;
    };
    std::vector<Added> added;
    try {
      for (size_t k = 0; k < complex.size(); ++k) {
        TableStore& flat = Table(targets[k]->flat_table);
        size_t n = 0;
        auto add = [&](const Value* value, const AttachmentFile* file, const MemoVersion* version) {
          std::optional<int32_t> own_id;
          // The check above lets just one of the three lists be filled, so n, which runs across
          // all of them, is the position within that list.
          if (!complex[k].ids.empty()) own_id = complex[k].ids[n];
          ++n;
          TableDefinition flat_before = flat.definition();
          RowPointer row = flat.Insert(FlatRow(flat.definition(), id, own_id, value, file, version));
          added.push_back(Added{&flat, row, std::move(flat_before)});
        };
        for (const Value& value : complex[k].values) add(&value, nullptr, nullptr);
        for (const AttachmentFile& file : complex[k].files) add(nullptr, &file, nullptr);
        for (const MemoVersion& version : complex[k].versions) add(nullptr, nullptr, &version);
      }
    } catch (const Failure&) {
      // Undone last first: several rows may have gone into one hidden table, and each saved
      // definition describes the state just before its own insert.
      for (auto row = added.rbegin(); row != added.rend(); ++row) row->flat->UndoInsert(row->row, row->before);
      store->UndoInsert(at, before);
      // Without this the caller would get back a row that already carries an id.
      stored = std::move(given);
      throw;
    }
    return at;
  } catch (const Failure&) {
    // A filled list implies that the store was found, so the pointer is set whenever it is
    // dereferenced here.
    if (refused) *refused = stored.empty() ? std::move(values) : InFieldOrder(*store, stored);
    throw;
  }
}

}  // namespace tabfix::jet
