#pragma once

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QString>
#include <optional>

namespace corvane::app {

// One accent colour of a cover, for the glow around the player's queue panel: the saturated
// pixels' weighted average, brightened, or a pale grey-blue for grey covers. Remembers the
// colours of the 64 newest artwork texts; requests for a text being decoded share its decode.
class ArtworkGlowColor {
 public:
  static QCoro::Task<std::optional<QColor>> resolve(QString artwork);
  static std::optional<QColor> cached(const QString& artwork);

  // The colour of 8-bit RGBA pixels (premultiplied), opaque white when none is opaque enough.
  static QColor _pick(const QByteArray& rgba);
  static constexpr int kCacheSize = 64;
  static constexpr int kDecodeSide = 24;
};

}  // namespace corvane::app
