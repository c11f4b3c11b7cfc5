#pragma once

#include <QJsonValue>
#include <QString>

namespace corvane::app::plugins {

// The plain text of a JSON value: a string unchanged, a number in decimal (a whole number
// without fraction, other numbers as written shortest), a boolean as "true" or "false", null as
// "null", arrays and objects as compact JSON.
QString jsonTextForm(const QJsonValue& value);

}  // namespace corvane::app::plugins
