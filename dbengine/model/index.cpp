#include "dbengine/model/index.h"

namespace tabfix::dao {

const std::string& Index::Fields() const {
  if (data_.damage) throw Failure(data_.damage->number, "Index '" + data_.name + "': " + data_.damage->text);
  return data_.fields;
}

}  // namespace tabfix::dao
