// The tables an ACE file has besides the four of Jet 4, as Access makes them
// in a new file: the engine's complex-column registry and its nine templates,
// and Access's own tables for its objects' storage, the navigation pane and
// the resources (a table with an attachment column, kept in a hidden table).
//
//  table                        type  columns (flags: 0x02 variable, 0x03 fixed,
//                                     0x06 variable auto-number)
//  MSysComplexColumns           N     ColumnName Text, ComplexTypeObjectID,
//                                     FlatTableID, ConceptualTableID Long fixed,
//                                     ComplexID Long auto-number (flags as in the
//                                     Jet tables, 0x10 set); IdxID primary,
//                                     IdxConceptualTableID, IdxFlatTableID
//  MSysComplexType_<kind>       N     one column Value (UnsignedByte, Short, Long,
//                                     IEEESingle, IEEEDouble, GUID fixed; Decimal
//                                     and Text variable); Attachment: FileURL,
//                                     FileName, FileType, FileData, FileTimeStamp,
//                                     FileFlags, extra flags 0x10; no index
//  MSysAccessStorage            N     Id, Name Text 128, ParentId, Type,
//                                     DateCreate, DateUpdate, Lv; Id primary,
//                                     ParentIdName, ParentIdId
//  MSysNavPaneGroupCategories   N     Id, Name, Type, SelectedObjectID, Filter,
//                                     Position, Flags; Id primary
//  MSysNavPaneGroups            N     Id, Name, GroupCategoryID, ObjectID,
//                                     Position, Object Type Group, Flags; Id
//                                     primary, GroupCategoryID
//  MSysNavPaneGroupToObjects    N     Id, ObjectID, GroupID, Name, Position, Icon,
//                                     Flags; Id primary, GroupID
//  MSysResources                N     Id, Name, Type, Extension, Data attachment;
//                                     Data_<32 hex digits> on Data, Id primary
//  f_<32 hex digits>_Data       N     the Attachment template's columns, the link
//                                     _Data and the own id MSysResources_Data;
//                                     MSysComplexPKIndex primary, _Data,
//                                     IdxFKPrimaryScalar (_Data, FileName)
//
// Text columns are Text 255 unless named otherwise. The engine's tables carry
// the file's sort-order version in every column entry, Access's only in text
// columns; the two link columns of the hidden table name no sort order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

namespace ace_names {
inline constexpr char kComplexColumns[] = "MSysComplexColumns";
inline constexpr char kAccessStorage[] = "MSysAccessStorage";
inline constexpr char kGroupCategories[] = "MSysNavPaneGroupCategories";
inline constexpr char kGroups[] = "MSysNavPaneGroups";
inline constexpr char kGroupToObjects[] = "MSysNavPaneGroupToObjects";
inline constexpr char kResources[] = "MSysResources";
inline constexpr char kAttachmentTemplate[] = "MSysComplexType_Attachment";
inline constexpr char kResourcesColumn[] = "Data";
}  // namespace ace_names

struct NamedDefinition {
  std::string name;
  TableDefinition definition;  // maps, roots and the TDEF page unset
};

TableDefinition ComplexColumnsTable(uint8_t sort_version);
// The nine templates, MSysComplexType_UnsignedByte first, _Attachment last.
std::vector<NamedDefinition> ComplexTypeTables(uint8_t sort_version);
TableDefinition AccessStorageTable(uint8_t sort_version);
TableDefinition GroupCategoriesTable(uint8_t sort_version);
TableDefinition GroupsTable(uint8_t sort_version);
TableDefinition GroupToObjectsTable(uint8_t sort_version);

// MSysResources with its attachment column, whose entry holds `complex_id`
// and whose index has the column's name and `index_suffix` (32 hex digits).
TableDefinition ResourcesTable(uint8_t sort_version, uint32_t complex_id, const std::string& index_suffix);
// The template of the version history of memo field `memo`, one per memo
// (MSysComplexTypeVH_<32 hex digits>): the memo's name and the date of each
// version.
TableDefinition VersionHistoryTemplate(uint8_t sort_version, const std::string& memo);
inline constexpr char kVersionHistoryTemplatePrefix[] = "MSysComplexTypeVH_";
inline constexpr char kVersionModified[] = "Modified_F9B5E312-4155-4c59-9AAE-391C1B295827";

// The hidden table of the attachment column `column` of table `table`.
TableDefinition AttachmentTable(uint8_t sort_version, const std::string& table, const std::string& column);

// 32 upper-case hex digits of a new random GUID, as Access names the hidden
// tables and the indexes of complex columns.
std::string RandomHexName();

}  // namespace tabfix::jet
