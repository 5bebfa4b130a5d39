/*
 * Makes German the default locale, even when no translation is found, then loads Qt's own texts;
 * the application owns the translator once it is installed.
 */
#include "frontend/german_texts.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tabfix {

bool InstallGermanTexts(QApplication& app) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  auto* translator = new QTranslator(&app);
  if (!translator->load(QLocale(QLocale::German), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QApplication::installTranslator(translator);
}

}  // namespace tabfix
