#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QVBoxLayout>

#include "app/blocs/global_events/global_events_cubit.h"
#include "app/routes/app_router.h"
#include "app/screens/widgets/global_event_listener.h"
#include "tests/app/db/dao_fixture.h"
#include "tests/app/events/events_test_support.h"

namespace corvane::app {
namespace {

// Takes the addresses the app hands to the system's browser.
class BrowserStandIn : public QObject {
  Q_OBJECT
 public:
  BrowserStandIn() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
  ~BrowserStandIn() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
  QList<QUrl> opened;

 public Q_SLOTS:
  void open(const QUrl& url) { opened << url; }
};

using events::testing::await;
using events::testing::dialogButton;
using events::testing::drainEvents;
using events::testing::waitUntil;

QStringList labelsOf(const QWidget* widget) {
  QStringList texts;
  for (const auto* label : widget->findChildren<QLabel*>()) texts << label->accessibleName();
  return texts;
}

// A newer release on the loopback code host, checked against this test's database.
class UpdateDialogTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    updater::environment().settings = db::SettingsDAO(db);
    server.installed(QStringLiteral("1.2.3"), QStringLiteral("45"));
    server.tag = "v1.3.0+50";
    server.check();
  }

  std::optional<QString> prompted() const {
    return await(db::SettingsDAO(db).getSettingStr(QStringLiteral("updatePrompted")));
  }
  std::unique_ptr<GlobalEventsCubit> startRun() {
    return std::make_unique<GlobalEventsCubit>(db::SettingsDAO(db));
  }
  // The app's root around a listener of `events`; without a router the dialog opens over it.
  GlobalEventListener* showListener(GlobalEventsCubit& events) {
    root.resize(900, 640);
    auto* layout = new QVBoxLayout(&root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* listener = new GlobalEventListener(new QLabel("page"), key, &events, &root);
    layout->addWidget(listener);
    root.show();
    return listener;
  }

  events::testing::UpdateServer server;
  QWidget root;
  NavigatorKey key;
};

TEST_F(UpdateDialogTest, AnUpdateCountsAsAnnouncedOnlyOnceItsDialogWasShown) {
  const UpdateAvailable expected{QStringLiteral("1.3.0"), QStringLiteral("50"),
                                 GlobalEventsCubit::projectPageUrl};
  {
    // A run in which nothing shows the event does not use the announcement up.
    auto unseen = startRun();
    ASSERT_TRUE(waitUntil([&] { return unseen->state() == GlobalEventsState(expected); }));
    drainEvents();
    EXPECT_EQ(prompted(), std::nullopt);
  }

  auto events = startRun();
  GlobalEventListener* listener = showListener(*events);
  ASSERT_TRUE(waitUntil([&] { return listener->updateDialog() != nullptr; }));
  ModalRoute* dialog = listener->updateDialog();
  EXPECT_TRUE(dialog->isVisible());
  const QString texts = labelsOf(dialog).join('|');
  EXPECT_TRUE(texts.contains("Update Available")) << texts.toStdString();
  EXPECT_TRUE(texts.contains("A new version of Corvane is available.\n\nVersion: 1.3.0+50"))
      << texts.toStdString();
  ASSERT_TRUE(waitUntil([&] { return prompted() == QStringLiteral("1.3.0+50"); }));

  // Later only closes the dialog.
  BrowserStandIn browser;
  CorvaneDialogButton* later = dialogButton(dialog, "Later");
  ASSERT_NE(later, nullptr);
  QTest::mouseClick(later, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return listener->updateDialog() == nullptr; }));
  EXPECT_TRUE(browser.opened.isEmpty());

  // The next run finds the same release and stays quiet; a new build is announced again.
  auto again = startRun();
  await(again->checkForUpdates());
  EXPECT_EQ(again->state(), GlobalEventsState(GlobalEventsInitial{}));
  server.tag = "v1.3.0+51";
  server.check();
  auto newer = startRun();
  await(newer->checkForUpdates());
  EXPECT_EQ(newer->state(),
            GlobalEventsState(UpdateAvailable{QStringLiteral("1.3.0"), QStringLiteral("51"),
                                              GlobalEventsCubit::projectPageUrl}));
}

TEST_F(UpdateDialogTest, UpdateNowClosesTheDialogAndOpensTheProjectPage) {
  BrowserStandIn browser;
  auto events = startRun();
  GlobalEventListener* listener = showListener(*events);
  ASSERT_TRUE(waitUntil([&] { return listener->updateDialog() != nullptr; }));
  CorvaneDialogButton* now = dialogButton(listener->updateDialog(), "Update Now");
  ASSERT_NE(now, nullptr);
  EXPECT_TRUE(now->action().isPrimary);
  QTest::mouseClick(now, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !browser.opened.isEmpty(); }));
  EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(GlobalEventsCubit::projectPageUrl)});
  EXPECT_EQ(listener->updateDialog(), nullptr);
  EXPECT_TRUE(waitUntil([&] { return prompted() == QStringLiteral("1.3.0+50"); }));
}

TEST_F(UpdateDialogTest, WithUpdateNotificationsOffNothingIsAnnouncedOrRecorded) {
  await(db::SettingsDAO(db).putSettingBool(QStringLiteral("auto_update_notify"), false));
  auto events = startRun();
  GlobalEventListener* listener = showListener(*events);
  await(events->checkForUpdates());
  drainEvents();
  EXPECT_EQ(events->state(), GlobalEventsState(GlobalEventsInitial{}));
  EXPECT_EQ(listener->updateDialog(), nullptr);
  EXPECT_EQ(prompted(), std::nullopt);
}

}  // namespace
}  // namespace corvane::app

#include "update_dialog_test.moc"
