// The hidden table that holds the values of a new ACE complex field, as
// Access makes it (f_<32 hex digits>_<field>, catalog flags 0x800A0000):
//
//   the template's value columns  as in the template (MSysComplexType_...),
//                                 text compressed in a multi-value table
//   _<field>                      Long (variable), extra flags 0x08: the
//                                 complex value id of the row it belongs to
//   <table>_<field>               Long auto-number (variable), extra flags
//                                 0x04: the value's own id
//
// columns numbered and stored in name order; the indexes _<field> on the link
// (0x88), IdxFKPrimaryScalar on the link and the first value column (Value,
// FileName; 0x89: no value twice for one row; not for a version history)
// and MSysComplexPKIndex, the
// primary key on the own id (0x89). The names hold the names at creation and
// are cut to 64 characters.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dbengine/rows/value.h"
#include "dbengine/tabledef/table_definition.h"
#include "dbengine/writer/table_spec.h"

namespace tabfix::jet {

// The shared template table of a complex field: MSysComplexType_Attachment,
// or the one of the multi-value field's type (MSysComplexType_Text...);
// nothing for a type no template holds and for a version history, which has
// a template of its own.
std::optional<std::string> ComplexTemplateName(const FieldSpec& field);

// "f_" + 32 upper-case hex digits of a new GUID + "_" + the field's name.
std::string NewFlatTableName(const std::string& field);

// The flat table of field `field` of table `table`; `template_columns` in
// column-number order.
TableDefinition FlatTableDefinition(const std::vector<Column>& template_columns, ComplexField kind,
                                    const std::string& table, const std::string& field, uint8_t sort_version);

// The extension of an attachment's file name as Access stores it in
// FileType: what follows the last dot, empty without one.
std::string AttachmentExtension(const std::string& file_name);

}  // namespace tabfix::jet
