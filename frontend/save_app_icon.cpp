// Saves the programs' icon as a PNG file, for the desktop entry:
//   save_app_icon PATH
#include <QGuiApplication>

#include <cstdio>

#include "common/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Aufruf: save_app_icon PFAD.png\n", stderr);
    return 2;
  }
  QGuiApplication app(argc, argv);
  if (!tabfix::DrawAppIconImage().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "save_app_icon: %s kann nicht geschrieben werden\n", argv[1]);
    return 1;
  }
  return 0;
}
