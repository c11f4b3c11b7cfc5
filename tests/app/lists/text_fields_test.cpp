// The app's text fields that clear, each on its page opened through its route in the running
// app: every one shows the same clear button at its end while it holds text, painted alike, and
// the button empties it.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <functional>

#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/blocs/state_providers.h"
#include "app/routes/app_router.h"
#include "app/screens/library/add_to_playlist_screen.h"
#include "app/screens/library/import_process_screen.h"
#include "app/screens/library/library_screen.h"
#include "app/screens/search/search_screen.h"
#include "app/screens/widgets/field_clear_button.h"
#include "tests/app_support/app_root_test_support.h"
#include "tests/app_support/painted_pixels.h"

namespace corvane::app::lists::testing {
namespace {

using settings::testing::AppTest;
using settings::testing::drain;

// Starts the whole app for each test, so the fields are found on pages reached through the router,
// not on widgets built by hand.
class TextFieldsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    startApp(QSize(1100, 800));
  }
  template <class Page>
  Page* shown() const {
    // Pages of the same type may exist while hidden, so only a visible one counts, and the last
    // found wins. Stays null if none shows before the wait ends.
    Page* found = nullptr;
    waitUntil([&] {
      for (auto* page : root->findChildren<Page*>()) {
        if (page->isVisible()) found = page;
      }
      return found != nullptr;
    });
    return found;
  }
};

// One field to check. `open` navigates to its page and returns the field, or null when the page
// did not come up; the two hooks default to doing nothing, so a case sets them only when its page
// needs them.
struct FieldCase {
  const char* name;
  std::function<QLineEdit*()> open;
  // What else the page does on clearing (checked once the button is clicked), and what comes
  // before that clearing.
  std::function<bool()> clearedAlso = [] { return true; };
  std::function<void(QLineEdit*)> before = [](QLineEdit*) {};
};

TEST_F(TextFieldsTest, EveryFieldThatClearsHasTheKitsButtonAtItsEnd) {
  const bridge::Track track(QStringLiteral("radio::a"), QStringLiteral("Alpha"),
                            bridge::SharedList<bridge::ArtistSummary>(), std::nullopt, 1000u,
                            bridge::Artwork({}, std::nullopt, std::nullopt,
                                            bridge::ImageLayout::square),
                            std::nullopt, false, std::nullopt);
  const std::vector<FieldCase> cases = {
      {"library search",
       [this]() -> QLineEdit* {
         AppRouter::globalRouter().go(QStringLiteral("/Library"));
         auto* library = shown<LibraryScreen>();
         if (!library) return nullptr;
         library->openSearch();
         return library->searchField();
       }},
      {"search page",
       [this]() -> QLineEdit* {
         AppRouter::globalRouter().go(QStringLiteral("/Search"));
         auto* search = shown<SearchScreen>();
         return search ? search->searchField() : nullptr;
       },
       // The panel opens again with the default suggestions, even after a search closed it.
       [this] {
         // Looked up again instead of kept from `open`, so the check always runs on the page that
         // is visible now.
         auto* search = shown<SearchScreen>();
         return search && search->showsSuggestions();
       },
       [](QLineEdit* field) { QTest::keyClick(field, Qt::Key_Return); }},
      {"import address",
       [this]() -> QLineEdit* {
         AppRouter::globalRouter().go(QStringLiteral("/Library/ImportProcess?pluginId=none"));
         auto* import = shown<ImportProcessScreen>();
         return import ? import->urlField() : nullptr;
       }},
      {"add to playlist",
       [this, track]() -> QLineEdit* {
         // The cubit gets its track before the route is pushed, so the page finds it already there
         // when it is built.
         root->providers()->addToPlaylistCubit().setTrack(track);
         AppRouter::globalRouter().pushNamed(QStringLiteral("AddToPlaylist"));
         auto* page = shown<AddToPlaylistScreen>();
         return page ? page->searchField() : nullptr;
       }},
  };
  // The first field's ink becomes the measure for all later ones.
  std::optional<QColor> firstInk;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QLineEdit* field = c.open();
    ASSERT_NE(field, nullptr);
    // The geometry checks below need a field that has been laid out, not merely created.
    ASSERT_TRUE(waitUntil([&] { return field->isVisible() && field->width() > 100; }))
        << field->width();
    EXPECT_FALSE(field->isClearButtonEnabled()) << "not the toolkit's own";
    const auto buttons = field->findChildren<FieldClearButton*>();
    ASSERT_EQ(buttons.size(), 1);
    FieldClearButton* clear = buttons.first();
    // The button exists from the start and is only hidden, which is why it can be found before
    // anything is typed.
    EXPECT_FALSE(clear->isVisible()) << "an empty field has none";
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("abc"));
    ASSERT_TRUE(waitUntil([&] { return clear->isVisible(); }));
    // Inside the field at its end.
    const QRect box(clear->mapTo(field, QPoint()), clear->size());
    EXPECT_TRUE(field->rect().contains(box)) << box.x() << "," << box.y() << " in " << field->width() << "x" << field->height();
    // `right()` is the last column inside the box, so at most 8 px remain after it: in a 300 px
    // field, whose last column is 299, the button must reach at least 291.
    EXPECT_GE(box.right(), field->width() - 9);
    // Painted alike in every field, once faded in: the glyph in the muted text.
    QColor ink;
    // The button fades in, so its colour is polled. The first field has nothing to compare with
    // and waits until the ink stands out from its background by more than 60; each later one waits
    // until it is within 16 of the first.
    ASSERT_TRUE(waitUntil([&] {
      ink = app::testing::inkOf(app::testing::paintedArea(clear));
      return firstInk ? app::testing::colourDistance(ink, *firstInk) <= 16
                      : app::testing::colourDistance(
                            ink, app::testing::backgroundOf(app::testing::paintedArea(clear))) >
                            60;
    })) << ink.name().toStdString();
    if (!firstInk) firstInk = ink;
    // Runs while the field still holds "abc", so the search page submits a real search, and
    // clearing must then bring its suggestions back.
    c.before(field);
    QTest::mouseClick(clear, Qt::LeftButton, {}, clear->rect().center());
    EXPECT_TRUE(field->text().isEmpty());
    // The click must not take the focus away, so the user can go on typing at once.
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(waitUntil(c.clearedAlso));
    EXPECT_TRUE(waitUntil([&] { return !clear->isVisible(); }));
    // Leaves the page so that the next case starts from the same place, and lets pending events
    // finish first.
    AppRouter::globalRouter().go(QStringLiteral("/Explore"));
    drain();
  }
}

}  // namespace
}  // namespace corvane::app::lists::testing
