#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPaintEngine>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

#include "app/core/theme/app_theme.h"
#include "app/plugins/blocs/chart/chart_bloc.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/routes/app_router.h"
#include "app/screens/explore/browse_navigation.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "tests/app/explore/explore_test_support.h"
#include "tests/app/player/player_test_support.h"
#include "tests/app_support/painted_pixels.h"

namespace corvane::app::explore::testing {
namespace {

class ChartScreenTest : public ExploreFixture {};

// A surface that keeps the texts painted on it, in the order they are drawn.
class PaintedTexts final : public QPaintDevice {
 public:
  explicit PaintedTexts(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  const QStringList& texts() const { return engine_.texts; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmDepth: return 32;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
      default: return 96;
    }
  }

 private:
  struct Engine final : QPaintEngine {
    Engine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return User; }
    QStringList texts;
  };
  QSize size_;
  mutable Engine engine_;
};

TEST(ChartEntryDelegate, RanksAreColouredByTier) {
  struct Case {
    quint32 rank;
    QColor colour;
  };
  for (const Case& c : {Case{1, AppColors::chartTierTop}, Case{3, AppColors::chartTierTop},
                        Case{4, AppColors::chartTierHigh}, Case{10, AppColors::chartTierHigh},
                        Case{11, AppColors::chartTierRest}}) {
    EXPECT_EQ(ChartEntryDelegate::rankColor(c.rank), c.colour) << c.rank;
  }
}

TEST(ChartLocations, TitlesAndQueriesWithDelimitersArriveWhole) {
  const QString title = QStringLiteral("R&B #1 + more=best?");
  const auto chart = AppRouter::match(chartLocation(QStringLiteral("p"), QStringLiteral("a&b"), title));
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->name, QStringLiteral("ChartScreen"));
  EXPECT_EQ(chart->query(QStringLiteral("chartTitle")), title);
  EXPECT_EQ(chart->query(QStringLiteral("chartId")), QStringLiteral("a&b"));
  const auto search = AppRouter::match(searchLocation(title));
  ASSERT_TRUE(search);
  EXPECT_EQ(search->query(QStringLiteral("query")), title);
}

TEST_F(ChartScreenTest, TheFirstEntryIsTheMastheadAndTheOthersAreRankedRows) {
  auto& screen = openChart(QStringLiteral("top50"));
  ASSERT_TRUE(waitUntil([&] { return screen.masthead() != nullptr; }));
  const auto& items = screen.chartBloc().state().chartItems;
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(extractItemInfo(items[0]).title, QStringLiteral("Song"));
  ASSERT_NE(screen.rowList(), nullptr);
  const ChartEntryModel& rows = screen.rowList()->entries();
  ASSERT_EQ(rows.rowCount(), 2);
  EXPECT_TRUE(rows.identity(0).startsWith(QStringLiteral("album:"))) << rows.identity(0).toStdString();
  EXPECT_TRUE(rows.identity(0).endsWith(QStringLiteral("al1:2"))) << rows.identity(0).toStdString();
  EXPECT_EQ(rows.identity(1), chartItemActionIdentity(items[2]));
  EXPECT_TRUE(chartItemActionIdentity(items[0]).startsWith(QStringLiteral("track:")));
  EXPECT_TRUE(chartItemActionIdentity(items[0]).endsWith(QStringLiteral("t1:1")));

  // Each wide row's statistics column names its lines in short.
  QWidget* rowsShown = screen.rowList()->viewport();
  ASSERT_TRUE(waitUntil([&] { return rowsShown->isVisible(); }));
  PaintedTexts painted(rowsShown->size());
  {
    // Through a painter, so that the rows paint on the surface itself, not on a picture of it.
    QPainter painter(&painted);
    rowsShown->render(&painter);
  }
  EXPECT_EQ(painted.texts().count(QStringLiteral("PEAK")), 2) << painted.texts().join(u'|').toStdString();
  EXPECT_EQ(painted.texts().count(QStringLiteral("WKS")), 2);
}

