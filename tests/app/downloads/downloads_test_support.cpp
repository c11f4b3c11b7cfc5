/*
 * Gives the download tests their surroundings: a native library started by a global environment
 * and, for each test, a temporary database, a plug-in service and one installed content resolver.
 * SetUp publishes the database through the static DBProvider before it creates the plug-in
 * service; TearDown lets the plug-in service go first and closes the database after that. Snackbar
 * texts are picked out of the captured stderr by their fixed prefix.
 */
#include "tests/app/downloads/downloads_test_support.h"

#include "app/bridge/native_lib.h"
#include "app/services/db/db_provider.h"
#include "tests/support/cvx_builder.h"

namespace corvane::app::downloads::testing {
namespace {


class NativeEnvironment : public app::testing::AppEnvironment {
 public:
  void SetUp() override {
    AppEnvironment::SetUp();
    app::testing::startNativeLibrary();
  }
};

// Registered during static initialisation, so it is in place before the tests run; googletest
// takes ownership of the object and deletes it.
const auto* environment = ::testing::AddGlobalTestEnvironment(
    new NativeEnvironment);  // NOLINT(cppcoreguidelines-owning-memory)

const QString kSnackbarPrefix =
    QStringLiteral("SnackbarService: messengerKey.currentState is null, skipping snackbar: ");

}  // namespace

bridge::Track makeTrack(const QString& id, const QString& title) {
  return bridge::Track(id, title,
                       bridge::SharedList<bridge::ArtistSummary>(QList<bridge::ArtistSummary>{}),
                       std::nullopt, 180000u,
                       bridge::Artwork({}, std::nullopt, std::nullopt, bridge::ImageLayout::square),
                       std::nullopt, false, std::nullopt);
}

SnackbarCapture::SnackbarCapture() { ::testing::internal::CaptureStderr(); }

SnackbarCapture::~SnackbarCapture() {
  if (capturing_) ::testing::internal::GetCapturedStderr();
}

// Reading ends the capture, so a new one is started at once to catch later output. Texts pile up
// in taken_, so a second call returns the earlier ones again; other stderr lines are dropped.
QStringList SnackbarCapture::messages() {
  if (capturing_) {
    const QString text = QString::fromStdString(::testing::internal::GetCapturedStderr());
    for (const QString& line : text.split(u'\n')) {
      if (line.startsWith(kSnackbarPrefix)) taken_ << line.mid(kSnackbarPrefix.size());
    }
    ::testing::internal::CaptureStderr();
  }
  return taken_;
}

void DownloadTest::SetUp() {
  std::filesystem::create_directories(dir / "support");
  database = db::Database::open(q(dir / "support"), "dbv3", db::globalDbSchemas());
  db = db::DbFuture::ready(database);
  db::DBProvider::db = db;
  db::DBProvider::appSuppDir = q(dir / "support");
  plugins = std::make_shared<plugins::PluginService>();
  const auto package = dir / "packages" / "content.cvx";
  std::filesystem::create_directories(package.parent_path());
  // The id has to match the "content::" prefix that serverTrack puts before the URL.
  const std::string manifest =
      R"({"manifest_version": 1, "id": "content", "name": "Plug-in content", "version": "1",)"
      R"( "type": "content-resolver", "description": "For tests",)"
      R"( "publisher": {"name": "Corvane tests"}})";
  app::testing::packTestPlugin(package, manifest, "plugin-content-resolver");
  await(plugins->initialize());
  await(plugins->installPlugin(q(package), true, QStringLiteral("US")));
}

void DownloadTest::TearDown() {
  plugins.reset();
  // Let finished native answers and handle releases run before the database goes.
  runEventsFor(50);
  database->close();
  db::DBProvider::db = db::DbFuture();
  db::DBProvider::appSuppDir.clear();
}

db::DownloadRepository DownloadTest::repository() const {
  return db::DownloadRepository(
      db::DownloadDAO(db, db::TrackDAO(db), db::PlaylistDAO(db, db::TrackDAO(db)),
                      db::DownloadFileResolver(q(dir / "support"), q(dir / "documents"))));
}

}  // namespace corvane::app::downloads::testing
