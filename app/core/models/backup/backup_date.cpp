#include "app/core/models/backup/backup_date.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace corvane::app::backup {


namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d) {
  y -= m <= 2;
  const qint64 era = (y >= 0 ? y : y - 399) / 400;
  const qint64 yoe = y - era * 400;
  const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(qint64 z, qint64& y, int& m, int& d) {
  z += 719468;
  const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
  const qint64 doe = z - era * 146097;
  const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const qint64 mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
}

bool leap(qint64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(qint64 y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

QString formatBackupDate(DateTime time) {
  const qint64 us = time.microsecondsSinceEpoch();
  constexpr qint64 perDay = 86400LL * 1000000LL;
  qint64 days = us / perDay;
  qint64 rest = us % perDay;
  if (rest < 0) {
    rest += perDay;
    --days;
  }
  qint64 y = 0;
  int m = 0, d = 0;
  civilFromDays(days, y, m, d);
  const qint64 seconds = rest / 1000000;
  const qint64 micros = rest % 1000000;
  QString year = y >= 0 && y <= 9999 ? QStringLiteral("%1").arg(y, 4, 10, QChar(u'0'))
                                     : (y < 0 ? QStringLiteral("-%1").arg(-y, 6, 10, QChar(u'0'))
                                              : QStringLiteral("+%1").arg(y, 6, 10, QChar(u'0')));
  QString out = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                    .arg(year)
                    .arg(m, 2, 10, QChar(u'0'))
                    .arg(d, 2, 10, QChar(u'0'))
                    .arg(seconds / 3600, 2, 10, QChar(u'0'))
                    .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
                    .arg(seconds % 60, 2, 10, QChar(u'0'))
                    .arg(micros / 1000, 3, 10, QChar(u'0'));
  if (micros % 1000) out += QStringLiteral("%1").arg(micros % 1000, 3, 10, QChar(u'0'));
  return out + u'Z';
}

std::optional<DateTime> parseBackupDate(const QString& text) {
  static const QRegularExpression form(QStringLiteral(
      "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
      "(?:[T ](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
      "( ?[zZ]| ?([+-])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
  const auto match = form.match(text);
  if (!match.hasMatch()) return std::nullopt;
  auto num = [&](int group) { return match.captured(group).toLongLong(); };
  const qint64 year = num(1);
  const int month = int(num(2));
  const int day = int(num(3));
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  const int hour = match.captured(4).isEmpty() ? 0 : int(num(4));
  const int minute = match.captured(5).isEmpty() ? 0 : int(num(5));
  const int second = match.captured(6).isEmpty() ? 0 : int(num(6));
  if (hour > 24 || minute > 59 || second > 59) return std::nullopt;
  if (hour == 24 && (minute || second)) return std::nullopt;
  qint64 micros = 0;
  if (!match.captured(7).isEmpty()) {
    QString fraction = match.captured(7).left(6);
    while (fraction.size() < 6) fraction += u'0';
    micros = fraction.toLongLong();
  }
  const qint64 wall = ((daysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60 + second;
  qint64 utcSeconds = wall;
  if (!match.captured(8).isEmpty()) {
    if (!match.captured(9).isEmpty()) {
      const qint64 offset = num(10) * 3600 + (match.captured(11).isEmpty() ? 0 : num(11) * 60);
      utcSeconds = match.captured(9) == u'-' ? wall + offset : wall - offset;
    }
  } else {
    // Local wall time: the zone's offset at that moment.
    const QDateTime local(QDate(1970, 1, 1).addDays(wall / 86400 - (wall % 86400 < 0 ? 1 : 0)),
                          QTime(0, 0).addSecs(int(((wall % 86400) + 86400) % 86400)),
                          Qt::LocalTime);
    if (!local.isValid()) return std::nullopt;
    utcSeconds = local.toSecsSinceEpoch();
  }
  return DateTime::fromMicrosecondsSinceEpoch(utcSeconds * 1000000 + micros);
}

}  // namespace corvane::app::backup
