#include <gtest/gtest.h>

#include <atomic>

#include "app/plugins/blocs/content/content_bloc.h"
#include "tests/app/search/search_test_support.h"

namespace corvane::app::search::testing {
namespace {

class LatePageTest : public SearchFixture {};

// A page still on its way when the search it belongs to is replaced must not come back.
TEST_F(LatePageTest, APageOfAReplacedSearchIsDropped) {
  install("other", "content-resolver", "plugin-content-resolver");
  struct Case {
    const char* name;
    std::function<void(ContentBloc&)> supersede;
    std::function<bool(const ContentState&)> settled;
  };
  const Case cases[] = {
      {"a newer search",
       [](ContentBloc& b) { b.add(SearchContent{QStringLiteral("newer")}); },
       [](const ContentState& s) { return s.searchStatus == SearchStatus::loaded; }},
      {"a clear", [](ContentBloc& b) { b.add(ClearSearch{}); },
       [](const ContentState& s) { return s.searchStatus == SearchStatus::initial; }},
      {"another plug-in",
       [](ContentBloc& b) {
         b.add(SetActiveContentPlugin{QStringLiteral("other")});
         b.add(SearchContent{QStringLiteral("newer")});
       },
       [](const ContentState& s) { return s.searchStatus == SearchStatus::loaded; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    corvane::testing::Gate gate;
    std::atomic<int> served{0};
    server.set_handler([&](const corvane::testing::RecordedRequest&) {
      if (served++ > 0) gate.pass();
      return corvane::testing::CannedResponse::text(songLines(5));
    });
    ContentBloc bloc(*service);
    bloc.add(SetActiveContentPlugin{QStringLiteral("radio")});
    bloc.add(SearchContent{pageQuery()});
    ASSERT_TRUE(waitUntil([&] { return bloc.state().searchStatus == SearchStatus::loaded; }));
    bloc.add(LoadMoreSearchContent{*bloc.state().searchResults->nextPageToken()});
    ASSERT_TRUE(waitUntil([&] { return served == 2; }));
    c.supersede(bloc);
    gate.open();
    QList<ContentState> published;
    QObject::connect(&bloc, &StateHolderBase::stateChanged, &bloc,
                     [&] { published << bloc.state(); });
    ASSERT_TRUE(waitUntil([&] { return c.settled(bloc.state()) && served == 2; }));
    QTest::qWait(50);
    for (const auto& s : published) {
      EXPECT_FALSE(s.searchResults && s.searchResults->items()->size() == 10);
    }
    EXPECT_NE(bloc.state().searchQuery, pageQuery());
    bloc.close();
  }
}

}  // namespace
}  // namespace corvane::app::search::testing
