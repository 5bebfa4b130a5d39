#include "dbengine/writer/database_writer.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "common/utf8.h"
#include "dbengine/catalog/property_value.h"
#include "dbengine/pages/database_header.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/office_crypt_page_source.h"
#include "dbengine/pages/text_encoding.h"
#include "dbengine/writer/ace_new_file.h"
#include "dbengine/writer/complex_fields.h"
#include "dbengine/writer/header_writer.h"
#include "dbengine/writer/property_blob_writer.h"
#include "dbengine/writer/system_tables.h"
#include "dbengine/writer/table_builder.h"
#include "dbengine/writer/text_writer.h"

namespace tabfix::jet {
namespace {

namespace ids = catalog_ids;
constexpr uint32_t kJetSystemFlag = 0x80000000;

// Spaces are dropped and case is ignored, so the general locale written with a space after each
// semicolon still passes. An empty or all-space string counts as general too.
bool LocaleIsGeneral(const std::string& locale) {
  std::string plain;
  for (char c : locale)
    if (c != ' ') plain.push_back(c);
  return plain.empty() || EqualsIgnoreCase(plain, kGeneralLocale);
}

// Yields one entry per element of table.columns, in that order. A column without a property block,
// or whose two properties are absent or not boolean, keeps the defaults of ColumnRules.
std::vector<ColumnRules> RulesFrom(const TableDefinition& table, const Bytes& properties) {
  PropertyBlob blob = DecodePropertyBlob(properties, TextEncoding::Jet4());
  std::vector<ColumnRules> rules(table.columns.size());
  for (size_t k = 0; k < table.columns.size(); ++k) {
    const PropertyBlock* block = blob.Column(table.columns[k].name);
    if (block == nullptr) continue;
    for (const StoredProperty& property : block->properties) {
      Value value = DecodePropertyValue(property, TextEncoding::Jet4());
      if (!std::holds_alternative<bool>(value.payload())) continue;
      if (EqualsIgnoreCase(property.name, "Required")) rules[k].required = value.As<bool>();
      if (EqualsIgnoreCase(property.name, "AllowZeroLength")) rules[k].allow_zero_length = value.As<bool>();
    }
  }
  return rules;
}

// The types a calculated column's ResultType may name for this writer.
bool StoredResultType(uint8_t type) {
  return (type >= kJetBoolean && type <= kJetMemo) || type == kJetGuid || type == kJetDecimal;
}

std::vector<uint8_t> ResultTypesFrom(const TableDefinition& table, const Bytes& properties) {
  PropertyBlob blob = DecodePropertyBlob(properties, TextEncoding::Jet4());
  std::vector<uint8_t> types(table.columns.size(), 0);
  for (size_t k = 0; k < table.columns.size(); ++k) {
    const PropertyBlock* block = table.columns[k].IsCalculated() ? blob.Column(table.columns[k].name) : nullptr;
    if (block == nullptr) continue;
    for (const StoredProperty& property : block->properties)
      if (EqualsIgnoreCase(property.name, "ResultType") && property.value.size() == 1 && StoredResultType(property.value[0]))
        types[k] = property.value[0];
  }
  return types;
}

std::vector<ColumnRules> RulesFrom(const TableDefinition& table, const TableSpec& spec) {
  std::vector<ColumnRules> rules;
  // column.number is the index into spec.fields, so the rules follow table.columns even where its
  // order differs from that of the spec.
  for (const Column& column : table.columns) rules.push_back({spec.fields[column.number].required, spec.fields[column.number].allow_zero_length});
  return rules;
}

}  // namespace

// file_ is declared before allocator_ and so is ready when the allocator takes a reference to it.
// Destruction runs the other way: the stores go first, then the allocator, then the file.
DatabaseWriter::DatabaseWriter(std::unique_ptr<WritablePageFile> file)
    : file_(std::move(file)), allocator_(std::make_unique<PageAllocator>(*file_)) {}

DatabaseWriter::~DatabaseWriter() = default;

std::unique_ptr<DatabaseWriter> DatabaseWriter::Create(const std::string& path, const std::string& locale,
                                                       const std::string& password, FileCalls& calls) {
  if (!LocaleIsGeneral(locale))
    throw Failure(kJetNotSupported, "Die Sortierfolge '" + locale + "' wird für neue Datenbanken nicht unterstützt.");
  if (Utf8ToUtf16(password).size() > header_constants::kMaxPasswordChars)
    throw Failure(kJetInvalidArgument, "Das Datenbankkennwort ist länger als 20 Zeichen.");
  double created = OleDateNow();
  auto writer = std::unique_ptr<DatabaseWriter>(new DatabaseWriter(WritablePageFile::Create(path, calls)));
  WritablePageFile& file = *writer->file_;
  file.Modify(file.Append()) = BuildHeaderPage(created, password);
  file.Append();  // page 1: the global map, written at commit
  while (file.PageCount() <= kRelationshipsPage) file.Append();
  for (SystemTablePage page : {kObjectsPage, kAcesPage, kQueriesPage, kRelationshipsPage})
    writer->stores_[page] = TableStore::Create(file, *writer->allocator_, SystemTableDefinition(page), page);
  writer->sids_ = DatabaseSids::ForNewFile(created);
  TableStore& objects = writer->System(kObjectsPage);
  for (const CatalogObjectRow& row : NewDatabaseObjects(created, writer->sids_))
    objects.Insert(ObjectRowValues(objects.definition(), row));
  TableStore& aces = writer->System(kAcesPage);
  for (const AceRow& row : NewDatabaseAces(writer->sids_)) aces.Insert(AceRowValues(aces.definition(), row));
  writer->Commit();
  writer->LoadCatalog();
  return writer;
}

std::unique_ptr<DatabaseWriter> DatabaseWriter::Create(const std::string& path, const std::string& locale,
                                                       FileFormat format, FileCalls& calls) {
  const bool general = static_cast<uint8_t>(format) >= ace_versions::kAccess2010;
  return Create(path, locale, format, general ? TextSort::kGeneral : TextSort::kGeneralLegacy, calls);
}

std::unique_ptr<DatabaseWriter> DatabaseWriter::Create(const std::string& path, const std::string& locale,
                                                       FileFormat format, TextSort sort, FileCalls& calls) {
  return Create(path, locale, format, sort, "", calls);
}

std::unique_ptr<DatabaseWriter> DatabaseWriter::Create(const std::string& path, const std::string& locale,
                                                       FileFormat format, TextSort sort, const std::string& password,
                                                       FileCalls& calls) {
  if (format == FileFormat::kJet4) return Create(path, locale, password, calls);
  if (!LocaleIsGeneral(locale))
    throw Failure(kJetNotSupported, "Die Sortierfolge '" + locale + "' wird für neue Datenbanken nicht unterstützt.");
  const auto version = static_cast<uint8_t>(format);
  if (sort == TextSort::kGeneral && version < ace_versions::kAccess2010)
    throw Failure(kJetNotSupported, "Die Sortierfolge Allgemein gibt es erst ab Access 2010.");
  const auto sort_version = static_cast<uint8_t>(sort);
  std::optional<NewOfficeEncryption> encryption;
  if (!password.empty()) encryption = NewAgileEncryption(password).ValueOrThrow();
  double created = OleDateNow();
  auto writer = std::unique_ptr<DatabaseWriter>(new DatabaseWriter(WritablePageFile::Create(path, calls)));
  writer->features_ = FileFeatures{version, sort_version};
  WritablePageFile& file = *writer->file_;
  if (encryption) {
    file.Modify(file.Append()) =
        BuildAceHeaderPage(created, version, sort_version, encryption->database_key, encryption->info);
    file.EncryptPages(encryption->database_key, std::move(encryption->cipher));
  } else {
    file.Modify(file.Append()) = BuildAceHeaderPage(created, version, sort_version);
  }
  file.Append();  // page 1: the global map, written at commit
  while (file.PageCount() <= kRelationshipsPage) file.Append();
  for (SystemTablePage page : {kObjectsPage, kAcesPage, kQueriesPage, kRelationshipsPage})
    writer->stores_[page] =
        TableStore::Create(file, *writer->allocator_, SystemTableDefinition(page, sort_version), page);
  writer->sids_ = AceSids(created);
  TableStore& objects = writer->System(kObjectsPage);
  for (CatalogObjectRow row : NewDatabaseObjects(created, writer->sids_)) {
    if (row.id == ids::kDatabaseObject) row.properties = EncodePropertyBlob(AceDatabaseProperties(version));
    objects.Insert(ObjectRowValues(objects.definition(), row));
  }
  TableStore& aces = writer->System(kAcesPage);
  for (const AceRow& row : AceDatabaseAces(writer->sids_)) aces.Insert(AceRowValues(aces.definition(), row));
  writer->LoadCatalog();
  writer->AddAceSystemObjects(created);
  writer->Commit();
  writer->LoadCatalog();
  return writer;
}

void DatabaseWriter::AddAceSystemObjects(double created) {
  const uint8_t version = features_.ace_version;
  NewAceTables made = AceSystemTables(version, features_.sort_version);
  std::map<std::string, int32_t> made_ids;
  for (AceSystemTable& table : made.tables) {
    std::unique_ptr<TableStore> store = TableStore::Create(*file_, *allocator_, std::move(table.table.definition));
    const uint32_t page = store->definition().tdef_page;
    stores_[page] = std::move(store);
    const auto id = static_cast<int32_t>(page);
    const AceRow aces[] = {{id, sids_.admin, table.admin_mask, table.inheritable},
                           {id, sids_.users, table.users_mask, table.inheritable}};
    AddObject(CatalogObjectRow{id, ids::kTables, table.table.name, object_types::kTable, created,
                               table.owned ? sids_.admin : Bytes{}, table.flags, EncodePropertyBlob(table.properties)},
              aces);
    tables_[FoldCase(table.table.name)] = CatalogEntry{id, page, (table.flags & kJetSystemFlag) != 0};
    table_names_[FoldCase(table.table.name)] = table.table.name;
    made_ids[table.table.name] = id;
  }
  AceObjects containers = AceContainers(version, created, sids_, NextSyntheticId());
  for (const CatalogObjectRow& row : containers.objects) {
    std::vector<AceRow> aces;
    for (const AceRow& ace : containers.aces)
      if (ace.object_id == row.id) aces.push_back(ace);
    AddObject(row, aces);
  }
  for (std::vector<Value>& row : GroupCategoryRows(version)) AddRow(ace_names::kGroupCategories, std::move(row));
  for (std::vector<Value>& row : GroupRows(version)) AddRow(ace_names::kGroups, std::move(row));
  for (std::vector<Value>& row : AccessStorageRows(created, header_constants::kCodePage, version))
    AddRow(ace_names::kAccessStorage, std::move(row));
  for (const AceComplexColumn& column : made.complex_columns) {
    AddRow(ace_names::kComplexColumns,
           {Value(DaoType::kText, column.column), Value(DaoType::kLong, made_ids.at(column.template_table)),
            Value(DaoType::kLong, made_ids.at(column.flat_table)), Value(DaoType::kLong, made_ids.at(column.table)),
            Value::Null(DaoType::kLong)});
  }
  // Access 2016 and later relate the navigation pane's tables, cascading
  // updates and deletes.
  if (!IsLaterGeneration(version)) return;
  constexpr int32_t kCascades = 0x1100;
  for (auto [parent, child, field] : {std::tuple{ace_names::kGroupCategories, ace_names::kGroups, "GroupCategoryID"},
                                      std::tuple{ace_names::kGroups, ace_names::kGroupToObjects, "GroupID"}})
    CreateRelationship({.name = std::string(parent) + child, .table = parent, .foreign_table = child,
                        .attributes = kCascades, .fields = {{"Id", field}}});
}

TableStore& DatabaseWriter::Changeable(const std::string& name) {
  TableStore& store = Table(name);
  if (features_.ace_version == 0) return store;
  for (const Column& column : store.definition().columns) {
    // A calculated column is written as a variable column of its ResultType.
    bool writable = !column.IsCalculated() || (column.result_type != 0 && !column.IsFixedLength());
    if (writable && column.type == kJetComplex) {
      const std::vector<ComplexLink>& links = ComplexLinks(store.definition().tdef_page);
      writable = std::any_of(links.begin(), links.end(), [&](const ComplexLink& link) {
        return link.complex_id == column.complex_id;
      });
    }
    if (!writable)
      throw Failure(kJetNotSupported, "Die Tabelle '" + name +
                                          "' hat berechnete Felder ohne bekannten Ergebnistyp oder komplexe Felder ohne ihre "
                                          "Werttabelle; solche Tabellen werden noch nicht geändert.");
  }
  return store;
}

std::unique_ptr<DatabaseWriter> DatabaseWriter::Open(const std::string& path, FileCalls& calls) {
  return Open(path, "", calls);
}

std::unique_ptr<DatabaseWriter> DatabaseWriter::Open(const std::string& path, const std::string& password,
                                                     FileCalls& calls) {
  auto file = WritablePageFile::Open(path, calls);
  Result<Page> header = file->Read(0);
  Result<DatabaseHeader> decoded = header ? DecodeDatabaseHeader(header->view().bytes()) : Result<DatabaseHeader>(header.error());
  if (file->PageCount() <= kRelationshipsPage || !decoded || decoded->version != JetVersion::kJet4)
    throw Failure(kJetUnrecognizedFormat, "'" + path + "' ist keine Jet-4-Datenbank und kann nicht geändert werden.");
  if (decoded->IsAce() && decoded->database_key != 0) {
    Result<std::unique_ptr<const OfficePageCipher>> cipher = OpenOfficePageCipher(header->view().bytes(), password);
    if (!cipher) throw Failure(cipher.error().number, "'" + path + "': " + cipher.error().text);
    file->EncryptPages(decoded->database_key, std::move(cipher).value());
  } else {
    file->EncodePages(decoded->database_key);
  }
  auto writer = std::unique_ptr<DatabaseWriter>(new DatabaseWriter(std::move(file)));
  if (decoded->IsAce()) writer->features_ = FileFeatures{decoded->ace_version, decoded->sort_version};
  writer->LoadCatalog();
  return writer;
}

// Loads a table on first use and keeps it, so later calls get the same TableStore with its
// unflushed changes. The reference survives other insertions into stores_, but ends when DropTable
// erases the entry.
TableStore& DatabaseWriter::Store(uint32_t tdef_page) {
  std::unique_ptr<TableStore>& store = stores_[tdef_page];
  if (!store) store = TableStore::Load(*file_, *allocator_, tdef_page);
  return *store;
}

void DatabaseWriter::LoadCatalog() {
  tables_.clear();
  complex_links_.clear();
  last_table_name_.clear();
  table_names_.clear();
  synthetic_ids_.clear();
  table_ace_sids_.clear();
  TableStore& objects = System(kObjectsPage);
  const TableDefinition& def = objects.definition();
  for (RowPointer at : objects.Rows()) {
    std::vector<Value> row = objects.Read(at);
    Value id = ColumnValue(def, row, "Id"), parent = ColumnValue(def, row, "ParentId");
    Value type = ColumnValue(def, row, "Type"), name = ColumnValue(def, row, "Name");
    if (id.IsNull() || type.IsNull() || name.IsNull()) continue;
    if (id.As<int32_t>() < 0) synthetic_ids_.push_back(id.As<int32_t>());
    if (id.As<int32_t>() == ids::kDatabaseObject) sids_.admin = ColumnValue(def, row, "Owner").As<Bytes>();
    if (type.As<int16_t>() != object_types::kTable || parent.IsNull() || parent.As<int32_t>() != ids::kTables) continue;
    Value properties = ColumnValue(def, row, "LvProp");
    uint32_t page = static_cast<uint32_t>(id.As<int32_t>()) & 0x00FFFFFF;
    Value flags = ColumnValue(def, row, "Flags");
    const bool engine = !flags.IsNull() && (static_cast<uint32_t>(flags.As<int32_t>()) & kJetSystemFlag) != 0;
    tables_[FoldCase(name.As<std::string>())] = CatalogEntry{id.As<int32_t>(), page, engine};
    table_names_[FoldCase(name.As<std::string>())] = name.As<std::string>();
    if (!properties.IsNull() && page > kRelationshipsPage) {
      Store(page).SetRules(RulesFrom(Store(page).definition(), properties.As<Bytes>()));
      Store(page).SetResultTypes(ResultTypesFrom(Store(page).definition(), properties.As<Bytes>()));
    }
  }
  TableStore& aces = System(kAcesPage);
  for (RowPointer at : aces.Rows()) {
    std::vector<Value> row = aces.Read(at);
    Value object = ColumnValue(aces.definition(), row, "ObjectId"), sid = ColumnValue(aces.definition(), row, "SID");
    if (object.IsNull() || object.As<int32_t>() != ids::kTables || sid.IsNull()) continue;
    // Access gives the tables of an ACE file no ACE for the SID that holds
    // 0xF00FE on Tables.
    Value mask = ColumnValue(aces.definition(), row, "ACM");
    if (features_.ace_version != 0 && !mask.IsNull() && mask.As<int32_t>() == access_masks::kRelationshipOwner) continue;
    table_ace_sids_.push_back(sid.As<Bytes>());
  }
  LoadRelationships();
}

std::vector<std::string> DatabaseWriter::TableNames() const {
  std::vector<std::string> names;
  for (const auto& [folded, name] : table_names_) names.push_back(name);
  // The map iterates by folded name, which need not be the order NameLess defines, hence the sort.
  std::sort(names.begin(), names.end(), NameLess);
  return names;
}

TableStore& DatabaseWriter::Table(const std::string& name) {
  // The shortcut compares the exact spelling; the same name in other case goes through the folded
  // map and then replaces the remembered one. An empty last_table_name_ means nothing is
  // remembered.
  if (!last_table_name_.empty() && name == last_table_name_) return Store(last_tdef_page_);
  auto it = tables_.find(FoldCase(name));
  if (it == tables_.end()) throw Failure(kJetItemNotFound, "Die Tabelle '" + name + "' gibt es nicht.");
  last_table_name_ = name;
  last_tdef_page_ = it->second.tdef_page;
  return Store(last_tdef_page_);
}

// Continues upwards from the greatest negative id: with -10 and -7 present the next is -6.
int32_t DatabaseWriter::NextSyntheticId() const {
  if (synthetic_ids_.empty()) return static_cast<int32_t>(ids::kFirstSynthetic);
  return *std::max_element(synthetic_ids_.begin(), synthetic_ids_.end()) + 1;
}

void DatabaseWriter::AddObject(const CatalogObjectRow& row, std::span<const AceRow> aces) {
  TableStore& objects = System(kObjectsPage);
  objects.Insert(ObjectRowValues(objects.definition(), row));
  TableStore& ace_table = System(kAcesPage);
  for (const AceRow& ace : aces) ace_table.Insert(AceRowValues(ace_table.definition(), ace));
  // Recorded at once, so the next NextSyntheticId call does not hand out the same id again.
  if (row.id < 0) synthetic_ids_.push_back(row.id);
}

void DatabaseWriter::RemoveObject(int32_t id) {
  // Scans both system tables in full and deletes every match, because one object can have several
  // ACE rows.
  for (uint32_t page : {uint32_t{kObjectsPage}, uint32_t{kAcesPage}}) {
    TableStore& table = System(page);
    const char* column = page == kObjectsPage ? "Id" : "ObjectId";
    for (RowPointer at : table.Rows()) {
      Value value = ColumnValue(table.definition(), table.Read(at), column);
      if (!value.IsNull() && value.As<int32_t>() == id) table.Delete(at);
    }
  }
}

void DatabaseWriter::CreateTable(const TableSpec& spec) {
  if (tables_.count(FoldCase(spec.name)) != 0)
    throw Failure(kJetTableExists, "Die Tabelle '" + spec.name + "' gibt es schon.");
  BuiltTable built = BuildTable(spec, features_).ValueOrThrow();
  // Complex fields: the registry and their templates must be there; their
  // ComplexIDs follow the registry's counter in field order.
  uint32_t complex_id = 0;
  for (const FieldSpec& field : spec.fields) {
    if (field.complex == ComplexField::kNone) continue;
    TableStore& registry = Table(ace_names::kComplexColumns);
    if (field.complex != ComplexField::kVersionHistory) Table(*ComplexTemplateName(field));
    if (complex_id == 0) complex_id = registry.definition().last_autonumber;
    for (Column& column : built.definition.columns)
      if (column.name == field.name) column.complex_id = ++complex_id;
  }
  std::vector<ColumnRules> rules = RulesFrom(built.definition, spec);
  std::unique_ptr<TableStore> store = TableStore::Create(*file_, *allocator_, std::move(built.definition));
  uint32_t page = store->definition().tdef_page;
  store->SetRules(std::move(rules));
  stores_[page] = std::move(store);
  auto id = static_cast<int32_t>(page);
  std::vector<AceRow> aces;
  for (const Bytes& sid : table_ace_sids_) aces.push_back(AceRow{id, sid, access_masks::kUserTable, false});
  const uint32_t flags = complex_id != 0 ? ace_object_flags::kHasComplexColumn : 0;
  AddObject(CatalogObjectRow{id, ids::kTables, spec.name, object_types::kTable, OleDateNow(), sids_.admin, flags,
                             EncodePropertyBlob(built.properties)},
            aces);
  tables_[FoldCase(spec.name)] = CatalogEntry{id, page};
  table_names_[FoldCase(spec.name)] = spec.name;
  if (complex_id != 0) AddComplexFields(spec, Store(page).definition(), id);
}

void DatabaseWriter::DropTable(const std::string& name) {
  auto it = tables_.find(FoldCase(name));
  if (it == tables_.end()) throw Failure(kJetItemNotFound, "Die Tabelle '" + name + "' gibt es nicht.");
  for (const Relationship& relationship : relationships_)
    if (EqualsIgnoreCase(relationship.spec.table, name) || EqualsIgnoreCase(relationship.spec.foreign_table, name))
      throw Failure(kJetPartOfRelationship, "Die Tabelle '" + name + "' ist Teil der Beziehung '" + relationship.spec.name + "'.");
  Changeable(name);
  CatalogEntry entry = it->second;
  // An ACE file's engine tables (the complex-column registry, its templates
  // and hidden tables) go only with what uses them.
  if (entry.tdef_page <= kRelationshipsPage || (features_.ace_version != 0 && entry.engine_table))
    throw Failure(kJetPartOfRelationship, "Die Systemtabelle '" + name + "' kann nicht gelöscht werden.");
  DropComplexFields(entry.tdef_page, entry.id);
  Store(entry.tdef_page).Drop();
  stores_.erase(entry.tdef_page);
  RemoveObject(entry.id);
  tables_.erase(it);
  table_names_.erase(FoldCase(name));
  last_table_name_.clear();
}

// Entry k of FieldOrder is the stored position of field k. With order {2, 0, 1}, values {a, b, c}
// become {b, c, a}. A wrong count throws before anything is moved, so the caller's values stay
// whole.
std::vector<Value> DatabaseWriter::InStoredOrder(TableStore& table, std::vector<Value>& values) const {
  const TableDefinition& def = table.definition();
  if (values.size() != def.columns.size())
    throw Failure(kJetInvalidArgument, "Es wurden " + std::to_string(values.size()) + " statt " +
                                           std::to_string(def.columns.size()) + " Werte übergeben.");
  const std::vector<size_t>& order = table.FieldOrder();
  // A sorted order means both orders agree, so the vector is handed on without reshuffling.
  if (std::ranges::is_sorted(order)) return std::move(values);
  std::vector<Value> stored(values.size(), Value::Null(DaoType::kText));
  for (size_t k = 0; k < order.size(); ++k) stored[order[k]] = std::move(values[k]);
  return stored;
}

// Undoes InStoredOrder: with order {2, 0, 1}, stored {b, c, a} gives {a, b, c} again. It copies,
// so stored stays intact.
std::vector<Value> DatabaseWriter::InFieldOrder(TableStore& table, const std::vector<Value>& stored) const {
  std::vector<Value> values;
  for (size_t k : table.FieldOrder()) values.push_back(stored[k]);
  return values;
}

RowPointer DatabaseWriter::AddRow(const std::string& table, std::vector<Value> values, std::vector<Value>* refused) {
  TableStore* store = nullptr;
  std::vector<Value> stored;
  try {
    store = &Changeable(table);
    stored = InStoredOrder(*store, values);
    CheckParents(table, stored);
    return store->Insert(stored);
  } catch (const Failure&) {
    if (refused) *refused = stored.empty() ? std::move(values) : InFieldOrder(*store, stored);
    throw;
  }
}

// The order matters: stores put their changes into the page file, the allocator then records its
// page map, and only the last step writes the collected pages out.
void DatabaseWriter::Commit() {
  for (auto& [page, store] : stores_) store->Flush();
  allocator_->Store();
  file_->Flush();
}

}  // namespace tabfix::jet
