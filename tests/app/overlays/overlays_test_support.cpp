#include "tests/app/overlays/overlays_test_support.h"

#include "tests/support/cvx_builder.h"

namespace corvane::app::testing {

using corvane::testing::CannedResponse;
using corvane::testing::RecordedRequest;

std::string packedPlugin(const std::string& id, const std::string& type) {
  const std::string component =
      type == "content-resolver" ? "plugin-content-resolver" : "plugin-search-suggestions";
  const std::string manifest = R"({"manifest_version": 1, "id": ")" + id +
                               R"(", "name": "Plug-in )" + id + R"(", "version": "1", "type": ")" +
                               type +
                               R"(", "description": "For tests", "publisher": {"name": "Tests"}})";
  corvane::testing::TempDir folder;
  const auto path = folder.path() / (id + ".cvx");
  app::testing::packTestPlugin(path, manifest, component);
  return corvane::testing::read_file(path);
}

void saveShots(QWidget& widget, const QString& name) {
  QDir().mkpath(CORVANE_BINARY_DIR "/screenshots");
  const QSize before = widget.size();
  for (const auto& [label, size] :
       {std::pair{"narrow", QSize(380, 720)}, {"wide", QSize(1280, 720)}}) {
    widget.resize(size);
    drainEvents();
    // Fades run to their end before the picture is taken.
    QTest::qWait(700);
    widget.grab().save(QStringLiteral(CORVANE_BINARY_DIR "/screenshots/%1_%2.png")
                           .arg(name, QLatin1String(label)));
  }
  widget.resize(before);
}

void choose(QComboBox* field, const QString& value) {
  const int index = field->findData(value);
  ASSERT_GE(index, 0) << value.toStdString();
  field->setCurrentIndex(index);
  Q_EMIT field->activated(index);
}

void OverlayFixture::SetUp() {
  StartupFixture::SetUp();
  const QByteArray root = dir.path().string().c_str();
  qputenv("XDG_RUNTIME_DIR", root + "/run");
  QDir().mkpath(QString::fromUtf8(root + "/run"));
  qputenv(bridge::NativeLib::kFolderVariable, CORVANE_BINARY_DIR "/bin");
  // The device's locale names no country unless a test gives it one.
  savedLocale = qgetenv("LC_ALL");
  qputenv("LC_ALL", "C");
  server = std::make_unique<corvane::testing::LoopbackHttpServer>([this](const RecordedRequest& r) {
    corvane::testing::Gate* gate = nullptr;
    CannedResponse response = CannedResponse::text("missing", 404);
    {
      std::lock_guard lock(mutex);
      ++hits[r.target];
      if (auto it = gates.find(r.target); it != gates.end()) gate = it->second;
      if (auto once = onceResponses.find(r.target);
          once != onceResponses.end() && !once->second.empty()) {
        response = once->second.front();
        once->second.pop_front();
      } else if (auto it = responses.find(r.target); it != responses.end()) {
        response = it->second;
      }
    }
    if (gate) gate->pass();
    return response;
  });
  plugins::PluginBootstrapService::hostedCatalogueUrl =
      QString::fromStdString(url("/repositories.json"));
  plugins::PluginBootstrapService::retryPause = std::chrono::milliseconds(1);
  plugins::PluginBootstrapService::isDone = false;
  savedLookups = CountryInfoService::countryLookupUris();
  CountryInfoService::setCountryLookupUris({QUrl(QString::fromStdString(url("/geo")))});
}

void OverlayFixture::TearDown() {
  StartupFixture::TearDown();
  server.reset();
  plugins::PluginBootstrapService::isDone = false;
  CountryInfoService::setCountryLookupUris(savedLookups);
  qputenv("LC_ALL", savedLocale);
}

void OverlayFixture::serve(const std::string& path, CannedResponse response) {
  std::lock_guard lock(mutex);
  responses[path] = std::move(response);
}

void OverlayFixture::serveOnce(const std::string& path, CannedResponse response) {
  std::lock_guard lock(mutex);
  onceResponses[path].push_back(std::move(response));
}

void OverlayFixture::hold(const std::string& path, corvane::testing::Gate& gate) {
  std::lock_guard lock(mutex);
  gates[path] = &gate;
}

int OverlayFixture::hitsOf(const std::string& path) {
  std::lock_guard lock(mutex);
  return hits[path];
}

void OverlayFixture::serveCatalogueOf(const std::vector<std::string>& ids) {
  std::string plugins;
  for (const auto& id : ids) {
    const std::string type = id == "words" ? "search-suggestion-provider" : "content-resolver";
    serve("/pkg/" + id + ".cvx", packedPlugin(id, type));
    plugins += std::string(plugins.empty() ? "" : ",") + R"({"id": ")" + id +
               R"(", "name": "Plug-in )" + id +
               R"(", "version": "1", "manifest_version": 1, "download_url": ")" +
               url("/pkg/" + id + ".cvx") + R"(", "asset_name": ")" + id + R"(.cvx"})";
  }
  serve("/repo.json", R"({"name": "Main", "plugins": [)" + plugins + "]}");
  serve("/repositories.json",
        R"({"repositories": [{"url": ")" + url("/repo.json") + R"(", "install": true}]})");
}

void OverlayFixture::openDatabase() {
  testing::await(db::DBProvider::init(home() + "/Documents", home() + "/support"));
}

}  // namespace corvane::app::testing