// A re-entry's badge lies on its side in the movement tag, its letters large enough to read.
TEST_F(ChartScreenTest, AReEntrysBadgeIsReadAcrossItsTag) {
  auto& screen = openChart(QStringLiteral("top50"));
  ASSERT_TRUE(waitUntil([&] { return screen.rowList() && screen.rowList()->viewport()->isVisible(); }));
  ASSERT_EQ(screen.chartBloc().state().chartItems.at(1).trend(), bridge::Trend::reEntry);
  ChartEntryList* list = screen.rowList();
  const QRect row = list->visualRect(list->model()->index(0, 0));
  const QImage picture = app::testing::paintedArea(list->viewport()).copy(row);
  QRect letters;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (app::testing::colourDistance(picture.pixelColor(x, y), AppColors::chartNewEntry) < 60) {
        letters |= QRect(x, y, 1, 1);
      }
    }
  }
  ASSERT_FALSE(letters.isEmpty()) << "no badge painted";
  // Turned a quarter counter-clockwise, the letters' height runs across the row.
  EXPECT_GE(letters.width(), 8) << "the letters are " << letters.width() << " px tall";
  EXPECT_GE(letters.height(), 12) << "\"RE\" is " << letters.height() << " px long";
  EXPECT_LE(letters.width(), 26);
}

TEST_F(ChartScreenTest, ARefreshKeepsThePagesScrollAndCurrentRowAndUpdatesRowsInPlace) {
  // Short enough for the page to scroll.
  auto& screen = openChart(QStringLiteral("top50"), 1000, 420);
  ASSERT_TRUE(waitUntil([&] {
    return screen.rowList() && screen.rowList()->entries().rowCount() == 2 &&
           screen.scrollArea()->verticalScrollBar()->maximum() > 0;
  }));
  ChartEntryList* list = screen.rowList();
  QScrollBar* bar = screen.scrollArea()->verticalScrollBar();
  list->setFocus();
  list->setCurrentIndex(list->model()->index(1, 0));
  ASSERT_TRUE(waitUntil([&] { return bar->value() > 0; }));
  bar->setValue(bar->maximum() - 1);
  const int scrolled = bar->value();
  QWidget* masthead = screen.masthead();
  QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(list->model(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy states(&screen.chartBloc(), &StateHolderBase::stateChanged);

  auto* refresh = screen.findChild<QAbstractButton*>(QStringLiteral("chartRefresh"));
  ASSERT_NE(refresh, nullptr);
  QTest::mouseClick(refresh, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    return states.size() >= 2 && screen.chartBloc().state().chartDetailStatus == ChartStatus::loaded;
  }));
  EXPECT_EQ(screen.rowList(), list);
  EXPECT_EQ(screen.masthead(), masthead);
  EXPECT_EQ(screen.chartBloc().state().chartItems.size(), 3);
  EXPECT_EQ(bar->value(), scrolled);
  EXPECT_EQ(list->currentIndex().row(), 1);
  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(removed.size(), 0);
}

// A new answer for the same chart changes the rows it touches and adds or drops rows at the
// end; the model is never reset, so views keep their place.
TEST(ChartEntryModel, NewEntriesUpdateRowsInPlace) {
  const auto entry = [](const char* id, quint32 rank) {
    return bridge::ChartItem(
        bridge::MediaItem_Album(bridge::AlbumSummary(QString::fromLatin1(id), QString::fromLatin1(id), {},
                                                     std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt)),
        rank, bridge::Trend::same, std::nullopt, std::nullopt, std::nullopt);
  };
  ChartEntryModel model;
  model.setEntries({entry("a", 2), entry("b", 3)});
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  struct Case {
    QList<bridge::ChartItem> entries;
    int changed, inserted, removed;
  };
  for (const Case& c : {Case{{entry("a", 2), entry("b", 3)}, 0, 0, 0},
                        Case{{entry("a", 2), entry("c", 3)}, 1, 0, 0},
                        Case{{entry("a", 2), entry("c", 3), entry("d", 4)}, 0, 1, 0},
                        Case{{entry("d", 2)}, 1, 0, 1}}) {
    changed.clear();
    inserted.clear();
    removed.clear();
    model.setEntries(c.entries);
    EXPECT_EQ(changed.size(), c.changed);
    EXPECT_EQ(inserted.size(), c.inserted);
    EXPECT_EQ(removed.size(), c.removed);
    ASSERT_EQ(model.rowCount(), c.entries.size());
    for (int i = 0; i < c.entries.size(); ++i)
      EXPECT_EQ(model.identity(i), chartItemActionIdentity(c.entries[i]));
  }
  EXPECT_EQ(resets.size(), 0);
}

