// The icon both programs show: a white case with a black carrying handle and
// a red cross in its middle, 32 x 32 on a transparent background.
#pragma once

#include <QIcon>
#include <QImage>

namespace tabfix {

QImage DrawAppIconImage();
QIcon AppIcon();

}  // namespace tabfix
