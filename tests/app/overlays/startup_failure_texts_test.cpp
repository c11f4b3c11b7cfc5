#include <gtest/gtest.h>

#include <QLabel>

#include "app/l10n/app_localizations.h"
#include "app/screens/overlays/startup_failure_app.h"
#include "tests/app/overlays/overlays_test_support.h"

namespace corvane::app {
namespace {

TEST(StartupFailureTexts, FollowTheSystemsLanguagesAmongTheCatalogues) {
  testing::app();
  const struct {
    QStringList preferred;
    const char* shown;
  } cases[] = {
      {{"ja-JP"}, "ja"},
      {{"xx-YY", "pt-BR"}, "pt"},
      {{"fr-CA", "de-DE"}, "fr"},
      // No supported language at all: the catalogue's own choice.
      {{"xx"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preferred.join(',').toStdString());
    const auto& texts =
        l10n::lookupAppLocalizations(c.shown ? l10n::AppLocale{QString::fromLatin1(c.shown), {}}
                                             : l10n::resolveAppLocale(std::nullopt, c.preferred));
    StartupFailureApp screen("database is locked", c.preferred);
    EXPECT_EQ(screen.headingLabel()->text(), texts.backupStartupFailed());
    EXPECT_EQ(screen.detailsLabel()->text(), texts.backupStartupFailedDetails());
    EXPECT_EQ(screen.errorLabel()->text(), "database is locked");
  }
  StartupFailureApp german("SQLite error 14: unable to open database file", {"de-DE"});
  testing::saveShots(german, "startup_failure_de");
}

}  // namespace
}  // namespace corvane::app
