// A DAO Index of a table definition.
#pragma once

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
};

class Index {
 public:
  explicit Index(IndexData data) : data_(std::move(data)) {}

  const std::string& Name() const { return data_.name; }
  // The field list as DAO reports it; throws Failure for a damaged index.
  const std::string& Fields() const;
  bool Unique() const { return data_.unique; }
  bool Primary() const { return data_.primary; }
  bool IgnoreNulls() const { return data_.ignore_nulls; }
  bool Required() const { return data_.required; }
  bool Foreign() const { return data_.foreign; }

 private:
  IndexData data_;
};

}  // namespace tabfix::dao
