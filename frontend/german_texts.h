// Qt's own texts (Ja/Nein, Abbrechen, the file dialog) in German, from the
// translations of the system's Qt.
#pragma once

#include <QApplication>

namespace tabfix {

// True when Qt's German translation was found and installed into `app`.
bool InstallGermanTexts(QApplication& app);

}  // namespace tabfix
