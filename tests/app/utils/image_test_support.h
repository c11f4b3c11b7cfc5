#pragma once

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QStandardPaths>
#include <string>

#include "tests/app/db/db_test_support.h"

namespace corvane::app::testing {

// The image tests keep their files apart from the user's; set before the first test.
inline const bool kImageTestMode = [] {
  QStandardPaths::setTestModeEnabled(true);
  return true;
}();


inline QImage filled(const QColor& color, int width = 40, int height = 20) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

inline std::string png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

}  // namespace corvane::app::testing

#include <QDeadlineTimer>
#include <QEventLoop>
#include <functional>
#include "tests/app_support/app_test_support.h"

namespace corvane::app::testing {

}  // namespace corvane::app::testing
