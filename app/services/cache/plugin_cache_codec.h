#pragma once

// The app's own JSON form of cached plug-in answers (home sections, chart entries, chart
// lists): snake_case keys, enumeration members by name, media items as tagged objects. Decoding
// runs on a background worker.

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

#include "app/bridge/generated/types.h"

namespace corvane::app::plugins {

// A JSON value of the wrong type for its key.
class CacheTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A text that does not read as what it stands for.
class CacheFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// An enumeration member name that does not exist.
class CacheArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

QString encodeSectionsCache(const QList<bridge::Section>& sections);
QCoro::Task<QList<bridge::Section>> decodeSectionsCacheAsync(QString json);
QString encodeChartItemsCache(const QList<bridge::ChartItem>& items);
QCoro::Task<QList<bridge::ChartItem>> decodeChartItemsCacheAsync(QString json);
QString encodeChartListCache(const QList<bridge::ChartSummary>& charts);
QCoro::Task<QList<bridge::ChartSummary>> decodeChartListCacheAsync(QString json);

QJsonObject sectionToJson(const bridge::Section& section);
bridge::Section sectionFromJson(const QJsonObject& json);
QJsonObject chartItemToJson(const bridge::ChartItem& item);
bridge::ChartItem chartItemFromJson(const QJsonObject& json);
QJsonObject chartSummaryToJson(const bridge::ChartSummary& chart);
bridge::ChartSummary chartSummaryFromJson(const QJsonObject& json);

}  // namespace corvane::app::plugins
