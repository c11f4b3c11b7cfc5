// Plug-in API keys in a real Secret Service: the wrapper (with_secret_service.sh) runs this
// program in a private session bus with gnome-keyring's daemon unlocked, and a home of its own;
// with --silent, beside a Secret Service that never answers, where only the silent tests run;
// with --no-collection, beside one that answers and has nowhere to keep a secret.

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
#include <QLineEdit>
#include <QWidget>

#include <memory>

#include "app/bridge/generated/types.h"
#include "app/core/services/snackbar_service.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/screens/settings/api_keys_dialog.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/dao/plugin_storage_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/db/global_db.h"
#include "app/services/keyring.h"
#include "app/services/plugin/plugin_event_bus.h"
#include "app/services/plugin/plugin_key_secrets.h"
#include "app/services/plugin/plugin_service.h"
#include "app/services/plugin/plugin_storage_service.h"
#include "tests/app_support/app_test_support.h"
#include "tests/support/cvx_builder.h"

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

enum class KeyringKind { unlocked, silent, noCollection };

// The Secret Service the wrapper started this run beside.
KeyringKind besideKeyring() {
  if (!qEnvironmentVariableIsEmpty("CORVANE_SILENT_KEYRING")) return KeyringKind::silent;
  if (!qEnvironmentVariableIsEmpty("CORVANE_EMPTY_KEYRING")) return KeyringKind::noCollection;
  return KeyringKind::unlocked;
}

const std::string kVaultManifest =
    R"({"manifest_version": 1, "id": "vault", "name": "Vault", "version": "1", )"
    R"("type": "content-resolver", "description": "For tests", )"
    R"("publisher": {"name": "Corvane tests"}, )"
    R"("keys_required": {"api_key": {"description": "The service's key", "is_secret": true}, )"
    R"("region": {"description": "Where", "is_secret": false}}})";

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qEnvironmentVariableIsSet("CORVANE_PRIVATE_KEYRING"))
        << "run through with_secret_service.sh: this program writes into the session's keyring";
    if (besideKeyring() != keyring()) GTEST_SKIP() << "for another keyring";
    if (keyring() != KeyringKind::noCollection) {
      ASSERT_TRUE(await(Keyring::reachable()))
          << "the private Secret Service is not on the session bus";
    }
    database = db::Database::open(folderOf(dir), "dbv3", db::globalDbSchemas());
    db = db::DbFuture::ready(database);
    db::DBProvider::db = db;
    db::DBProvider::appSuppDir = folderOf(dir);
  }
  void TearDown() override {
    Keyring::answerLimit = defaultAnswerLimit;
    if (bloc) bloc->close();
    bloc.reset();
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
    await(storage->preloadAll(*service));
  }

  virtual KeyringKind keyring() const { return KeyringKind::unlocked; }

  void install(const std::string& id, const std::string& manifest) {
    const auto package = dir.path() / (id + ".cvx");
    app::testing::packTestPlugin(package, manifest, "plugin-content-resolver");
    const auto installed =
        await(service->installPlugin(QString::fromStdString(package.string()), true, "US"));
    ASSERT_EQ(installed.status(), bridge::PluginInstallStatus::installed);
  }

  QString storedValue(const QString& key, const QString& pluginId = QStringLiteral("vault")) {
    return app::testing::await(getRequest(key, pluginId));
  }

  QCoro::Task<QString> getRequest(QString key, QString pluginId = QStringLiteral("vault")) {
    auto asking = service->execute(
        pluginId,
        bridge::PluginRequest_ContentResolver(bridge::ContentResolverCommand_GetTrackDetails(
            QStringLiteral("script:get ") + key)));
    const auto response = co_await asking;
    co_return response.as<bridge::PluginResponse_TrackDetails>().field0().title();
  }

  corvane::testing::TempDir dir;
  db::DatabasePtr database;
  db::DbFuture db;
  std::unique_ptr<PluginService> service;
  std::unique_ptr<PluginEventBus> bus;
  std::unique_ptr<PluginStorageService> storage;
  std::shared_ptr<PluginBloc> bloc;
  const std::chrono::milliseconds defaultAnswerLimit = Keyring::answerLimit;
};

