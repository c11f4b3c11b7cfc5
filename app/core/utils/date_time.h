#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <compare>

namespace corvane::app {

// A point in time with microsecond precision, kept as microseconds since the Unix epoch in UTC.
// Stored times keep their instant whatever zone they were made in and are shown in local time.
class DateTime {
 public:
  constexpr DateTime() = default;

  static constexpr DateTime fromMicrosecondsSinceEpoch(qint64 us) { return DateTime(us); }
  static constexpr DateTime fromMillisecondsSinceEpoch(qint64 ms) { return DateTime(ms * 1000); }
  static constexpr DateTime epoch() { return DateTime(0); }
  static DateTime now();
  // Sub-millisecond precision is not available from a QDateTime; an invalid one gives the epoch.
  static DateTime fromQDateTime(const QDateTime& time);

  constexpr qint64 microsecondsSinceEpoch() const { return us_; }
  // Floored to whole milliseconds, so half a millisecond before the epoch gives -1.
  constexpr qint64 millisecondsSinceEpoch() const {
    return us_ >= 0 ? us_ / 1000 : -((-us_ + 999) / 1000);
  }
  QDateTime toLocalTime() const;

  constexpr DateTime addMicroseconds(qint64 us) const { return DateTime(us_ + us); }
  constexpr DateTime addSeconds(qint64 s) const { return DateTime(us_ + s * 1000000); }

  constexpr auto operator<=>(const DateTime&) const = default;

 private:
  constexpr explicit DateTime(qint64 us) : us_(us) {}
  qint64 us_ = 0;
};

}  // namespace corvane::app
