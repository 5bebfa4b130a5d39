// A DAO Index of a table definition. Copies of a handle share one index, so
// the setters are const, as DAO references are.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dbengine/pages/result.h"

namespace tabfix::dao {

struct IndexData {
  std::string name;
  std::string fields;  // "+Name;-Date": the columns in key order, + ascending, - descending
  bool unique = false;
  bool primary = false;
  bool ignore_nulls = false;
  bool required = false;
  bool foreign = false;
  // Set when the stored index names a column or real index that does not
  // exist: the index cannot be described, the table's rows are not affected.
  std::optional<jet::Error> damage;
  bool stored = false;  // part of a stored table: fixed
};

class Index {
 public:
  explicit Index(IndexData data) : data_(std::make_shared<IndexData>(std::move(data))) {}

  const std::string& Name() const { return data_->name; }
  // The field list as DAO reports it; throws Failure for a damaged index.
  const std::string& Fields() const;
  bool Unique() const { return data_->unique; }
  bool Primary() const { return data_->primary; }
  bool IgnoreNulls() const { return data_->ignore_nulls; }
  bool Required() const { return data_->required; }
  bool Foreign() const { return data_->foreign; }

  // Throw Failure 3219 on an index of a stored table. `fields` as Fields()
  // reports them; a name without sign is ascending.
  void SetName(std::string name) const;
  void SetFields(std::string fields) const;
  void SetUnique(bool unique) const;
  void SetPrimary(bool primary) const;
  void SetIgnoreNulls(bool ignore_nulls) const;
  void SetRequired(bool required) const;

  void MarkStored() const { data_->stored = true; }

 private:
  IndexData& Changeable() const;

  std::shared_ptr<IndexData> data_;
};

}  // namespace tabfix::dao
