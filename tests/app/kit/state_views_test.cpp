/*
 * Checks the widgets a page shows in place of its content: a board with an icon and a message, the
 * same board as an error with a retry button, and a loading skeleton. Each test puts a widget into
 * a themed host of a chosen width, lets Qt lay it out and then compares geometry, texts and state
 * with what the message or the shape needs. Widgets made with new are parented to the host and go
 * when it does. Some cases also save a picture of the host.
 */
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/core/theme/motion.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "tests/app/kit/kit_test_support.h"

namespace corvane::app {
namespace {

using testing::waitUntil;
using testing::themedHost;

const QString kLong = QStringLiteral(
    "No music found in the folders you chose. Add a folder that holds audio files, or scan "
    "the device again once your files have been copied over.");

// Puts the widget alone in a column of the host and lays it out.
template <class W>
W* inColumn(QWidget* host, W* widget) {
  // A widget holds one layout, so a host can pass through here only once; a second call would
  // leave the new layout uninstalled.
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(widget);
  layout->addStretch();
  host->show();
  // Showing the host leaves layout work in the event queue. Running it here gives the widget its
  // real geometry before the caller measures it.
  QCoreApplication::processEvents();
  return widget;
}

TEST(StateViewsTest, AnEmptyStateIsNeverLowerThanItsTextAtAnyWidth) {
  for (int width : {140, 260, 480, 900}) {
    // The host is far too low: the board still takes the height its text needs.
    auto host = themedHost(width, 60);
    auto* board = inColumn(host.get(), new SignBoardWidget(kLong, Glyph::musicNote, host.get()));
    QFont font = board->font();
    font.setPixelSize(AppTextSizes::body);
    // The text wraps in the board's width less 32 px, so a 140 px board leaves it 108 px. The
    // height of 100000 px is only room to grow into.
    const QRect text = QFontMetrics(font).boundingRect(
        QRect(0, 0, board->width() - 32, 100000), Qt::AlignHCenter | Qt::TextWordWrap, kLong);
    EXPECT_GE(board->height(), text.height() + 40) << "at width " << width;
    // A layout respects the minimum height even in a host of 60 px, so this value has to follow
    // the width the board was really given.
    EXPECT_EQ(board->minimumHeight(), board->heightForWidth(board->width()));
    if (width == 140) testing::savePicture(host.get(), "kit_empty_state_narrow");
  }
  // Narrower needs taller.
  SignBoardWidget board(kLong, Glyph::musicNote);
  EXPECT_GT(board.heightForWidth(160), board.heightForWidth(600));
}

TEST(StateViewsTest, AnErrorStateOffersTheCataloguesTryAgainBelowItsMessage) {
  struct Case {
    const char* language;
    const char* label;
  } cases[] = {{"en", "Try again"}, {"de", "Erneut versuchen"}};
  for (const auto& c : cases) {
    auto host = themedHost(360, 400, QString::fromLatin1(c.language));
    int retries = 0;
    auto* board = inColumn(host.get(), SignBoardWidget::error(kLong, [&] { ++retries; }, host.get()));
    EXPECT_EQ(board->kind(), SignBoardWidget::Kind::error);
    EXPECT_EQ(board->icon(), Glyph::warning);
    QPushButton* action = board->actionButton();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), QString::fromUtf8(c.label)) << c.language;
    EXPECT_TRUE(board->rect().contains(action->geometry())) << c.language;
    EXPECT_GE(action->width(), action->sizeHint().width()) << "its label fits";
    action->click();
    EXPECT_EQ(retries, 1);
    // Wrapping one side in std::string compares characters; == on two char pointers would compare
    // addresses.
    if (std::string(c.language) == "de") testing::savePicture(host.get(), "kit_error_state_de");
  }
  // Without a way to retry there is no button.
  auto host = themedHost(360, 400);
  EXPECT_FALSE(SignBoardWidget::error(kLong, nullptr, host.get())->actionButton());
}

TEST(StateViewsTest, ASkeletonTakesTheShapeOfWhatIsComingAndShimmersOnlyWithMotion) {
  auto host = themedHost(800, 600);
  auto* tiles = inColumn(host.get(), new LoadingSkeleton(LoadingSkeleton::Shape::tiles, 8, host.get()));
  // Four tiles a line at 800 px, one at 200 px: twice the lines, twice the height, and
  // every placeholder inside the width.
  EXPECT_EQ(tiles->heightForWidth(200), 8 * tiles->heightForWidth(800) / 2);
  for (int width : {100, 200, 800}) {
    for (const QRectF& block : tiles->blocks(width)) {
      EXPECT_LE(block.right(), width) << width;
      EXPECT_GE(block.left(), 0);
    }
  }
  EXPECT_EQ(tiles->accessibleName(), QString::fromUtf8("Loading…"));
  EXPECT_TRUE(tiles->shimmering());
  // The switch is shared by the whole process, so it has to be turned on again below or later
  // tests would run without motion.
  Motion::instance().setEnabled(false);
  EXPECT_FALSE(tiles->shimmering());
  Motion::instance().setEnabled(true);
  EXPECT_TRUE(tiles->shimmering());
  tiles->hide();
  EXPECT_FALSE(tiles->shimmering()) << "nothing runs while hidden";

  LoadingSkeleton rows(LoadingSkeleton::Shape::rows, 3);
  EXPECT_EQ(rows.blocks(360).size(), 9) << "a cover and two lines a row";
  EXPECT_EQ(rows.heightForWidth(360), rows.heightForWidth(1200)) << "rows stretch, not wrap";
}

TEST(StateViewsTest, PictureOfTheThreeStates) {
  auto host = themedHost(420, 760);
  auto* layout = new QVBoxLayout(host.get());
  layout->addWidget(new SignBoardWidget(kLong, Glyph::musicNote, host.get()));
  layout->addWidget(SignBoardWidget::error(QStringLiteral("The scan failed: permission denied"),
                                           [] {}, host.get()));
  layout->addWidget(new LoadingSkeleton(LoadingSkeleton::Shape::rows, 3, host.get()));
  layout->addStretch();
  QPalette palette = host->palette();
  palette.setColor(QPalette::Window, AppColors::background);
  host->setPalette(palette);
  host->setAutoFillBackground(true);
  ASSERT_TRUE(waitUntil([&] { return host->isVisible(); }));
  testing::savePicture(host.get(), "kit_states");
}

}  // namespace
}  // namespace corvane::app
