/*
 * Turns one JSON value into display text by switching on its type, with null and undefined sharing
 * the fallback at the end.
 */
#include "app/plugins/utils/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>

#include <cmath>

namespace corvane::app::plugins {

QString jsonTextForm(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      // Qt keeps whole numbers written without a fraction as integers.
      const QVariant v = value.toVariant();
      // Integers leave here so that large ones keep all their digits; a double would round beyond
      // 2^53.
      if (v.typeId() == QMetaType::LongLong) return QString::number(v.toLongLong());
      const double d = value.toDouble();
      QString text = QString::number(d, 'g', QLocale::FloatingPointShortest);
      // A whole number still held as a double gets a fraction: 2.0 prints as "2" and becomes
      // "2.0". Exponent forms such as 1e+30 and non-finite values stay as printed.
      if (std::isfinite(d) && std::floor(d) == d && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
      }
      return text;
    }
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      break;
  }
  return QStringLiteral("null");
}

}  // namespace corvane::app::plugins
