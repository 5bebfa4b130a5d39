// Writes the damaged sample database the project ships: a small customer
// database made with our engine, then hurt the way disks hurt files (bytes
// flipped in a data page of each table and in a long-value page).
//   make_damaged_sample OUT.mdb
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/failure.h"
#include "dbengine/model/workspace.h"
#include "dbengine/stress/damage.h"

namespace {

using tabfix::jet::DaoType;
using tabfix::jet::Value;

// Together with the next constant this gives 300 * 4 = 1200 orders.
constexpr int kCustomers = 300;
constexpr int kOrdersPerCustomer = 4;
// DAO's dbAutoIncrField attribute.
constexpr int kAutoIncrement = 16;
// Seed of the first damage round; later rounds count up from it: 7, 8, 9.
constexpr unsigned kDamageSeed = 7;

// FillTables picks from these two lists with the literal moduli 6 and 8, which must change with
// the number of entries.
const char* const kPlaces[] = {"München", "Köln", "Düsseldorf", "Saarbrücken", "Görlitz", "Weißenburg"};
const char* const kNames[] = {"Müller", "Schäfer", "Groß", "Jäger", "Böhm", "Weiß", "Krüger", "Schütz"};

void AddField(tabfix::dao::TableDef& def, const std::string& name, DaoType type, int32_t size = 0,
              int32_t attributes = 0) {
  tabfix::dao::Field field = def.CreateField(name, static_cast<int>(type), size);
  // Attributes are set before the field joins the definition; 0 leaves them untouched.
  if (attributes != 0) field.SetAttributes(attributes);
  def.Fields().Append(field);
}

void AddIndex(tabfix::dao::TableDef& def, const std::string& name, const std::string& fields, bool primary) {
  tabfix::dao::Index index = def.CreateIndex(name);
  index.SetFields(fields);
  index.SetPrimary(primary);
  // A primary key is also unique; the other indexes here allow duplicates.
  index.SetUnique(primary);
  def.Indexes().Append(index);
}

void MakeTables(tabfix::dao::Database& db) {
  tabfix::dao::TableDef customers = db.CreateTableDef("Kunden");
  AddField(customers, "KundenNr", DaoType::kLong, 0, kAutoIncrement);
  AddField(customers, "Name", DaoType::kText, 50);
  AddField(customers, "Ort", DaoType::kText, 40);
  AddField(customers, "Seit", DaoType::kDate);
  AddField(customers, "Notiz", DaoType::kMemo);
  AddIndex(customers, "PrimaryKey", "+KundenNr", true);
  AddIndex(customers, "Name", "+Name", false);
  db.TableDefs().Append(customers);

  tabfix::dao::TableDef orders = db.CreateTableDef("Bestellungen");
  AddField(orders, "BestellNr", DaoType::kLong, 0, kAutoIncrement);
  AddField(orders, "KundenNr", DaoType::kLong);
  AddField(orders, "Datum", DaoType::kDate);
  AddField(orders, "Betrag", DaoType::kCurrency);
  AddField(orders, "Artikel", DaoType::kText, 80);
  AddIndex(orders, "PrimaryKey", "+BestellNr", true);
  AddIndex(orders, "KundenNr", "+KundenNr", false);
  db.TableDefs().Append(orders);

  // Both tables must already be appended, as the relation refers to them by name. Attributes 0 ask
  // for no cascades and do not switch enforcement off.
  tabfix::dao::Relation relation = db.CreateRelation("KundenBestellungen", "Kunden", "Bestellungen", 0);
  relation.Fields().Append(relation.CreateField("KundenNr"));
  // The first name is the field in Kunden, the foreign name its partner in Bestellungen; here they
  // are the same.
  relation.Fields()["KundenNr"].SetForeignName("KundenNr");
  db.Relations().Append(relation);
}

// KundenNr is never set on a customer, yet the orders use the loop counter as their KundenNr. This
// relies on the auto-number running 1, 2, 3 in step with the loop, so the table must start out
// empty.
void FillTables(tabfix::dao::Database& db) {
  tabfix::dao::Recordset customers = db.OpenRecordset("Kunden");
  tabfix::dao::Recordset orders = db.OpenRecordset("Bestellungen");
  for (int i = 1; i <= kCustomers; ++i) {
    customers.AddNew();
    customers.Fields()["Name"].SetValue(Value(DaoType::kText, std::string(kNames[i % 8]) + " " + std::to_string(i)));
    customers.Fields()["Ort"].SetValue(Value(DaoType::kText, std::string(kPlaces[i % 6])));
    customers.Fields()["Seit"].SetValue(Value(DaoType::kDate, tabfix::jet::DateTime{40000.0 + i}));
    std::string note = "Kunde seit vielen Jahren, Lieferung frei Haus. ";
    // Note lengths vary in a cycle of 40: customer 40 gets only the 47-character opening, customer
    // 39 gets 39 repeats of 26 characters more, 1061 in all.
    for (int k = 0; k < i % 40; ++k) note += "Rückfrage bei Änderungen. ";
    customers.Fields()["Notiz"].SetValue(Value(DaoType::kMemo, note));
    // The customer is stored before its orders, so the row they refer to exists under the
    // relation.
    customers.Update();
    for (int k = 1; k <= kOrdersPerCustomer; ++k) {
      orders.AddNew();
      orders.Fields()["KundenNr"].SetValue(Value(DaoType::kLong, int32_t{i}));
      // Dividing by 4.0 keeps the fraction: the orders of customer 1 fall on 44001.25, 44001.5,
      // 44001.75 and 44002.0.
      orders.Fields()["Datum"].SetValue(Value(DaoType::kDate, tabfix::jet::DateTime{44000.0 + i + k / 4.0}));
      // Currency holds a scaled integer with four decimals: customer 2, order 3 gives 24693, which
      // is 2.4693.
      orders.Fields()["Betrag"].SetValue(Value(DaoType::kCurrency, tabfix::jet::Currency{int64_t{i} * 12345 + k}));
      orders.Fields()["Artikel"].SetValue(Value(DaoType::kText, "Bürostuhl Modell " + std::to_string(k)));
      orders.Update();
    }
  }
  orders.Close();
  customers.Close();
}

// A file that cannot be opened gives an empty vector, not an exception.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Damage(const std::string& path) {
  std::vector<uint8_t> bytes = ReadAll(path);
  // Taken once, while the file is still intact, because reading the layout throws on a table row
  // it cannot decode. All rounds below use this one layout.
  const tabfix::stress::IntactDatabase layout = tabfix::stress::ReadIntactDatabase(path, "");
  using tabfix::stress::DamageKind;
  unsigned seed = kDamageSeed;
  for (DamageKind kind : {DamageKind::kDataBytes, DamageKind::kDataBytes, DamageKind::kLongValueBytes}) {
    // Each round starts from the bytes the last one left, so damage adds up. The seed advances
    // even when a round yields nothing and is skipped, which leaves the seeds of later rounds
    // unchanged.
    std::optional<tabfix::stress::Damage> damage = tabfix::stress::MakeDamage(bytes, layout, kind, seed++);
    if (!damage) continue;
    std::fprintf(stderr, "%s\n", damage->description.c_str());
    bytes = std::move(damage->bytes);
  }
  // The file is rewritten in place only after all rounds; the temporary stream flushes and closes
  // at the end of the statement.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Aufruf: make_damaged_sample ZIEL.mdb\n");
    return 2;
  }
  const std::string path = argv[1];
  // Clears the result of an earlier run; a missing file is no error here.
  std::filesystem::remove(path);
  if (auto failure = tabfix::Suppressed([&] {
        tabfix::dao::DBEngine engine;
        tabfix::dao::Workspace workspace = engine.CreateWorkspace("", "Admin", "");
        // Code page 1252 covers the umlauts and the ß in the sample texts.
        tabfix::dao::Database db = workspace.CreateDatabase(path, ";LANGID=0x0409;CP=1252;COUNTRY=0");
        MakeTables(db);
        FillTables(db);
        // Closed first, because Damage reads the finished file back from disk by its path and then
        // overwrites it.
        db.Close();
        Damage(path);
      })) {
    // A failure in any step above ends up here with exit code 1; a wrong call exits with 2.
    std::fprintf(stderr, "Fehler %d: %s\n", failure->Number(), failure->Text().c_str());
    return 1;
  }
  return 0;
}
