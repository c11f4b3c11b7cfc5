#pragma once

// The start-up overlays' tests: a home of their own with the app's real database, the real
// native library, and loopback servers for the plug-in catalogue and the country look-up.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>
#include <QUrl>

#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "app/bridge/native_lib.h"
#include "app/services/plugin_bootstrap_service.h"
#include "app/utils/country_info.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_http_server.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app::testing {

// A package of a test component as the build's fixtures hold it, packed as the store serves it.
std::string packedPlugin(const std::string& id, const std::string& type = "content-resolver");

// Saves pictures of the widget at a narrow and a wide window into the build's screenshots
// folder, for people to look at.
void saveShots(QWidget& widget, const QString& name);

// Chooses the entry with that value as a user would (the field's activation).
void choose(QComboBox* field, const QString& value);

class OverlayFixture : public StartupFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string url(const std::string& path) const { return server->url(path); }
  void serve(const std::string& path, corvane::testing::CannedResponse response);
  void serve(const std::string& path, std::string body) {
    serve(path, corvane::testing::CannedResponse::text(std::move(body)));
  }
  // Answers the next request for `path` with `response`, before what `serve` gave it.
  void serveOnce(const std::string& path, corvane::testing::CannedResponse response);
  // Holds every request for `path` at the gate until the test opens it. The server answers
  // nothing else meanwhile.
  void hold(const std::string& path, corvane::testing::Gate& gate);
  int hitsOf(const std::string& path);
  // A catalogue with one repository to install, holding one plug-in per id.
  void serveCatalogueOf(const std::vector<std::string>& ids);
  db::SettingsDAO settings() const { return db::SettingsDAO(db::DBProvider::db); }
  // Opens the database of this home as the start-up does.
  void openDatabase();

  std::unique_ptr<corvane::testing::LoopbackHttpServer> server;
  std::mutex mutex;
  std::map<std::string, corvane::testing::CannedResponse> responses;
  std::map<std::string, std::deque<corvane::testing::CannedResponse>> onceResponses;
  std::map<std::string, corvane::testing::Gate*> gates;
  std::map<std::string, int> hits;
  QByteArray savedLocale;
  QList<QUrl> savedLookups;
};

}  // namespace corvane::app::testing
