/*
 * Translates the object model's table definitions, relations and pending rows into the specs and
 * value lists the writer takes, and passes deletions, commits and syncs straight on. StoreTable
 * builds the whole TableSpec before it calls the writer, so a description refused here changes
 * nothing in the file. CreateWriter turns option bits into a file format and a text sort. AddRow
 * adds the table and the row's values to the text of a failure. No state is kept here: what is
 * pending until Commit lies in the DatabaseWriter passed in.
 */
#include "dbengine/model/database_changes.h"

#include <optional>

#include "common/failure.h"
#include "common/utf8.h"
#include "dbengine/model/database.h"
#include "dbengine/model/row_text.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/writer/database_writer.h"
#include "dbengine/writer/property_blob_writer.h"
#include "dbengine/writer/table_builder.h"

namespace tabfix::dao {
namespace {

using jet::DaoType;

bool HoldsText(DaoType type) { return type == DaoType::kText || type == DaoType::kBinary; }

std::vector<jet::StoredProperty> StoredProperties(const Collection<Property>& properties) {
  std::vector<jet::StoredProperty> stored;
  for (const Property& property : properties) stored.push_back(jet::MakeProperty(property.Name(), property.Value(), false));
  return stored;
}

// The field's appended properties. Required, AllowZeroLength and a set
// DefaultValue come from the field's own settings; UnicodeCompression is a
// flag of the column as well.
void AddFieldProperties(const FieldData& field, jet::FieldSpec& spec) {
  for (const Property& property : field.properties) {
    const std::string& name = property.Name();
    if (EqualsIgnoreCase(name, "UnicodeCompression")) {
      if (const auto* compress = std::get_if<bool>(&property.Value().payload())) spec.compress_unicode = *compress;
    } else if (!EqualsIgnoreCase(name, "DefaultValue") || field.default_value.empty()) {
      // A DefaultValue property is passed over when default_value is set, because FieldSpecOf has
      // already put an entry of that name into the spec; without the test it would be there twice.
      spec.properties.push_back(jet::MakeProperty(name, property.Value(), false));
    }
  }
}

jet::FieldSpec FieldSpecOf(const FieldData& field) {
  // Checked before the cast to uint16_t below, which would cut a larger size silently: 65536 would
  // become 0 and 65537 would become 1. The limit holds for every type, also for those whose size
  // is then replaced by 0.
  if (field.size < 0 || field.size > 0xFFFF) {
    throw Failure(jet::kJetInvalidArgument, "Feld '" + field.name + "': ungültige Größe " + std::to_string(field.size) + ".");
  }
  jet::FieldSpec spec;
  spec.name = field.name;
  spec.type = static_cast<DaoType>(field.type);
  spec.size = HoldsText(spec.type) ? static_cast<uint16_t>(field.size) : 0;
  spec.auto_increment = (field.attributes & kAutoIncrField) != 0;
  spec.fixed = HoldsText(spec.type) && (field.attributes & kFixedField) != 0;
  spec.hyperlink = (field.attributes & kHyperlinkField) != 0;
  spec.required = field.required;
  spec.allow_zero_length = field.allow_zero_length;
  spec.precision = field.precision;
  spec.scale = field.scale;
  if (field.complex_kind) {
    switch (*field.complex_kind) {
      case jet::ComplexKind::kAttachment: spec.complex = jet::ComplexField::kAttachment; break;
      case jet::ComplexKind::kMultiValue: spec.complex = jet::ComplexField::kMultiValue; break;
      case jet::ComplexKind::kVersionHistory:
        // SetComplex(kVersionHistory) sets the kind without a memo and ends here;
        // SetVersionHistory sets both.
        if (field.history_of.empty())
          throw Failure(jet::kJetNotSupported,
                        "Feld '" + field.name + "': ein Versionsverlauf lässt sich nur zu einem Memofeld anlegen.");
        spec.complex = jet::ComplexField::kVersionHistory;
        spec.history_of = field.history_of;
        break;
    }
  }
  spec.expression = field.expression;
  if (!field.default_value.empty()) {
    spec.properties.push_back(jet::MakeProperty("DefaultValue", jet::Value(DaoType::kText, field.default_value), true));
  }
  AddFieldProperties(field, spec);
  return spec;
}

// "+A;-B" or "A;B": the key columns, ascending unless marked "-".
std::vector<jet::IndexFieldSpec> IndexFieldsOf(const std::string& list) {
  std::vector<jet::IndexFieldSpec> fields;
  size_t start = 0;
  // The comparison is <= so that an empty last part is still looked at: "A;" has size 2, and the
  // second round starts at 2, finds an empty name and throws. An empty list throws the same way in
  // the first round. For "+A;-B" (size 5) the rounds start at 0 and 3, give A ascending and B
  // descending, and the next start, 6, ends the loop.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    bool ascending = true;
    if (!name.empty() && (name.front() == '+' || name.front() == '-')) {
      ascending = name.front() == '+';
      name.erase(0, 1);
    }
    if (name.empty()) throw Failure(jet::kJetItemNotFound, "Die Feldliste '" + list + "' des Index nennt kein Feld.");
    fields.push_back(jet::IndexFieldSpec{name, ascending});
    start = end + 1;
  }
  return fields;
}

jet::IndexSpec IndexSpecOf(const Index& index) {
  jet::IndexSpec spec;
  spec.name = index.Name();
  spec.fields = IndexFieldsOf(index.Fields());
  spec.primary = index.Primary();
  // A primary key is passed on as unique and required whatever the index's own two settings say.
  spec.unique = index.Unique() || index.Primary();
  spec.ignore_nulls = index.IgnoreNulls();
  spec.required = index.Required() || index.Primary();
  return spec;
}

jet::TableSpec TableSpecOf(const TableDef& table) {
  jet::TableSpec spec;
  spec.name = table.Name();
  for (const Field& field : table.Fields()) spec.fields.push_back(FieldSpecOf(field.Data()));
  for (const Index& index : table.Indexes()) spec.indexes.push_back(IndexSpecOf(index));
  spec.properties = StoredProperties(table.Properties());
  return spec;
}

jet::RelationshipSpec RelationshipSpecOf(const Relation& relation) {
  jet::RelationshipSpec spec;
  spec.name = relation.Name();
  spec.table = relation.Table();
  spec.foreign_table = relation.ForeignTable();
  spec.attributes = relation.Attributes();
  for (const Field& field : relation.Fields()) spec.fields.push_back({field.Name(), field.ForeignName()});
  return spec;
}

// "; Anlagen in F: 'a.txt', 'b.txt'; Werte in G: 'rot'; Versionen in V:
// 'alt' (#1.2.2020#)": the complex values
// of a row, which its failure names after the row's own values.
std::string ComplexText(const Recordset::ComplexRow& complex) {
  std::string text;
  for (const auto& [name, entries] : complex) {
    std::string items;
    for (const ComplexFile& file : entries.files)
      items += (items.empty() ? "" : ", ") + ValueText(jet::Value(DaoType::kText, file.name));
    for (const jet::Value& value : entries.values) items += (items.empty() ? "" : ", ") + ValueText(value);
    for (const MemoVersion& version : entries.versions)
      items += (items.empty() ? "" : ", ") + ValueText(version.text) + " (" + ValueText(version.modified) + ")";
    // One label covers the field's whole list; attachments win over versions, and versions over
    // plain values. A field without entries adds nothing, so its label is dropped.
    const char* kind = !entries.files.empty() ? "Anlagen in " : !entries.versions.empty() ? "Versionen in " : "Werte in ";
    if (!items.empty()) text += std::string("; ") + kind + name + ": " + items;
  }
  return text;
}

// The table's field names in field order; none when the writer does not
// know the table.
std::vector<std::string> FieldNames(jet::DatabaseWriter& writer, const std::string& table) {
  std::vector<std::string> names;
  // This runs while AddRow is putting a failure's text together, so a failed lookup must not take
  // the place of the failure being reported.
  Suppressed([&] {
    jet::TableStore& store = writer.Table(table);
    for (size_t column : store.FieldOrder()) names.push_back(store.definition().columns[column].name);
  });
  return names;
}

}  // namespace

