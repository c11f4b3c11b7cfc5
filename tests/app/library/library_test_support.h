#pragma once

#include <QApplication>
#include <QWidget>
#include <memory>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <ostream>

#include "app/bridge/generated/types.h"
#include "app/services/db/dao/library_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "tests/app/db/library_fixture.h"
#include "app/l10n/localization_scope.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app::bridge {
// Readable tracks in test failures.
inline void PrintTo(const Track& track, std::ostream* os) { *os << track.toString().toStdString(); }
}  // namespace corvane::app::bridge

namespace corvane::app::library::testing {

using app::testing::app;
using app::testing::runEventsFor;
using app::testing::waitUntil;

namespace bridge = corvane::app::bridge;
using corvane::app::db::testing::await;
using corvane::app::db::testing::drainEvents;

inline bridge::Track song(const QString& id, const QString& title = QStringLiteral("title"),
                           const QString& artworkUrl = {}) {
  return bridge::Track(id, title, bridge::SharedList<bridge::ArtistSummary>(), std::nullopt,
                       180000u,
                       bridge::Artwork(artworkUrl, std::nullopt, std::nullopt,
                                       bridge::ImageLayout::square),
                       std::nullopt, false, std::nullopt);
}

// Tracks compare their artist lists by identity, so tests compare what they are: their ids.
inline QStringList ids(const QList<bridge::Track>& tracks) {
  QStringList out;
  for (const auto& t : tracks) out << t.id();
  return out;
}

class LibraryFixture : public corvane::app::db::testing::LibraryTest {
 protected:
  void SetUp() override {
    app();
    LibraryTest::SetUp();
  }
  db::PlaylistDAO playlistDao() const { return db::PlaylistDAO(db, db::TrackDAO(db)); }
  db::LibraryDAO libraryDao() const { return db::LibraryDAO(db); }

  // A stored user playlist holding `count` tracks "<prefix>0", "<prefix>1", ...
  qint64 filledPlaylist(const QString& name, int count, const QString& prefix = "t") {
    auto dao = playlistDao();
    const qint64 id = await(dao.ensurePlaylist(name));
    for (int i = 0; i < count; ++i) {
      await(dao.addTrackToPlaylist(id, song(prefix + QString::number(i),
                                             QStringLiteral("Song %1").arg(i))));
    }
    return id;
  }
};

}  // namespace corvane::app::library::testing

namespace corvane::app::library::testing {

// Saves a picture of the widget under $CORVANE_SCREENSHOT_DIR (when set) for a look at it.
inline void grabTo(QWidget& widget, const QString& name) {
  const QByteArray dir = qgetenv("CORVANE_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  widget.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + ".png");
}

// A shown top-level window of that size standing for the app's window.
inline std::unique_ptr<QWidget> hostWindow(int width = 800, int height = 600) {
  app();
  auto host = std::make_unique<QWidget>();
  // The screens find their texts in the app's catalogue, English here.
  new l10n::LocalizationScope(host.get(), {QStringLiteral("en")});
  host->resize(width, height);
  QPalette palette = host->palette();
  palette.setColor(QPalette::Window, QColor(0x0A, 0x04, 0x0C));
  host->setPalette(palette);
  host->setAutoFillBackground(true);
  host->show();
  return host;
}

}  // namespace corvane::app::library::testing
