/*
 * Builds the closing message box from a repair's summary, adds the buttons for folder and report,
 * and blocks until the user closes it.
 */
#include "frontend/summary_box.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace tabfix {
namespace {

// A button that opens `path` and leaves the message open.
void Opens(QMessageBox& box, const char* name, const QString& text, const std::string& path) {
  QPushButton* button = box.addButton(text, QMessageBox::ActionRole);
  button->setObjectName(name);
  // An empty path leaves the button in its place, but greyed out.
  button->setEnabled(!path.empty());
  // addButton has tied the click to the box, which would close it. Dropping every receiver
  // prevents that, so the button's own handler has to be connected afterwards.
  QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
  QObject::connect(button, &QPushButton::clicked, &box, [url] { QDesktopServices::openUrl(url); });
}

}  // namespace

void ShowSummary(QWidget* parent, const RepairSummary& summary) {
  QMessageBox box(QMessageBox::NoIcon, "Tabdesk", QString::fromStdString(summary.endMessage), QMessageBox::Ok, parent);
  QStringList lines;
  for (const std::string& line : SummaryLines(summary)) lines << QString::fromStdString(line);
  box.setInformativeText(lines.join('\n'));
  Opens(box, "cmdOpenFolder", "Ordner öffnen", summary.folder);
  Opens(box, "cmdOpenReport", "Bericht öffnen", summary.report);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

}  // namespace tabfix
