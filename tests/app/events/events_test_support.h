#pragma once

#include <QTest>
#include <functional>

#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/modal_route.h"
#include "app/services/corvane_updater_tools.h"
#include "tests/app/db/db_test_support.h"
#include "tests/support/loopback_http_server.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app::events::testing {

using app::testing::waitUntil;

using db::testing::await;
using db::testing::drainEvents;
using db::testing::LogCapture;

// The buttons of a kit dialog, found by label.
inline CorvaneDialogButton* dialogButton(ModalRoute* dialog, const QString& label) {
  for (auto* button : dialog->findChildren<CorvaneDialogButton*>()) {
    if (button->action().label == label) return button;
  }
  return nullptr;
}

// The update check answered by a loopback server: the code host's release and the hosted
// changelog, for an installed version of the test's choice.
class UpdateServer {
 public:
  UpdateServer() {
    answerChecks();
    server.set_handler([this](const corvane::testing::RecordedRequest& r) {
      if (r.target == "/releases/latest" && !tag.empty()) {
        return corvane::testing::CannedResponse::text("{\"tag_name\":\"" + tag + "\"}");
      }
      if (r.target == "/CHANGELOG.md" && !changelog.empty()) {
        return corvane::testing::CannedResponse::text(changelog);
      }
      return corvane::testing::CannedResponse::text("", 404);
    });
  }
  ~UpdateServer() { updater::environment() = app::testing::offlineUpdateEnvironment(); }

  // Points the update check here (again, after a fixture that points it elsewhere).
  void answerChecks() {
    auto& env = updater::environment();
    env.endpoints.releaseInfoUrl = QString::fromStdString(server.url("/releases/latest"));
    env.endpoints.mirrorReleaseUrl = QString::fromStdString(server.url("/best_release.json"));
    env.endpoints.changelogUrl = QString::fromStdString(server.url("/CHANGELOG.md"));
    env.isPackaged = [] { return false; };
  }

  void installed(const QString& version, const QString& build) {
    updater::environment().packageInfo = [version, build] {
      return platform::PackageInfo{version, build};
    };
  }
  // A new check, which the state holders' unforced checks then share.
  QVariantMap check() { return await(updater::getAppUpdates(true)); }

  std::string tag;
  std::string changelog;
  corvane::testing::LoopbackHttpServer server;
};

}  // namespace corvane::app::events::testing
