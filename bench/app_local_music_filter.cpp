// One keystroke of the local-music page's search with 5,000 tracks: the page as it runs (one
// list view over a filter model, rows painted by a delegate), and beside it the way the page
// used to answer a keystroke, rebuilding one widget per kept track, as the baseline.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/blocs/local_music/local_music_cubit.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/library/local_music_screen.h"
#include "app/screens/widgets/track_list_model.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/global_db.h"
#include "app/services/local_music_service.h"

namespace app = corvane::app;
namespace db = corvane::app::db;
namespace bridge = corvane::app::bridge;

namespace {

constexpr int kTracks = 5000;

bridge::Track makeTrack(int i) {
  const bridge::Artwork art(QString(), std::nullopt, std::nullopt, bridge::ImageLayout::square);
  const bridge::ArtistSummary artist(QStringLiteral("local::artist-%1").arg(i % 300),
                                     QStringLiteral("Artist %1").arg(i % 300), std::nullopt,
                                     std::nullopt, std::nullopt);
  const bridge::AlbumSummary album(QStringLiteral("local::album-%1").arg(i % 500),
                                   QStringLiteral("Album %1").arg(i % 500),
                                   bridge::SharedList<bridge::ArtistSummary>({artist}),
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  return bridge::Track(QStringLiteral("local::/music/track-%1.ogg").arg(i),
                       QStringLiteral("Song %1").arg(i),
                       bridge::SharedList<bridge::ArtistSummary>({artist}), album,
                       quint64(180000 + i % 60000), art, std::nullopt, false, std::nullopt);
}

// The keystrokes of typing "song 12" and erasing it again, one per iteration.
const QStringList& keystrokes() {
  static const QStringList texts = [] {
    QStringList out;
    const QString word = QStringLiteral("song 12");
    for (int n = 1; n <= word.size(); ++n) out << word.left(n);
    for (int n = word.size() - 1; n >= 0; --n) out << word.left(n);
    return out;
  }();
  return texts;
}

QApplication& application() {
  static int argc = 1;
  static char arg0[] = "bench_app_local_music_filter";
  static char* argv[] = {arg0, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

// The page over a library holding 5,000 local tracks, shown at a desktop size.
struct Page {
  Page() {
    application();
    database = db::Database::open(folder.path(), QStringLiteral("library"), db::globalDbSchemas());
    database->writeTxnSync([&] {
      db::PlaylistDB local(db::PlaylistDAO::localMusic);
      const qint64 id = db::playlistDBs(database).put(local);
      QList<bridge::Track> tracks;
      for (int i = 0; i < kTracks; ++i) tracks << makeTrack(i);
      db::PlaylistDAO::addTracksInTransaction(database, id, tracks);
    });
    // Every folder the page could offer is the temporary one: nothing outside it is read.
    app::LocalMusicService::Places places;
    places.coverArtDir = folder.path();
    places.downloadsDir = [path = folder.path()] { return std::optional<QString>(path); };
    service = std::make_unique<app::LocalMusicService>(db::DbFuture::ready(database), places);
    cubit = std::make_unique<app::LocalMusicCubit>(*service);
    host = std::make_unique<QWidget>();
    new app::l10n::LocalizationScope(host.get(), {QStringLiteral("en")});
    host->resize(900, 640);
    screen = new app::LocalMusicScreen(*cubit, {}, {}, host.get());
    screen->resize(900, 640);
    host->show();
    const auto loaded = [&] {
      const auto* state = std::get_if<app::LocalMusicLoaded>(&cubit->state());
      return state && state->tracks.size() == kTracks;
    };
    const QDeadlineTimer limit(60000);
    while (!loaded() && !limit.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!loaded()) std::abort();
    screen->setSearchOpen(true);
    QCoreApplication::processEvents();
  }

  QTemporaryDir folder;
  db::DatabasePtr database;
  std::unique_ptr<app::LocalMusicService> service;
  std::unique_ptr<app::LocalMusicCubit> cubit;
  std::unique_ptr<QWidget> host;
  app::LocalMusicScreen* screen = nullptr;
};

Page& page() {
  static Page instance;
  return instance;
}

// A keystroke on the page: the field's change, the filter, and the repaint of what is shown.
void BM_LocalMusicKeystroke(benchmark::State& state) {
  auto& p = page();
  int i = 0;
  for (auto _ : state) {
    p.screen->searchField()->setText(keystrokes()[i++ % keystrokes().size()]);
    p.screen->repaint();
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_LocalMusicKeystroke)->Unit(benchmark::kMicrosecond);

// The baseline: the former answer to a keystroke, filtering the list and building a scroll
// area with one row widget (cover, title, subtitle, options button) per kept track.
void BM_WidgetPerRowKeystrokeBaseline(benchmark::State& state) {
  application();
  QList<bridge::Track> tracks;
  for (int i = 0; i < kTracks; ++i) tracks << makeTrack(i);
  QWidget host;
  host.resize(900, 640);
  auto* layout = new QVBoxLayout(&host);
  auto* scroll = new QScrollArea(&host);
  scroll->setWidgetResizable(true);
  layout->addWidget(scroll);
  host.show();
  int i = 0;
  for (auto _ : state) {
    const QString query = keystrokes()[i++ % keystrokes().size()].trimmed().toLower();
    auto* content = new QWidget();
    auto* rows = new QVBoxLayout(content);
    for (const auto& track : tracks) {
      if (!query.isEmpty() && !app::TrackListModel::searchTextOf(track).contains(query)) continue;
      auto* row = new QWidget(content);
      auto* line = new QHBoxLayout(row);
      auto* cover = new QLabel(row);
      cover->setFixedSize(44, 44);
      line->addWidget(cover);
      auto* texts = new QVBoxLayout();
      texts->addWidget(new QLabel(track.title(), row));
      texts->addWidget(new QLabel(track.artists()->front().name(), row));
      line->addLayout(texts, 1);
      line->addWidget(new QToolButton(row));
      rows->addWidget(row);
    }
    rows->addStretch();
    scroll->setWidget(content);  // deletes the previous rows
    host.repaint();
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_WidgetPerRowKeystrokeBaseline)->Unit(benchmark::kMillisecond)->Iterations(14);

}  // namespace