std::shared_ptr<jet::DatabaseWriter> OpenWriter(const std::string& path, const std::string& password) {
  return jet::DatabaseWriter::Open(path, password);
}

std::shared_ptr<jet::DatabaseWriter> CreateWriter(const std::string& path, const std::string& locale, int options,
                                                  const std::string& password) {
  const bool legacy = (options & dbSortGeneralLegacy) != 0;
  std::optional<jet::FileFormat> format;
  // The sort bit is masked off first, so that only the format is compared. Options 65792
  // (dbVersion140 + dbSortGeneralLegacy) leave 256, hence kAccess2010 with the sort
  // kGeneralLegacy. Two formats added together, such as 128 + 256 = 384, match no case and leave
  // format empty.
  switch (options & ~dbSortGeneralLegacy) {
    case 0:
    case dbVersion40: format = jet::FileFormat::kJet4; break;
    case dbVersion120: format = jet::FileFormat::kAccess2007; break;
    case dbVersion140: format = jet::FileFormat::kAccess2010; break;
    case dbVersion160: format = jet::FileFormat::kAccess2016; break;
    case dbVersion170: format = jet::FileFormat::kAccess2019; break;
    default: break;
  }
  // Jet 4 takes no sort option, so the bit is refused with it, also when the format part is 0.
  // With dbVersion120 the bit passes and changes nothing, as that format gets kGeneralLegacy in
  // either case.
  if (!format || (legacy && *format == jet::FileFormat::kJet4))
    throw Failure(jet::kJetInvalidArgument, "Die Optionen " + std::to_string(options) + " nennen kein Dateiformat.");
  if (*format == jet::FileFormat::kJet4) return jet::DatabaseWriter::Create(path, locale, password);
  const bool general = *format != jet::FileFormat::kAccess2007 && !legacy;
  return jet::DatabaseWriter::Create(path, locale, *format,
                                     general ? jet::TextSort::kGeneral : jet::TextSort::kGeneralLegacy, password);
}

