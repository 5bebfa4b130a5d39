#include "common/app_icon.h"

#include <QPainter>

namespace tabfix {

QImage DrawAppIconImage() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // Handle: a black bow above the case.
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(11, 3, 10, 6);
  // Case: white body with a black rim.
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawRect(2, 9, 27, 20);
  // Red cross in the middle of the case.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 0, 0));
  p.drawRect(13, 12, 6, 14);
  p.drawRect(9, 16, 14, 6);
  return image;
}

QIcon AppIcon() { return QIcon(QPixmap::fromImage(DrawAppIconImage())); }

}  // namespace tabfix