TEST_F(ChartScreenTest, FailedAndEmptyChartsShowTheirBoard) {
  struct Case {
    const char* chartId;
    const char* message;
  };
  for (const Case& c : {Case{"fail", "rate limited"}, Case{"empty", "No items in this chart"}}) {
    auto& screen = openChart(QString::fromLatin1(c.chartId));
    SignBoardWidget* board = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      board = screen.findChild<SignBoardWidget*>(QStringLiteral("chartBoard"));
      return board != nullptr;
    })) << c.chartId;
    // The holder's error text carries the plug-in's own words.
    EXPECT_TRUE(board->message().contains(QString::fromLatin1(c.message)))
        << board->message().toStdString();
    EXPECT_EQ(screen.rowList(), nullptr);
  }
}

TEST_F(ChartScreenTest, AnEntryWithoutAnAcceptableMatchSaysSoAndSearchesInstead) {
  auto& screen = openChart(QStringLiteral("top50"));
  ASSERT_TRUE(waitUntil([&] {
    return screen.rowList() && screen.rowList()->entries().rowCount() == 2 && screen.mastheadPlay();
  }));
  // The number one is a track the content resolver has no match for; a second tap while it
  // resolves starts nothing.
  const QString key =
      chartItemActionIdentity(screen.chartBloc().state().chartItems.first()) + QStringLiteral(":play");
  screen.mastheadPlay()->click();
  EXPECT_EQ(screen.status(key), ChartResolveActionStatus::resolving);
  EXPECT_FALSE(screen.mastheadPlay()->isEnabled());
  screen.play(screen.chartBloc().state().chartItems.first());
  ASSERT_TRUE(waitUntil([&] { return screen.status(key) == ChartResolveActionStatus::idle; }));
  EXPECT_EQ(messages, QStringList{QStringLiteral("Could not resolve. Searching instead...")});
  ASSERT_EQ(searches.size(), 1);
  EXPECT_TRUE(searches.first().contains(QStringLiteral("Song"))) << searches.first().toStdString();
  EXPECT_TRUE(played.isEmpty());

  // An album entry never resolves to a track: the add action says so in its own words.
  messages.clear();
  searches.clear();
  ChartEntryList& list = *screen.rowList();
  const QRect album = list.visualRect(list.model()->index(0, 0));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.delegate().addRect(album).center());
  ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }));
  EXPECT_EQ(messages, QStringList{QStringLiteral("Could not find a match. Try searching manually.")});
  EXPECT_EQ(searches.size(), 1);
  EXPECT_EQ(addOpened, 0);
  // A click on the row plays it.
  messages.clear();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, album.center());
  ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }));
  EXPECT_EQ(messages, QStringList{QStringLiteral("Could not resolve. Searching instead...")});
  // The keyboard reaches the same actions: "+" adds the current row and Enter plays it.
  const QString albumKey = list.entries().identity(0);
  ASSERT_TRUE(waitUntil([&] {
    return screen.status(albumKey + QStringLiteral(":play")) == ChartResolveActionStatus::idle;
  }));
  list.setFocus();
  list.setCurrentIndex(list.model()->index(0, 0));
  messages.clear();
  QTest::keyClick(&list, Qt::Key_Plus);
  ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }));
  EXPECT_EQ(messages, QStringList{QStringLiteral("Could not find a match. Try searching manually.")});
  messages.clear();
  QTest::keyClick(&list, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }));
  EXPECT_EQ(messages, QStringList{QStringLiteral("Could not resolve. Searching instead...")});
}

