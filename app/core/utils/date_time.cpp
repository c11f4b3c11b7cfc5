/*
 * Converts between the microsecond count and the system clock or QDateTime.
 */
#include "app/core/utils/date_time.h"

#include <chrono>

namespace corvane::app {

DateTime DateTime::now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return DateTime(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

DateTime DateTime::fromQDateTime(const QDateTime& time) {
  if (!time.isValid()) return epoch();
  return fromMillisecondsSinceEpoch(time.toMSecsSinceEpoch());
}

QDateTime DateTime::toLocalTime() const {
  // The microseconds below a whole millisecond are lost here: 1999 becomes 1 ms, so a round trip
  // can return an earlier time.
  return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), Qt::LocalTime);
}

}  // namespace corvane::app
