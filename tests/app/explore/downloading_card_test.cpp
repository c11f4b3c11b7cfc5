#include <gtest/gtest.h>

#include <QTest>

#include "app/screens/library/downloading_card_widget.h"
#include "app/screens/widgets/icon_button.h"
#include "tests/app/explore/explore_test_support.h"

namespace corvane::app::explore::testing {
namespace {

using Control = DownloadingCardWidget::Control;

DownloadProgress progressOf(QString taskId, DownloadState state, double progress,
                            std::optional<QString> message = std::nullopt,
                            std::optional<QString> low = std::nullopt) {
  bridge::Track track(QStringLiteral("t1"), QStringLiteral("Song"),
                      bridge::SharedList<bridge::ArtistSummary>(QList<bridge::ArtistSummary>{
                          bridge::ArtistSummary(QStringLiteral("a"), QStringLiteral("Ann"),
                                                std::nullopt, std::nullopt, std::nullopt),
                          bridge::ArtistSummary(QStringLiteral("b"), QStringLiteral("Bo"),
                                                std::nullopt, std::nullopt, std::nullopt)}),
                      std::nullopt, std::nullopt,
                      bridge::Artwork(QStringLiteral("main.jpg"), low, std::nullopt,
                                      bridge::ImageLayout::square),
                      std::nullopt, false, std::nullopt);
  return {DownloadTask{std::move(taskId), track, QStringLiteral("m1")},
          DownloadStatus{state, progress, std::move(message)}};
}

TEST(DownloadingCard, EachStateShowsItsWordPercentageAndControls) {
  struct Case {
    DownloadState state;
    double progress;
    const char* word;
    const char* percent;
    QList<Control> controls;
  };
  const Case cases[] = {
      {DownloadState::queued, 0, "Queued", "0%", {Control::cancel}},
      {DownloadState::resolving, 0.1, "Resolving", "10%", {Control::pause, Control::cancel}},
      {DownloadState::downloading, 0.456, "Downloading", "46%", {Control::pause, Control::cancel}},
      {DownloadState::paused, 0.5, "Paused", "50%", {Control::resume, Control::cancel}},
      {DownloadState::retrying, 0.5, "Retrying", "50%", {Control::pause, Control::cancel}},
      {DownloadState::fetchingMetadata, 1, "Tagging", "100%", {Control::pause, Control::cancel}},
      {DownloadState::completed, 1, "Completed", "100%", {}},
      {DownloadState::failed, 0.3, "Failed", "30%", {Control::resume, Control::cancel}},
      {DownloadState::cancelled, 0.3, "Cancelled", "30%", {}},
  };
  QWidget window;
  for (const auto& c : cases) {
    DownloadingCardWidget card(progressOf(QStringLiteral("task"), c.state, c.progress), {}, &window);
    EXPECT_EQ(DownloadingCardWidget::stateText(c.state), QString::fromLatin1(c.word));
    EXPECT_EQ(card.percentText(), QString::fromLatin1(c.percent)) << c.word;
    EXPECT_EQ(card.shownControls(), c.controls) << c.word;
    // A task without an id has no controls in any state.
    DownloadingCardWidget anonymous(progressOf(QString(), c.state, c.progress), {}, &window);
    EXPECT_TRUE(anonymous.shownControls().isEmpty()) << c.word;
  }
}

TEST(DownloadingCard, TheSecondLineIsTheMessageElseTheArtistsAndControlsForwardTheTaskId) {
  QWidget window;
  DownloadingCardWidget plain(progressOf(QStringLiteral("x"), DownloadState::downloading, 0), {},
                              &window);
  EXPECT_EQ(plain.secondLine(), QStringLiteral("Ann, Bo"));
  DownloadingCardWidget told(progressOf(QStringLiteral("x"), DownloadState::retrying, 0,
                                        QStringLiteral("Retrying in 5 s")),
                             {}, &window);
  EXPECT_EQ(told.secondLine(), QStringLiteral("Retrying in 5 s"));

  QStringList calls;
  DownloadingCardWidget::Controls controls;
  controls.pause = [&](const QString& id) { calls << "pause " + id; };
  controls.resume = [&](const QString& id) { calls << "resume " + id; };
  controls.cancel = [&](const QString& id) { calls << "cancel " + id; };
  DownloadingCardWidget failed(progressOf(QStringLiteral("task-7"), DownloadState::failed, 0.2),
                               controls, &window);
  failed.controlButton(Control::resume)->click();
  failed.controlButton(Control::cancel)->click();
  EXPECT_EQ(failed.controlButton(Control::pause), nullptr);
  EXPECT_EQ(calls, (QStringList{"resume task-7", "cancel task-7"}));
}

// The pause control is a paused circle: its ring runs through the gap between the two bars.
TEST(DownloadingCard, PauseIsDrawnAsAPausedCircle) {
  QWidget window;
  DownloadingCardWidget card(progressOf(QStringLiteral("x"), DownloadState::downloading, 0.2), {},
                             &window);
  IconButton* pause = card.controlButton(Control::pause);
  ASSERT_NE(pause, nullptr);
  const QImage picture = pause->grab().toImage();
  const QRect between(picture.width() / 2 - 1, 0, 3, picture.height());
  const QRect ring = app::testing::inkBox(picture, between,
                                          [](const QColor& c) { return c.alpha() > 100; });
  ASSERT_FALSE(ring.isEmpty()) << "bars alone leave their gap empty";
  EXPECT_GE(ring.height(), 12) << "from the ring's top to its bottom";
}

}  // namespace
}  // namespace corvane::app::explore::testing
