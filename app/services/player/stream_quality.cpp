#include "app/services/player/stream_quality.h"

#include <QDateTime>
#include <QUrl>

namespace corvane::app::player {

using bridge::Quality;
using bridge::StreamSource;

QString normalizeStoredStreamQualityLabel(const std::optional<QString>& value,
                                          const QString& fallback) {
  if (!value) return fallback;
  const QString v = value->trimmed().toLower();
  static const QStringList low{"low", "96 kbps", "96kbps", "64 kbps", "64kbps"};
  static const QStringList medium{"medium", "160 kbps", "160kbps", "128 kbps", "128kbps"};
  static const QStringList high{"high", "320 kbps", "320kbps", "256 kbps", "256kbps"};
  if (low.contains(v)) return QStringLiteral("Low");
  if (medium.contains(v)) return QStringLiteral("Medium");
  if (high.contains(v)) return QStringLiteral("High");
  return fallback;
}

AudioStreamQualityPreference AudioStreamQualityPreferenceX::fromStored(
    const std::optional<QString>& label) {
  const QString normal = normalizeStoredStreamQualityLabel(label);
  if (normal == "Low") return AudioStreamQualityPreference::low;
  if (normal == "High") return AudioStreamQualityPreference::high;
  return AudioStreamQualityPreference::medium;
}

std::optional<QHash<QString, QString>> streamHeadersToMap(
    const std::optional<bridge::SharedList<std::pair<QString, QString>>>& pairs) {
  if (!pairs || pairs->get().isEmpty()) return std::nullopt;
  QHash<QString, QString> out;
  for (const auto& [name, value] : pairs->get()) {
    const QString key = name.trimmed();
    if (key.isEmpty()) continue;
    out.insert(key, value);
  }
  if (out.isEmpty()) return std::nullopt;
  return out;
}

bool StreamQualitySelector::isUsableStream(const StreamSource& stream) {
  const QString url = stream.url().trimmed();
  if (url.isEmpty()) return false;
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme().toLower();
  if (scheme != "http" && scheme != "https" && scheme != "file") return false;
  if (stream.expiresAt()) {
    const auto now = static_cast<quint64>(QDateTime::currentSecsSinceEpoch());
    if (*stream.expiresAt() <= now) return false;
  }
  return true;
}

std::optional<StreamSource> StreamQualitySelector::selectPlaybackStream(
    const QList<StreamSource>& streams, AudioStreamQualityPreference preference) {
  QList<StreamSource> usable;
  for (const auto& s : streams)
    if (isUsableStream(s)) usable.append(s);
  if (usable.isEmpty()) return std::nullopt;
  QList<Quality> order;
  switch (preference) {
    case AudioStreamQualityPreference::low:
      order = {Quality::low, Quality::medium, Quality::high, Quality::lossless};
      break;
    case AudioStreamQualityPreference::medium:
      order = {Quality::medium, Quality::high, Quality::low, Quality::lossless};
      break;
    case AudioStreamQualityPreference::high:
      order = {Quality::lossless, Quality::high, Quality::medium, Quality::low};
      break;
  }
  for (Quality q : order)
    for (const auto& s : usable)
      if (s.quality() == q) return s;
  return usable.first();
}

}  // namespace corvane::app::player
