#pragma once

#include <QImage>
#include <QString>
#include <cstdlib>

namespace kelvo::testing {

// Tests that put a window on show also keep its picture for the documentation when
// KELVO_DOCS_IMAGES names a folder (scripts/docs-pictures.sh); otherwise nothing is written.
inline void keepDocsPicture(const QImage& image, const char* fileName) {
  const char* folder = std::getenv("KELVO_DOCS_IMAGES");
  if (folder == nullptr || *folder == '\0') return;
  image.save(QString::fromUtf8(folder) + "/" + QString::fromUtf8(fileName));
}

// A picture of the screen as the grabber read it (blue, green, red, unused), cut to `area`.
template <class Pixels>
QImage screenPicture(const Pixels& image, int left, int top, int width, int height) {
  const QImage whole(image.pixels.data(), image.width, image.height,
                     static_cast<qsizetype>(image.stride), QImage::Format_RGB32);
  return whole.copy(left, top, width, height);
}

}  // namespace kelvo::testing
