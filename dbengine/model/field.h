// A DAO Field: of a table definition (its description), of a recordset (also
// the current row's value) or of a relation (a column pair). Copies of a
// handle share one field, so the setters are const, as DAO references are.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/catalog/complex_columns.h"
#include "dbengine/model/collection.h"
#include "dbengine/model/property.h"
#include "dbengine/rows/value.h"

namespace tabfix::dao {

// DAO's Field.Attributes bits.
enum FieldAttribute : int32_t {
  kFixedField = 0x1,
  kVariableField = 0x2,
  kAutoIncrField = 0x10,
  kHyperlinkField = 0x8000,
};

struct FieldData {
  std::string name;
  int type = 0;       // DAO type code
  int32_t size = 0;   // characters for Text, bytes otherwise, 0 for Memo and OLE
  int32_t attributes = 0;
  uint8_t precision = 18;  // Decimal: digits in all
  uint8_t scale = 0;       // Decimal: digits after the point
  bool allow_zero_length = false;
  bool required = false;
  std::string default_value;  // the expression as stored, "" when none
  std::string foreign_name;   // relation fields: the column in the foreign table
  bool complex = false;       // an ACE attachment, multi-value or version-history column
  std::optional<jet::ComplexKind> complex_kind;  // a new complex field's (Field::SetComplex)
  std::string history_of;     // a new version history's memo (Field::SetVersionHistory)
  std::string expression;     // an ACE calculated field's; "" for any other
  Collection<Property> properties;
  bool stored = false;  // part of a stored table or relation: fixed
};

class Recordset;

// An attachment of a new row: the file's name (its extension becomes
// FileType) and its bytes as the file holds them.
struct ComplexFile {
  std::string name;
  jet::Bytes data;
};

// A version of an append-only memo: its text and when it was set (a Date).
struct MemoVersion {
  jet::Value text;
  jet::Value modified;
};

// What a complex field of a new row holds, each a row of the field's hidden
// table: a multi-value field's values, an attachment field's files, a
// version history's versions (the current one included).
struct ComplexEntries {
  std::vector<jet::Value> values;
  std::vector<ComplexFile> files;
  std::vector<MemoVersion> versions{};
};

// Where a recordset field reads its value: the recordset's current row.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Throws Failure: no current row, or the row or value is damaged.
  virtual jet::Value ValueAt(size_t position) const = 0;
  // Assigns to the pending row (after AddNew); throws 3020 without one.
  virtual void Assign(size_t position, const jet::Value& value) = 0;
  // The same for the values of the complex field at `position`.
  virtual void AssignComplex(size_t position, ComplexEntries entries) = 0;
  // The child rows of the complex value at `position` of the current row,
  // the kind of the complex field there, and its flat table's rows that
  // belong to no row (Field::ComplexValue, ComplexKind,
  // UnlinkedComplexValues).
  virtual Recordset ComplexValueAt(size_t position) const = 0;
  virtual jet::ComplexKind ComplexKindAt(size_t position) const = 0;
  virtual size_t UnlinkedComplexValuesAt(size_t position) const = 0;
};

class Field {
 public:
  explicit Field(std::shared_ptr<FieldData> data) : data_(std::move(data)) {}
  Field(std::shared_ptr<FieldData> data, std::shared_ptr<RowSource> row, size_t position)
      : data_(std::move(data)), row_(std::move(row)), position_(position) {}

  const std::string& Name() const { return data_->name; }
  int Type() const { return data_->type; }
  int32_t Size() const { return data_->size; }
  int32_t Attributes() const { return data_->attributes; }
  bool AllowZeroLength() const { return data_->allow_zero_length; }
  bool Required() const { return data_->required; }
  const std::string& DefaultValue() const { return data_->default_value; }
  const std::string& ForeignName() const { return data_->foreign_name; }
  // Decimal fields only: digits in all and after the point (DAO has no such
  // properties; a copy needs them to keep the numbers).
  uint8_t Precision() const { return data_->precision; }
  uint8_t Scale() const { return data_->scale; }
  // A field not yet stored takes new properties (Append); a stored one
  // refuses them with 3219.
  Collection<Property>& Properties() const { return data_->properties; }

