#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QToolButton>

#include "app/blocs/local_music/local_music_cubit.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/library/local_music_screen.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "tests/app/local_music/local_music_test_support.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app::testing {
namespace {

// With no folder and no tracks the page offers to add one; its notice and buttons must be whole
// at any window width, and its header actions carry the app's own icons.
TEST_F(LocalMusicTest, TheEmptyPageShowsItsWholeNoticeAtEveryWidth) {
  auto music = service();
  LocalMusicCubit cubit(music);
  QWidget host;
  new l10n::LocalizationScope(&host, {QStringLiteral("en")});
  host.resize(900, 640);
  host.show();
  LocalMusicScreen screen(cubit, {}, {}, &host);
  screen.resize(900, 640);
  screen.show();
  const bool loaded = app::testing::waitUntil([&] {
    return std::holds_alternative<LocalMusicLoaded>(cubit.state()) &&
           screen.findChild<SignBoardWidget*>(QStringLiteral("noMusic"));
  });
  ASSERT_TRUE(loaded);

  for (const char* name : {"rescan", "addFolder", "searchToggle"}) {
    auto* button = screen.findChild<QToolButton*>(QString::fromLatin1(name));
    ASSERT_TRUE(button) << name;
    EXPECT_FALSE(button->icon().isNull()) << name;
  }

  for (int width : {900, 480, 260}) {
    screen.resize(width, 640);
    QCoreApplication::processEvents();
    auto* notice = screen.findChild<SignBoardWidget*>(QStringLiteral("noMusic"));
    ASSERT_TRUE(notice);
    // The board is as high as its wrapped text needs and no wider than the page.
    EXPECT_TRUE(app::testing::waitUntil([&] {
      return notice->width() > 0 && notice->height() >= notice->heightForWidth(notice->width());
    })) << "width "
        << width << ": " << notice->height() << " < " << notice->heightForWidth(notice->width());
    EXPECT_LE(notice->width(), screen.width()) << "width " << width;
    screen.grab().save(
        QStringLiteral(CORVANE_BINARY_DIR "/tests/local_music_empty_%1.png").arg(width));
  }
}

}  // namespace
}  // namespace corvane::app::testing
