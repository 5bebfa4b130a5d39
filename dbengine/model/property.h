// A DAO Property: a named, typed value of a table, field or database.
#pragma once

#include <string>

#include "dbengine/rows/value.h"

namespace tabfix::dao {

class Property {
 public:
  Property(std::string name, jet::Value value) : name_(std::move(name)), value_(std::move(value)) {}

  const std::string& Name() const { return name_; }
  int Type() const { return static_cast<int>(value_.type()); }
  const jet::Value& Value() const { return value_; }

 private:
  std::string name_;
  jet::Value value_;
};

}  // namespace tabfix::dao