TEST_F(SecretServiceTest, APlugInKeyLivesInTheKeyringOnlyAndReachesThePlugInAtTheNextStart) {
  const QString secret = QStringLiteral("k-5e1f0d2b9c7a4e31");
  start();
  install("vault", kVaultManifest);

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

// "Remove Data" on a plug-in takes its secret keys out of the keyring with its other values, so
// the same plug-in installed again starts without them.
TEST_F(SecretServiceTest, RemovingAPlugInsDataTakesItsSecretKeysOutOfTheKeyring) {
  start();
  install("vault", kVaultManifest);
  const qsizetype before = storedItems().size();
  await(PluginKeySecrets::write(QStringLiteral("vault"), QStringLiteral("api_key"),
                                QStringLiteral("k-old")));
  await(db::PluginStorageDao(db).putEntry(QStringLiteral("vault"), QStringLiteral("region"),
                                          QStringLiteral("DE")));
  start();
  await(service->loadPlugin(QStringLiteral("vault"), bridge::PluginType::contentResolver));
  ASSERT_EQ(storedValue(QStringLiteral("api_key")), QStringLiteral("get=some(k-old)"));

  // Through the holder the detail sheet sends its delete to, as "Remove Data" does.
  const db::SettingsDAO settings(db);
  bloc = PluginBloc::create(*bus, *service, PluginRepositoryService(settings), settings);
  bloc->add(DeletePlugin{QStringLiteral("vault"), bridge::PluginType::contentResolver, true});
  ASSERT_TRUE(app::testing::waitUntil([&] { return storedItems().size() == before; }));
  app::testing::drainEvents();
  EXPECT_EQ(await(PluginKeySecrets::read(QStringLiteral("vault"), QStringLiteral("api_key"))),
            std::nullopt);
  EXPECT_FALSE(await(db::PluginStorageDao(db).getEntry(QStringLiteral("vault"),
                                                        QStringLiteral("region"))));

  // Installed again in the same run, it finds none of the old values either.
  install("vault", kVaultManifest);
  EXPECT_EQ(storedValue(QStringLiteral("api_key")), QStringLiteral("get=none"));
  EXPECT_EQ(storedValue(QStringLiteral("region")), QStringLiteral("get=none"));

  // Nor does the next start hand it any.
  bloc->close();
  bloc.reset();
  start();
  await(service->loadPlugin(QStringLiteral("vault"), bridge::PluginType::contentResolver));
  EXPECT_EQ(storedValue(QStringLiteral("api_key")), QStringLiteral("get=none"));
  EXPECT_EQ(storedValue(QStringLiteral("region")), QStringLiteral("get=none"));
}

// A keyring that takes every call and answers none, as a locked one whose unlock prompt nobody
// answers.
class SilentKeyringTest : public SecretServiceTest {
 protected:
  KeyringKind keyring() const override { return KeyringKind::silent; }
};

TEST_F(SilentKeyringTest, TheStartGoesOnAndOnlyThePlugInWithSecretKeysWaitsForItsBound) {
  // No start waits for the keyring, however long its bound.
  Keyring::answerLimit = std::chrono::hours(1);
  start();
  install("vault", kVaultManifest);
  install("plain", corvane::testing::plugin_manifest_json("plain"));
  await(db::PluginStorageDao(db).putEntry(QStringLiteral("vault"), QStringLiteral("region"),
                                          QStringLiteral("DE")));

  // The next start: the plug-in with secret keys holds its requests until the keyring gives
  // up; the other answers meanwhile.
  Keyring::answerLimit = std::chrono::seconds(5);
  app::testing::LogCapture log;
  QWidget window;
  ScaffoldMessenger messenger(&window);
  SnackbarService::messengerKey().attach(&messenger);
  QStringList shown;
  QObject::connect(&messenger, &ScaffoldMessenger::snackbarShown,
                   [&](const QString& message) { shown << message; });
  start();
  await(service->loadPlugin(QStringLiteral("vault"), bridge::PluginType::contentResolver));
  await(service->loadPlugin(QStringLiteral("plain"), bridge::PluginType::contentResolver));
  auto held = SharedFuture<QString>::start(getRequest(QStringLiteral("region")));
  EXPECT_EQ(storedValue(QStringLiteral("x"), QStringLiteral("plain")), QStringLiteral("get=none"));
  EXPECT_FALSE(held.isDone());
  EXPECT_EQ(await(held.get()), QStringLiteral("get=some(DE)"));
  EXPECT_TRUE(log.contains(QStringLiteral(
      "PluginStorageService: The keyring did not answer: the secret keys of vault are not "
      "handed over")));
  EXPECT_EQ(storedValue(QStringLiteral("api_key")), QStringLiteral("get=none"));
  EXPECT_EQ(shown, QStringList{QStringLiteral(
                       "The keyring did not answer, so plug-ins start without their secret API "
                       "keys.")});
  SnackbarService::messengerKey().attach(nullptr);

  // Every keyring call ends at the bound with a reason, never a hang.
  Keyring::answerLimit = std::chrono::milliseconds(300);
  try {
    await(PluginKeySecrets::write(QStringLiteral("vault"), QStringLiteral("api_key"),
                                  QStringLiteral("k")));
    ADD_FAILURE() << "no error";
  } catch (const KeySecretsError& e) {
    EXPECT_TRUE(e.silent());
    EXPECT_FALSE(e.noKeyring());
    EXPECT_EQ(e.message(), QStringLiteral("The keyring did not answer within 0.3 seconds."));
  }
}

// A Secret Service that answers but has no collection to write to, as a daemon started
// without a login keyring.
class KeyringWithoutCollectionTest : public SecretServiceTest {
 protected:
  KeyringKind keyring() const override { return KeyringKind::noCollection; }
};

TEST_F(KeyringWithoutCollectionTest, TheKeysSheetSaysSoBeforeAnyKeyIsTypedAndNothingIsStored) {
  start();
  install("vault", kVaultManifest);
  EXPECT_FALSE(await(Keyring::reachable()));
  const QString secret = QStringLiteral("k-0c9d3e7f1a2b5c64");
  try {
    await(PluginKeySecrets::write(QStringLiteral("vault"), QStringLiteral("api_key"), secret));
    ADD_FAILURE() << "no error";
  } catch (const KeySecretsError& e) {
    EXPECT_TRUE(e.noKeyring()) << e.message().toStdString();
  }

  std::optional<bridge::Manifest> manifest;
  for (const auto& info : await(service->getAvailablePlugins())) {
    if (info->manifest().id() == QStringLiteral("vault")) manifest = info->manifest();
  }
  ASSERT_TRUE(manifest);
  ApiKeysDialogContent sheet(*manifest, db::PluginStorageDao(db));
  ASSERT_TRUE(app::testing::waitUntil([&] { return sheet.isReady(); }));
  EXPECT_EQ(sheet.unavailableReason(QStringLiteral("api_key")),
            QStringLiteral("Secret keys are kept in the system keyring, and none is available: "
                           "this key cannot be entered here."));
  ASSERT_NE(sheet.field(QStringLiteral("api_key")), nullptr);
  EXPECT_FALSE(sheet.field(QStringLiteral("api_key"))->isEnabled());
  EXPECT_TRUE(sheet.field(QStringLiteral("region"))->isEnabled());
  app::testing::drainEvents();
  EXPECT_EQ(filesHolding(folderOf(dir), secret), QStringList());
  EXPECT_EQ(filesHolding(QDir::homePath(), secret), QStringList());
}

}  // namespace
}  // namespace corvane::app::plugins
