// make_big_database TARGET [ROWS]
//
// Writes a new Jet 4 database with one table "Buchungen" of ROWS rows
// (default 1 000 000) through the writer: a text primary key, text, Long,
// Double, Currency, Date and a Memo of a few hundred characters, so that a
// million rows make a file of more than 200 MB. The values follow from the
// row number, so the file is the same on every run.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/failure.h"
#include "dbengine/writer/database_writer.h"

namespace {

using tabfix::jet::DaoType;
using tabfix::jet::Value;

constexpr int64_t kRowsPerCommit = 100000;

tabfix::jet::TableSpec BookingTable() {
  tabfix::jet::TableSpec spec;
  spec.name = "Buchungen";
  spec.fields = {{.name = "Schluessel", .type = DaoType::kText, .size = 20},
                 {.name = "Kunde", .type = DaoType::kText, .size = 80},
                 {.name = "Menge", .type = DaoType::kLong},
                 {.name = "Preis", .type = DaoType::kDouble},
                 {.name = "Betrag", .type = DaoType::kCurrency},
                 {.name = "Datum", .type = DaoType::kDate},
                 {.name = "Notiz", .type = DaoType::kMemo, .allow_zero_length = true}};
  spec.indexes = {{.name = "PrimaryKey", .fields = {{"Schluessel", true}}, .primary = true, .unique = true, .required = true}};
  return spec;
}

std::string Note(int64_t row) {
  static const char* const kWords[] = {"Lieferung", "Rechnung", "Mahnung", "Gutschrift", "Storno", "Anzahlung",
                                       "Rückfrage", "Übergabe", "Prüfung",  "Änderung"};
  std::string note;
  for (int64_t k = row; note.size() < 160 + static_cast<size_t>(row % 80); k = (k * 7 + 3) % 1000003) {
    note += kWords[k % 10];
    note += ' ';
  }
  return note + "Nr. " + std::to_string(row);
}

std::vector<Value> Row(int64_t row) {
  char key[24];
  std::snprintf(key, sizeof key, "B%09lld", static_cast<long long>((row * 7919) % 1000000007));
  return {Value(DaoType::kText, std::string(key)),
          Value(DaoType::kText, "Kunde " + std::to_string(row % 9973) + " Müller & Söhne GmbH"),
          Value(DaoType::kLong, static_cast<int32_t>(row % 1000)),
          Value(DaoType::kDouble, 0.25 * static_cast<double>(row % 40000)),
          Value(DaoType::kCurrency, tabfix::jet::Currency{(row % 100000) * 125}),
          Value(DaoType::kDate, tabfix::jet::DateTime{40000.0 + static_cast<double>(row % 7000) + (row % 86400) / 86400.0}),
          Value(DaoType::kMemo, Note(row))};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: make_big_database TARGET [ROWS]\n";
    return 2;
  }
  const int64_t rows = argc == 3 ? std::atoll(argv[2]) : 1000000;
  try {
    auto writer = tabfix::jet::DatabaseWriter::Create(argv[1], tabfix::jet::kGeneralLocale);
    writer->CreateTable(BookingTable());
    writer->Commit();
    for (int64_t row = 0; row < rows; ++row) {
      writer->AddRow("Buchungen", Row(row));
      if ((row + 1) % kRowsPerCommit == 0) writer->Commit();
    }
    writer->Commit();
  } catch (const tabfix::Failure& failure) {
    std::cerr << "make_big_database: " << failure.Number() << ": " << failure.Text() << '\n';
    return 1;
  }
  return 0;
}
