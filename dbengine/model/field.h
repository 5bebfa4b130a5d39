// A DAO Field: of a table definition (its description), of a recordset (also
// the current row's value) or of a relation (a column pair).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
  bool allow_zero_length = false;
  bool required = false;
  std::string default_value;  // the expression as stored, "" when none
  std::string foreign_name;   // relation fields: the column in the foreign table
  Collection<Property> properties;
};

// Where a recordset field reads its value: the recordset's current row.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Throws Failure: no current row, or the row or value is damaged.
  virtual jet::Value ValueAt(size_t position) const = 0;
};

class Field {
 public:
  explicit Field(std::shared_ptr<const FieldData> data) : data_(std::move(data)) {}
  Field(std::shared_ptr<const FieldData> data, std::shared_ptr<const RowSource> row, size_t position)
      : data_(std::move(data)), row_(std::move(row)), position_(position) {}

  const std::string& Name() const { return data_->name; }
  int Type() const { return data_->type; }
  int32_t Size() const { return data_->size; }
  int32_t Attributes() const { return data_->attributes; }
  bool AllowZeroLength() const { return data_->allow_zero_length; }
  bool Required() const { return data_->required; }
  const std::string& DefaultValue() const { return data_->default_value; }
  const std::string& ForeignName() const { return data_->foreign_name; }
  const Collection<Property>& Properties() const { return data_->properties; }

  // The same field, reading its value from `row` at `position`.
  Field BoundTo(std::shared_ptr<const RowSource> row, size_t position) const {
    return Field(data_, std::move(row), position);
  }

  // The value in the recordset's current row. Throws Failure 3219 for a field
  // that belongs to no recordset, 3021 without a current row, and the row's
  // own failure when it is damaged.
  jet::Value Value() const;

 private:
  std::shared_ptr<const FieldData> data_;
  std::shared_ptr<const RowSource> row_;
  size_t position_ = 0;
};

}  // namespace tabfix::dao
