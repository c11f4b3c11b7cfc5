#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/screens/player/audio_player_view.h"
#include "app/screens/player/segments_sheet.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "tests/app/player_screens/player_screens_support.h"

namespace corvane::app {
namespace {

using testing::await;
using testing::inkBox;
using testing::waitUntil;
using bridge::SegmentType;
using bridge::TrackSegment;

TEST(SegmentTimeTest, MinutesAndSecondsUnderAnHourAndHoursFromOne) {
  const struct {
    quint64 ms;
    const char* text;
  } cases[] = {{0, "00:00"},          {30'000, "00:30"},   {65'000, "01:05"},
               {90'500, "01:30"},     {3'599'999, "59:59"}, {3'600'000, "1:00:00"},
               {3'725'000, "1:02:05"}, {36'000'000, "10:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(formatSegmentTime(c.ms), c.text) << c.ms;
}

// Plug-ins that answer from a table: each id's answer, or a failure for the ids in `failing`.
struct FakePlugins {
  QList<SegmentSources::Installed> installed;
  QStringList loaded;
  QMap<QString, bridge::PluginResponse> answers;
  QStringList failing;
  QStringList asked;

  SegmentSources sources() {
    SegmentSources s;
    s.loadedPluginIds = [this] { return loaded; };
    s.installedPlugins = [this]() -> QCoro::Task<QList<SegmentSources::Installed>> {
      co_return installed;
    };
    s.execute = [this](QString id,
                       bridge::PluginRequest request) -> QCoro::Task<bridge::PluginResponse> {
      const auto* resolver = std::get_if<bridge::PluginRequest_ContentResolver>(&request.value());
      const auto* command =
          resolver ? std::get_if<bridge::ContentResolverCommand_GetSegmentsForTrack>(
                         &resolver->field0().value())
                   : nullptr;
      asked << id + QLatin1Char('/') + (command ? command->id() : QString());
      if (failing.contains(id)) throw std::runtime_error("unreachable");
      co_return answers.value(id, bridge::PluginResponse_Segments({}));
    };
    return s;
  }
};

bridge::PluginResponse segmentsOf(int count) {
  QList<TrackSegment> list;
  for (int i = 0; i < count; ++i) {
    list << TrackSegment(SegmentType::chapter, quint64(i) * 1000, quint64(i + 1) * 1000,
                         QStringLiteral("Part %1").arg(i), false);
  }
  return bridge::PluginResponse_Segments(list);
}

TEST(FetchSegmentsTest, TheFirstLoadedResolverWithSegmentsAnswers) {
  using T = bridge::PluginType;
  FakePlugins plugins;
  plugins.installed = {{"lyrics", T::lyricsProvider}, {"absent", T::contentResolver},
                       {"broken", T::contentResolver}, {"empty", T::contentResolver},
                       {"other", T::contentResolver},  {"three", T::contentResolver},
                       {"later", T::contentResolver}};
  plugins.loaded = {"lyrics", "broken", "empty", "other", "three", "later"};
  plugins.failing = {"broken"};
  plugins.answers.insert("empty", segmentsOf(0));
  plugins.answers.insert("other", bridge::PluginResponse_Ack());
  plugins.answers.insert("three", segmentsOf(3));
  plugins.answers.insert("later", segmentsOf(1));

  const auto segments = await(fetchSegments(plugins.sources(), "p::1"));
  EXPECT_EQ(segments.size(), 3);
  // Not loaded, not a resolver or after the answer: never asked.
  EXPECT_EQ(plugins.asked, (QStringList{"broken/p::1", "empty/p::1", "other/p::1", "three/p::1"}));

  FakePlugins none;
  none.installed = {{"empty", T::contentResolver}};
  none.loaded = {"empty"};
  EXPECT_TRUE(await(fetchSegments(none.sources(), "p::1")).isEmpty());
}

using SegmentsSheetTest = testing::PlayerScreensTest;

TEST_F(SegmentsSheetTest, TheSheetListsTheSegmentsAndATapSeeksToTheStart) {
  play({tone("p::1", 120)});
  pauseAndSettle();
  auto* window = keep(new QWidget);
  window->resize(800, 700);
  window->show();
  FakePlugins plugins;
  plugins.installed = {{"yt", bridge::PluginType::contentResolver}};
  plugins.loaded = {"yt"};
  plugins.answers.insert(
      "yt", bridge::PluginResponse_Segments(
                {TrackSegment(SegmentType::intro, 0, 30'000, std::nullopt, false),
                 TrackSegment(SegmentType::sponsor, 90'500, 100'000, QStringLiteral("Ad"), false)}));
  auto& engine = music->engine();
  SegmentsSheet* sheet = showSegmentsSheet(
      window, [&](std::chrono::milliseconds at) { auto seeking = music->seek(at); }, "p::1",
      plugins.sources());
  ASSERT_NE(sheet, nullptr);
  ModalRoute* route = ModalRoute::of(sheet);
  ASSERT_NE(route, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !sheet->loading(); }));
  EXPECT_EQ(plugins.asked, QStringList{"yt/p::1"});
  ASSERT_EQ(sheet->rows().size(), 2);
  EXPECT_EQ(SegmentsSheet::rowTexts(sheet->rows()[0]),
            (QStringList{"Untitled Segment", QStringLiteral("00:00 – 00:30")}));
  EXPECT_EQ(SegmentsSheet::rowTexts(sheet->rows()[1]),
            (QStringList{"Ad", QStringLiteral("01:30 – 01:40")}));
  // It opens at half the window's height.
  ASSERT_TRUE(waitUntil([&] {
    return std::abs(window->height() - route->contentGeometry().y() - 350) <= 2;
  }));

  QPointer<ModalRoute> open(route);
  QTest::mouseClick(sheet->rows()[1], Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    return std::abs(std::chrono::duration<double>(engine.position()).count() - 90.5) < 0.3;
  })) << std::chrono::duration<double>(engine.position()).count() << " open " << bool(open);
  ASSERT_TRUE(waitUntil([&] { return !open || open->isClosing(); })) << "the sheet closes";
}

TEST_F(SegmentsSheetTest, TheFullPlayersButtonOpensTheSheetForThePlayingTrack) {
  play({tone("p::1", 60)});
  auto* view = keep(new AudioPlayerView(*cubit, *mini, overlay, {}));
  view->resize(1100, 760);
  view->show();
  // No plug-in is loaded here: the spinner gives way to the empty text.
  view->segmentsButton()->click();
  ModalRoute* route = ModalRoute::topmostOver(view);
  ASSERT_NE(route, nullptr);
  auto* sheet = qobject_cast<SegmentsSheet*>(route->content());
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !sheet->loading(); }));
  EXPECT_TRUE(sheet->emptyLabel()->isVisible());
  EXPECT_EQ(sheet->emptyLabel()->text(), "No segments available");
  EXPECT_TRUE(sheet->rows().isEmpty());
  // Open at half the window's height, the text stands in the middle of what shows of the sheet
  // under its title.
  ASSERT_TRUE(waitUntil(
      [&] { return std::abs(sheet->mapTo(view, QPoint()).y() - view->height() / 2) <= 2; }));
  QCoreApplication::processEvents();
  const auto* title = sheet->findChild<QLabel*>(QStringLiteral("segmentsSheetTitle"));
  const int top = title->mapTo(view, QPoint(0, title->height())).y();
  const QRect body(sheet->mapTo(view, QPoint()).x(), top, sheet->width(), view->height() - top);
  const QRect text = inkBox(view->grab().toImage(), body,
                            [](const QColor& c) { return c.lightness() > 120; });
  ASSERT_FALSE(text.isEmpty());
  EXPECT_NEAR(text.center().y(), (top + view->height()) / 2, 6);
  EXPECT_NEAR(text.center().x(), view->width() / 2, 6);
  route->pop();
}

}  // namespace
}  // namespace corvane::app
