#include "engine/startup/frm_tabmend.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "common/app_icon.h"

namespace tabfix {
namespace {

TEST(FrmTabmend, CaptionClientSizeAndStatusLine) {
  FrmTabmend window;
  window.show();
  // Showing is asynchronous, so the test waits for exposure before it measures; the assertion ends
  // the test if the window never appears.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), "VOLQ-SOFT - Datenbankpflege");
  // 6345 x 1260 twips at 15 twips per pixel.
  EXPECT_EQ(window.size(), QSize(423, 84));
  // The twip layout divided by 15: 360, 480, 5655 and 285 become 24, 32, 377 and 19.
  EXPECT_EQ(window.StatusLine()->geometry(), QRect(24, 32, 377, 19));
  EXPECT_EQ(window.StatusLine()->objectName(), "StatusLine");
  EXPECT_TRUE(window.StatusLine()->text().isEmpty());
  EXPECT_FALSE(window.windowIcon().isNull());

  window.SetStatus("erstelle Tabellendefinition für Kunden...");
  EXPECT_EQ(window.StatusLine()->text(), "erstelle Tabellendefinition für Kunden...");
}

// A shown window reports its messages and the failure that ends the run in
// boxes; a hidden one, the front end's engine, leaves them to the front end
// and only prints them.
TEST(FrmTabmend, OnlyAShownWindowReportsInBoxes) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    FrmTabmend window;
    if (shown) {
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QStringList boxes;
    QTimer confirm;
    QObject::connect(&confirm, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top); box != nullptr && box->isVisible()) {
          boxes << box->text();
          box->accept();
        }
    });
    confirm.start(10);
    // A box is modal: it is answered before the report returns.
    window.ShowMessage("Tabelle 'Kunden' muß ersetzt werden.", MessageIcon::kNone);
    window.ReportRuntimeError("Laufzeitfehler 3051: Die Datenbank 'neu.mdb' kann nicht angelegt werden: Zugriff verweigert.");
    const QStringList expected{"Tabelle 'Kunden' muß ersetzt werden.",
                               "Laufzeitfehler 3051: Die Datenbank 'neu.mdb' kann nicht angelegt werden: "
                               "Zugriff verweigert."};
    EXPECT_EQ(boxes, shown ? expected : QStringList{});
  }
}

TEST(AppIcon, RedCrossOnAWhiteCase) {
  QImage icon = DrawAppIconImage();
  EXPECT_EQ(icon.size(), QSize(32, 32));
  EXPECT_EQ(icon.pixelColor(16, 19), QColor(255, 0, 0));  // middle of the cross
  EXPECT_EQ(icon.pixelColor(5, 12), QColor(Qt::white));   // the case
  EXPECT_EQ(icon.pixelColor(2, 20), QColor(Qt::black));   // its rim
  EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);            // transparent around it
}

}  // namespace
}  // namespace tabfix

int main(int argc, char** argv) {
  // Lives until main returns, so it outlasts every window the tests create.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
