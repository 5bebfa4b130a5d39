#include "dbengine/model/field.h"

namespace tabfix::dao {

jet::Value Field::Value() const {
  if (!row_) {
    throw Failure(kErrInvalidOperation,
                  "Feld '" + data_->name + "' gehört zu keiner Datensatzgruppe und hat keinen Wert.");
  }
  return row_->ValueAt(position_);
}

}  // namespace tabfix::dao
