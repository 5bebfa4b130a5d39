// A table of every Jet 4 type, with a primary key and a descending text
// index on the text and a date: the tests of written files start from it.
#pragma once

#include "dbengine/writer/table_spec.h"

namespace tabfix::jet::testing {

inline TableSpec EveryJet4Type() {
  return TableSpec{
      .name = "Alle Typen",
      .fields = {{.name = "Nr", .type = DaoType::kLong, .auto_increment = true},
                 {.name = "Ja", .type = DaoType::kBoolean},
                 {.name = "Byte", .type = DaoType::kByte},
                 {.name = "Ganz", .type = DaoType::kInteger},
                 {.name = "Geld", .type = DaoType::kCurrency},
                 {.name = "Einfach", .type = DaoType::kSingle},
                 {.name = "Doppelt", .type = DaoType::kDouble},
                 {.name = "Datum", .type = DaoType::kDate},
                 {.name = "Binär", .type = DaoType::kBinary, .size = 20},
                 {.name = "Text", .type = DaoType::kText, .size = 30, .allow_zero_length = true},
                 {.name = "OLE", .type = DaoType::kLongBinary},
                 {.name = "Memo", .type = DaoType::kMemo, .allow_zero_length = true},
                 {.name = "Guid", .type = DaoType::kGuid},
                 {.name = "Dezimal", .type = DaoType::kDecimal, .precision = 18, .scale = 4}},
      .indexes = {{.name = "PrimaryKey", .fields = {{"Nr"}}, .primary = true},
                  {.name = "TextAb", .fields = {{"Text", false}, {"Datum"}}}}};
}

}  // namespace tabfix::jet::testing
