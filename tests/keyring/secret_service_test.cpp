// Plug-in API keys in a real Secret Service: the wrapper (with_secret_service.sh) runs this
// program in a private session bus with gnome-keyring's daemon unlocked, and a home of its own.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <memory>

#include "app/bridge/generated/types.h"
#include "app/services/db/dao/plugin_storage_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/db/global_db.h"
#include "app/services/keyring.h"
#include "app/services/plugin/plugin_event_bus.h"
#include "app/services/plugin/plugin_key_secrets.h"
#include "app/services/plugin/plugin_service.h"
#include "app/services/plugin/plugin_storage_service.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app::plugins {
namespace {

using app::testing::await;
using app::testing::folderOf;

class NativeEnvironment : public app::testing::AppEnvironment {
 public:
  void SetUp() override {
    AppEnvironment::SetUp();
    app::testing::startNativeLibrary();
  }
};
const auto* environment = ::testing::AddGlobalTestEnvironment(
    new NativeEnvironment);  // NOLINT(cppcoreguidelines-owning-memory)

// The items of the keyring's default collection, as any Secret Service client sees them.
QList<QDBusObjectPath> storedItems() {
  QDBusInterface service(QStringLiteral("org.freedesktop.secrets"),
                         QStringLiteral("/org/freedesktop/secrets"),
                         QStringLiteral("org.freedesktop.Secret.Service"),
                         QDBusConnection::sessionBus());
  const QDBusReply<QDBusObjectPath> alias =
      service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
  if (!alias.isValid()) {
    ADD_FAILURE() << alias.error().message().toStdString();
    return {};
  }
  QDBusInterface properties(QStringLiteral("org.freedesktop.secrets"), alias.value().path(),
                            QStringLiteral("org.freedesktop.DBus.Properties"),
                            QDBusConnection::sessionBus());
  const QDBusReply<QDBusVariant> items =
      properties.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Collection"),
                      QStringLiteral("Items"));
  if (!items.isValid()) {
    ADD_FAILURE() << items.error().message().toStdString();
    return {};
  }
  return qdbus_cast<QList<QDBusObjectPath>>(items.value().variant());
}

// The files under `folder` whose bytes hold the text, in UTF-8 or UTF-16.
QStringList filesHolding(const QString& folder, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  QStringList found;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = file.readAll();
    if (bytes.contains(utf8) || bytes.contains(utf16)) found << file.fileName();
  }
  return found;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qEnvironmentVariableIsSet("CORVANE_PRIVATE_KEYRING"))
        << "run through with_secret_service.sh: this program writes into the session's keyring";
    ASSERT_TRUE(Keyring::reachable()) << "the private Secret Service is not on the session bus";
    database = db::Database::open(folderOf(dir), "dbv3", db::globalDbSchemas());
    db = db::DbFuture::ready(database);
    db::DBProvider::db = db;
    db::DBProvider::appSuppDir = folderOf(dir);
  }
  void TearDown() override {
    storage.reset();
    service.reset();
    app::testing::drainEvents();
    if (database) database->close();
    db::DBProvider::db = db::DbFuture();
    db::DBProvider::appSuppDir.clear();
  }

  // A plug-in service over the profile, as at a start of the app: the stored entries and the
  // secret keys handed to the manager, then the plug-in loaded.
  void start() {
    storage.reset();
    service = std::make_unique<PluginService>();
    await(service->initialize());
    bus = std::make_unique<PluginEventBus>();
    bus->connect(service->manager());
    storage = std::make_unique<PluginStorageService>(db::PluginStorageDao(db), *bus);
    storage->startListening();
    await(storage->preloadAll(service->manager()));
  }

  QString storedValue(const QString& key) {
    const auto response = await(service->execute(
        QStringLiteral("vault"),
        bridge::PluginRequest_ContentResolver(bridge::ContentResolverCommand_GetTrackDetails(
            QStringLiteral("script:get ") + key))));
    return response.as<bridge::PluginResponse_TrackDetails>().field0().title();
  }

  corvane::testing::TempDir dir;
  db::DatabasePtr database;
  db::DbFuture db;
  std::unique_ptr<PluginService> service;
  std::unique_ptr<PluginEventBus> bus;
  std::unique_ptr<PluginStorageService> storage;
};

TEST_F(SecretServiceTest, APlugInKeyLivesInTheKeyringOnlyAndReachesThePlugInAtTheNextStart) {
  const QString secret = QStringLiteral("k-5e1f0d2b9c7a4e31");
  start();
  const auto package = dir.path() / "vault.cvx";
  app::testing::packTestPlugin(
      package,
      R"({"manifest_version": 1, "id": "vault", "name": "Vault", "version": "1", )"
      R"("type": "content-resolver", "description": "For tests", )"
      R"("publisher": {"name": "Corvane tests"}, )"
      R"("keys_required": {"api_key": {"description": "The service's key", "is_secret": true}}})",
      "plugin-content-resolver");
  const auto installed =
      await(service->installPlugin(QString::fromStdString(package.string()), true, "US"));
  ASSERT_EQ(installed.status(), bridge::PluginInstallStatus::installed);

  const qsizetype before = storedItems().size();
  await(PluginKeySecrets::write(QStringLiteral("vault"), QStringLiteral("api_key"), secret));
  EXPECT_EQ(storedItems().size(), before + 1);
  EXPECT_EQ(await(PluginKeySecrets::read(QStringLiteral("vault"), QStringLiteral("api_key"))),
            std::optional(secret));
  // A key never written is no entry, not a failure.
  EXPECT_EQ(await(PluginKeySecrets::read(QStringLiteral("vault"), QStringLiteral("other"))),
            std::nullopt);

  // The next start hands the key from the keyring to the plug-in.
  start();
  await(service->loadPlugin(QStringLiteral("vault"), bridge::PluginType::contentResolver));
  EXPECT_EQ(storedValue(QStringLiteral("api_key")), QStringLiteral("get=some(") + secret + u')');

  // Neither the profile nor any file of the home (where the keyring keeps its encrypted
  // files, and where a plain-text fallback would go) holds the key.
  app::testing::drainEvents();
  EXPECT_EQ(filesHolding(folderOf(dir), secret), QStringList());
  EXPECT_EQ(filesHolding(QDir::homePath(), secret), QStringList());

  await(PluginKeySecrets::remove(QStringLiteral("vault"), QStringLiteral("api_key")));
  EXPECT_EQ(storedItems().size(), before);
  EXPECT_EQ(await(PluginKeySecrets::read(QStringLiteral("vault"), QStringLiteral("api_key"))),
            std::nullopt);
  // Removing it again is no failure.
  await(PluginKeySecrets::remove(QStringLiteral("vault"), QStringLiteral("api_key")));
}

}  // namespace
}  // namespace corvane::app::plugins
