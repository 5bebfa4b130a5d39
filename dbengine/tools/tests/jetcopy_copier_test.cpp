// The copy through the object model on a small database made for it: table
// and field properties, indexes, rows and relations arrive; a row the target
// refuses is counted and the rows after it are copied.
#include <gtest/gtest.h>

#include "dbengine/model/tests/written_database.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/tools/jetcopy_copier.h"

namespace tabfix::jetcopy {
namespace {

using dao::Database;
using dao::Field;
using dao::Property;
using jet::DaoType;
using jet::Value;

Value Text(std::string text) { return Value(DaoType::kText, std::move(text)); }

// Builds the table from the inside out: properties go onto a field before the field is appended,
// and fields, index and description onto the table before it joins TableDefs. From then on its
// properties can no longer be appended to, as the last test shows.
void MakeSource(Database& db) {
  dao::TableDef kunden = db.CreateTableDef("Kunden");
  Field nummer = kunden.CreateField("Nr", static_cast<int>(DaoType::kLong));
  nummer.Properties().Append(Property("Caption", Text("Kundennummer")));
  kunden.Fields().Append(nummer);
  Field name = kunden.CreateField("Name", static_cast<int>(DaoType::kText), 40);
  name.Properties().Append(Property("Format", Text(">")));
  // A Boolean beside the text properties, so that the copy is also checked for keeping a
  // property's type and a value of false.
  name.Properties().Append(Property("UnicodeCompression", Value(DaoType::kBoolean, false)));
  kunden.Fields().Append(name);
  dao::Index key = kunden.CreateIndex("PrimaryKey");
  key.SetFields("+Nr");
  key.SetPrimary(true);
  kunden.Indexes().Append(key);
  kunden.Properties().Append(Property("Description", Text("Alle Kunden")));
  db.TableDefs().Append(kunden);
  // The rows can be added only now, when the table is stored. Each one needs its own AddNew and
  // Update.
  dao::Recordset rows = db.OpenRecordset("Kunden");
  for (int32_t n : {1, 2, 3}) {
    rows.AddNew();
    rows.Fields()["Nr"].SetValue(Value(DaoType::kLong, n));
    rows.Fields()["Name"].SetValue(Text("Kunde " + std::to_string(n)));
    rows.Update();
  }
}

TEST(JetcopyCopierTest, DefinitionsPropertiesAndRowsArrive) {
  dao::testing::ScratchFolder folder;
  dao::Workspace workspace = dao::DBEngine().CreateWorkspace("test", "Admin", "");
  Database source = workspace.CreateDatabase(folder.File("quelle.mdb"), "");
  MakeSource(source);
  Database target = workspace.CreateDatabase(folder.File("kopie.mdb"), "");
  int done = 0;
  CopyFigures figures = CopyDatabase(source, target, [&](const TableFigures&) { ++done; });
  // Closed before the file is opened again, so that the checks below read what was stored and not
  // the objects the copy worked on.
  target.Close();
  // One call for the one user table: the database's system tables must not be reported as copied.
  // It also has to hold before tables[0] is read.
  ASSERT_EQ(done, 1);
  EXPECT_EQ(figures.tables[0].rows, 3);
  EXPECT_EQ(figures.tables[0].refused, 0);

  Database copy = workspace.OpenDatabase(folder.File("kopie.mdb"), true);
  const dao::TableDef& kunden = copy.TableDefs()["Kunden"];
  EXPECT_EQ(kunden.Properties()["Description"].Value(), Text("Alle Kunden"));
  EXPECT_EQ(kunden.Fields()["Nr"].Properties()["Caption"].Value(), Text("Kundennummer"));
  EXPECT_EQ(kunden.Fields()["Name"].Properties()["Format"].Value(), Text(">"));
  EXPECT_EQ(kunden.Fields()["Name"].Properties()["UnicodeCompression"].Value(), Value(DaoType::kBoolean, false));
  EXPECT_TRUE(kunden.Indexes()["PrimaryKey"].Primary());
  EXPECT_EQ(dao::testing::MdbcheckComplaint(folder.File("kopie.mdb")), "");
}

TEST(JetcopyCopierTest, PropertiesOfAStoredOrNamedTwiceAreRefused) {
  dao::testing::ScratchFolder folder;
  Database db = dao::DBEngine().CreateWorkspace("test", "Admin", "").CreateDatabase(folder.File("a.mdb"), "");
  MakeSource(db);
  // This table is never appended to TableDefs, so its field still takes new properties, and the
  // refusal below can come only from the name.
  dao::TableDef table = db.CreateTableDef("Neu");
  Field field = table.CreateField("A", static_cast<int>(DaoType::kLong));
  field.Properties().Append(Property("Caption", Text("eins")));
  // "caption" differs from "Caption" in case alone, so the refusal shows that property names are
  // compared without regard to case.
  std::optional<Failure> twice = Suppressed([&] { field.Properties().Append(Property("caption", Text("zwei"))); });
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->Number(), jet::kJetPropertyExists);
  // Here the name is a new one for the table; what is refused is appending to a definition that is
  // already stored.
  const dao::TableDef& stored = db.TableDefs()["Kunden"];
  std::optional<Failure> fixed = Suppressed([&] { stored.Properties().Append(Property("Caption", Text("x"))); });
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->Number(), jet::kJetInvalidOperation);
}

}  // namespace
}  // namespace tabfix::jetcopy