  // The same field, reading its value from `row` at `position`.
  Field BoundTo(std::shared_ptr<RowSource> row, size_t position) const {
    return Field(data_, std::move(row), position);
  }

  // The value in the recordset's current row. Throws Failure 3219 for a field
  // that belongs to no recordset, 3021 without a current row, and the row's
  // own failure when it is damaged.
  // During a pending row: the value assigned, else the field's default.
  // A complex field gives the complex value id its row holds (a Long), the
  // key under which its flat table keeps the values, so that a table copied
  // with its flat tables keeps them; ComplexValue gives the values.
  jet::Value Value() const;

  // DAO's Field2.IsComplex: an ACE attachment, multi-value or
  // version-history field.
  bool IsComplex() const { return data_->complex; }
  // DAO's Field2.Expression: the expression of an ACE calculated field,
  // whose Type is its result type; "" for any other field. Such a field's
  // values are the results its rows store.
  const std::string& Expression() const { return data_->expression; }
  // What DAO's Field2.Value gives for a complex field: a recordset of its
  // values in the current row, the rows of its flat table (found through
  // MSysComplexColumns) that the row's complex value id links to, in the
  // flat table's order. Its fields are the flat table's but the two that
  // link the values (to the row, and each its own id); an attachment's
  // FileData reads as the file it holds, unwrapped and inflated. Read only.
  // Throws as Value does, 3219 for a field that is not complex, and 3049
  // when the complex column cannot be followed to its flat table (no row in
  // MSysComplexColumns, no flat table or template, a definition that cannot
  // be read). A damaged attachment fails when its FileData is read.
  Recordset ComplexValue() const;
  // Throws as ComplexValue does.
  jet::ComplexKind ComplexKind() const;
  // The rows of the field's flat table that belong to no row of its table:
  // they cannot be read, or their link to the row cannot. Throws as
  // ComplexValue does.
  size_t UnlinkedComplexValues() const;

  // Throw Failure 3219 on a field of a stored table or relation.
  void SetName(std::string name) const;
  void SetType(int type) const;
  void SetSize(int32_t size) const;
  void SetAllowZeroLength(bool allow) const;
  void SetRequired(bool required) const;
  void SetDefaultValue(std::string expression) const;
  void SetAttributes(int32_t attributes) const;
  void SetPrecision(uint8_t precision, uint8_t scale) const;
  void SetForeignName(std::string name) const;
  // Makes a new field of an ACE table an attachment field, or a multi-value
  // field whose values have the field's type and size. The writer refuses a
  // version history made so (3251: it names no memo) and any complex field
  // of a Jet file.
  void SetComplex(jet::ComplexKind kind) const;
  // Makes a new field of an ACE table the version history of the table's
  // memo field `memo`, the hidden complex field Access keeps for an
  // append-only memo (as a source's reads: ComplexKind kVersionHistory, its
  // values the memo's versions); the memo gets AppendOnly = True. Append
  // refuses a name that is no memo of the table, or a memo's second history
  // (3001).
  void SetVersionHistory(std::string memo) const;
  // Makes a new field calculated (Field2.Expression): an ACE file of Access
  // 2010 or later stores it; Append refuses it elsewhere (3259). A row's
  // value is the result given for it: the engine evaluates no expression.
  void SetExpression(std::string expression) const;

  // Assigns to the recordset's pending row with Jet's conversions
  // (value_conversion.h). Throws 3020 without a pending row, 3219 for a
  // field of no recordset.
  void SetValue(const jet::Value& value) const;
  // Gives a complex field of the pending row its values, stored with the
  // row by Update. Throws 3020 without a pending row, 3219 for a field that
  // is not complex or belongs to no recordset.
  void SetComplexValue(ComplexEntries entries) const;

  // The description behind the handle.
  const FieldData& Data() const { return *data_; }
  // Fixes the description once its table or relation is stored.
  void MarkStored() const {
    data_->stored = true;
    data_->properties.Seal();
  }

 private:
  FieldData& Changeable() const;
  // The recordset's row; throws 3219 for a field of no recordset.
  const RowSource& Source() const;
  // The same for a complex field; throws 3219 for any other.
  const RowSource& Complex() const;

  std::shared_ptr<FieldData> data_;
  std::shared_ptr<RowSource> row_;
  size_t position_ = 0;
};

}  // namespace tabfix::dao