TEST_F(ChartScreenTest, AResolvedEntryPlaysThroughThePlayerAndAnUnansweredOneSearches) {
  // The content resolver sends its searches to the loopback server, which knows the number
  // one under the artists and length the chart gives it, and serves its audio.
  const std::string tone =
      corvane::testing::read_file(player::testing::Tones::instance().tone(2).toStdString());
  const std::string audio = server.url("/tone.wav");
  std::atomic<bool> answering = true;
  server.set_handler([&](const corvane::testing::RecordedRequest& request) {
    if (request.target.rfind("/find", 0) == 0) {
      if (!answering) return corvane::testing::CannedResponse::text("unavailable", 503);
      return corvane::testing::CannedResponse::text("radio::" + audio + " Song\tA,B,C\t200000\n");
    }
    corvane::testing::CannedResponse response;
    response.headers = {{"Content-Type", "audio/wav"}};
    response.body = tone;
    return response;
  });
  // What the server answers must not outlive this test's values.
  const auto restore = qScopeGuard([&] {
    server.set_handler([](const corvane::testing::RecordedRequest&) {
      return corvane::testing::CannedResponse::text("ok");
    });
  });
  const auto set = player::testing::await(service->execute(
      QStringLiteral("radio"),
      bridge::PluginRequest_ContentResolver(bridge::ContentResolverCommand_GetTrackDetails(
          QStringLiteral("script:set search-url ") + QString::fromStdString(server.url("/find"))))));
  ASSERT_EQ(set.as<bridge::PluginResponse_TrackDetails>().field0().title(), QStringLiteral("set=true"));
  const auto finds = [&] {
    std::vector<std::string> targets;
    for (const auto& r : server.requests()) {
      if (r.target.rfind("/find", 0) == 0) targets.push_back(r.target);
    }
    return targets;
  };

  playInPlayer = true;
  auto& screen = openChart(QStringLiteral("top50"));
  ASSERT_TRUE(waitUntil([&] { return screen.mastheadPlay() != nullptr; }));
  const QString key =
      chartItemActionIdentity(screen.chartBloc().state().chartItems.first()) + QStringLiteral(":play");
  const QString resolved = QStringLiteral("radio::") + QString::fromStdString(audio);
  QTest::mouseClick(screen.mastheadPlay(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return screen.status(key) == ChartResolveActionStatus::success; }))
      << messages.join(", ").toStdString();
  ASSERT_EQ(played.size(), 1);
  ASSERT_EQ(played.first().first.tracks().size(), 1);
  EXPECT_EQ(played.first().first.tracks().first().id(), resolved);
  EXPECT_EQ(played.first().first.name(), QStringLiteral("Top 50"));
  // The first query is the title and every artist; the match is accepted at once.
  ASSERT_FALSE(finds().empty());
  EXPECT_EQ(finds().front(), "/find?q=Song%20A%20B%20C");
  EXPECT_TRUE(messages.isEmpty()) << messages.join(", ").toStdString();
  EXPECT_TRUE(searches.isEmpty());
  ASSERT_TRUE(waitUntil([&] {
    if (player->currentMedia().id() != resolved) return false;
    for (const auto& r : server.requests()) {
      if (r.target == "/tone.wav") return true;
    }
    return false;
  })) << player->currentMedia().id().toStdString();

  // With the plug-in's searches failing nobody answers: the page says so and searches for the
  // entry's title and artists instead.
  answering = false;
  ASSERT_TRUE(waitUntil([&] { return screen.status(key) == ChartResolveActionStatus::idle; }));
  const size_t asked = finds().size();
  QTest::mouseClick(screen.mastheadPlay(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !searches.isEmpty(); }));
  EXPECT_EQ(searches, QStringList{QStringLiteral("Song A B C")});
  EXPECT_EQ(messages, QStringList{QStringLiteral("Could not resolve. Searching instead...")});
  EXPECT_GT(finds().size(), asked);
  EXPECT_EQ(played.size(), 1);
  ASSERT_TRUE(waitUntil([&] { return screen.status(key) == ChartResolveActionStatus::idle; }));
}

TEST_F(ChartScreenTest, WithoutAContentResolverPlaySearchesAndAddOnlySaysSo) {
  auto& screen = openChart(QStringLiteral("top50"));
  ASSERT_TRUE(waitUntil([&] { return screen.mastheadPlay() != nullptr; }));
  unload(QStringLiteral("radio"), bridge::PluginType::contentResolver);
  screen.mastheadPlay()->click();
  EXPECT_EQ(messages, QStringList{QStringLiteral("No content resolver loaded. Install a plugin to play.")});
  EXPECT_EQ(searches.size(), 1);
  messages.clear();
  screen.mastheadAdd()->click();
  EXPECT_EQ(messages, QStringList{QStringLiteral("No content resolver loaded.")});
  EXPECT_EQ(searches.size(), 1);
  EXPECT_EQ(screen.status(chartItemActionIdentity(screen.chartBloc().state().chartItems.first()) +
                          QStringLiteral(":play")),
            ChartResolveActionStatus::idle);
}

TEST_F(ChartScreenTest, ThePageClosesWhenItsChartProviderIsUnloaded) {
  auto& screen = openChart(QStringLiteral("top50"));
  ASSERT_TRUE(waitUntil([&] { return screen.masthead() != nullptr; }));
  EXPECT_EQ(closes, 0);
  unload(QStringLiteral("charts"), bridge::PluginType::chartProvider);
  ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
}

}  // namespace
}  // namespace corvane::app::explore::testing
