#pragma once

// The download tests run the real native download manager through the bridge, with a real
// content-resolver test plug-in whose streams point at a loopback HTTP server, and the app's
// database in a temporary folder.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <string>

#include "app/bridge/generated/types.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_future.h"
#include "app/services/db/global_db.h"
#include "app/services/plugin/plugin_service.h"
#include "tests/app/bridge/bridge_test_support.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace corvane::app::downloads::testing {

using bridge::testing::await;
using bridge::testing::runEventsFor;
using bridge::testing::waitUntil;

inline QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

bridge::Track makeTrack(const QString& id, const QString& title);

// The snackbar texts shown while it lives (no messenger exists in these tests, so the service
// prints each one).
class SnackbarCapture {
 public:
  SnackbarCapture();
  ~SnackbarCapture();
  // The texts shown so far, in order.
  QStringList messages();

 private:
  bool capturing_ = true;
  QStringList taken_;
};

// An application-support folder with the app's database, a plug-in service with the "content"
// resolver installed and loaded, and a server whose every answer is `body`.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A track the plug-in resolves to the server's `path`.
  bridge::Track serverTrack(const std::string& path, const QString& title) const {
    return makeTrack(QStringLiteral("content::") + QString::fromStdString(server.url(path)), title);
  }
  db::DownloadRepository repository() const;
  db::SettingsDAO settings() const { return db::SettingsDAO(db); }
  QString stateDir() const { return q(dir / "support" / "download_manager"); }
  QString stagingDir() const { return q(dir / "temp" / "corvane_downloads"); }

  corvane::testing::TempDir dir;
  std::string body = "not really audio";
  corvane::testing::LoopbackHttpServer server{[this](const corvane::testing::RecordedRequest&) {
    return corvane::testing::CannedResponse::text(body);
  }};
  db::DatabasePtr database;
  db::DbFuture db;
  std::shared_ptr<plugins::PluginService> plugins;
};

}  // namespace corvane::app::downloads::testing