void StoreTable(jet::DatabaseWriter& writer, const TableDef& table) { writer.CreateTable(TableSpecOf(table)); }
void DropTable(jet::DatabaseWriter& writer, const std::string& name) { writer.DropTable(name); }
void StoreRelation(jet::DatabaseWriter& writer, const Relation& relation) {
  writer.CreateRelationship(RelationshipSpecOf(relation));
}
void DropRelation(jet::DatabaseWriter& writer, const std::string& name) { writer.DeleteRelationship(name); }

void AddRow(jet::DatabaseWriter& writer, const std::string& table, std::vector<jet::Value>& values,
            const Recordset::ComplexRow& complex) {
  // The entries are copied, not moved: complex is const and is needed again for the failure text.
  std::vector<jet::ComplexFieldValues> fields;
  for (const auto& [name, entries] : complex) {
    jet::ComplexFieldValues& field = fields.emplace_back();
    field.field = name;
    field.values = entries.values;
    for (const ComplexFile& file : entries.files) field.files.push_back(jet::AttachmentFile{file.name, file.data});
    for (const MemoVersion& version : entries.versions) field.versions.push_back(jet::MemoVersion{version.text, version.modified});
  }
  try {
    // The vector is moved into the call, and its address goes along so that a refused row's values
    // can be handed back there. The catch block prints them and the caller keeps its pending row,
    // so both depend on that.
    writer.AddRow(table, std::move(values), fields, &values);
  } catch (const Failure& failure) {
    // The number stays that of the original failure, so callers can still tell causes apart by it;
    // only the text grows. Exceptions other than Failure pass through unchanged.
    throw Failure(failure.Number(), "Tabelle '" + table + "': " + failure.Text() + " Datensatz: " +
                                        RowText(values, FieldNames(writer, table)) + ComplexText(complex));
  }
}

void DeleteRows(jet::DatabaseWriter& writer, const std::string& table,
                const std::function<bool(const std::vector<jet::Value>&)>& match) {
  writer.DeleteRows(table, match);
}

void Commit(jet::DatabaseWriter& writer) { writer.Commit(); }
void Sync(jet::DatabaseWriter& writer) { writer.Sync(); }

size_t PendingPages(const jet::DatabaseWriter& writer) { return writer.PendingPages(); }

}  // namespace tabfix::dao
