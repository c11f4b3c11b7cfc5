#include "app/bridge/native_lib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/bridge/generated/api.h"
#include "app/bridge/native_library.h"
#include "bridge/interface_hash.h"

namespace corvane::app::bridge {

NativeLibWire::CountFn NativeLibWire::bind(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(name);
  if (it != entries_.end()) return it->second;
  auto fn = reinterpret_cast<CountFn>(exports_.symbol(name.c_str()));
  entries_.emplace(name, fn);
  return fn;
}

struct NativeLib::State {
  std::unique_ptr<NativeLibrary> library;
  std::unique_ptr<NativeExports> exports;
  std::unique_ptr<NativeLibWire> wire;
  std::unique_ptr<NativeCallHandler> handler;
  std::unique_ptr<NativeLibApiImpl> api;
};

namespace {

// The native shutdown callback, run once when the app's runtime goes away.
wire::ShutdownFn nativeShutdown = nullptr;

void runNativeShutdown() {
  if (auto fn = std::exchange(nativeShutdown, nullptr)) fn(nullptr);
}

// An installed program must never pick up a library from whatever folder it was started in;
// only a program that runs from a build folder (one CMake configured: its cache file lies one
// level up) looks for the development build there.
bool runsFromBuildFolder() {
  return QFileInfo::exists(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../CMakeCache.txt"));
}

}  // namespace

NativeLib::NativeLib() = default;
NativeLib::~NativeLib() = default;

NativeLib& NativeLib::instance() {
  static NativeLib lib;
  return lib;
}

QCoro::Task<void> NativeLib::init() {
  if (state_) {
    throw BridgeStateError(QStringLiteral("The native bridge must not be initialised twice"));
  }
  auto state = std::make_unique<State>();

  // Locate and open the library: the override folder or the development build folder first,
  // then the plain name through the system's library search.
  const QByteArray override = qgetenv(kFolderVariable);
  QString candidate;
  if (!override.isEmpty()) {
    candidate = QDir(QString::fromLocal8Bit(override))
                    .absoluteFilePath(QString::fromLatin1(kLibraryFileName));
  } else if (runsFromBuildFolder()) {
    candidate = QDir::current().absoluteFilePath(QString::fromLatin1(kDevelopmentFolder) + u'/' +
                                                 QString::fromLatin1(kLibraryFileName));
  }
  QString description;
  state->library = std::make_unique<NativeLibrary>();
  if (!candidate.isEmpty() && QFileInfo::exists(candidate)) {
    if (auto loaded = state->library->load(candidate); !loaded)
      throw BridgeLoadError(loaded.error());
    description = candidate;
  } else {
    if (auto loaded = state->library->load(QString::fromLatin1(kLibraryFileName)); !loaded) {
      throw BridgeLoadError(loaded.error());
    }
    description = candidate.isEmpty() ? QString::fromLatin1(kLibraryFileName)
                                      : QStringLiteral("%1 (%2 did not exist)")
                                            .arg(QString::fromLatin1(kLibraryFileName), candidate);
  }
  state->exports = std::make_unique<NativeExports>(*state->library, description);

  // Interface check, before any function id is sent.
  const std::int32_t libraryHash = state->exports->getInterfaceHash()();
  if (libraryHash != wire::kInterfaceHash) {
    throw BridgeStateError(
        QStringLiteral("The app and the native library are out of sync: the app was built with "
                       "interface hash %1, the library %2 with %3. Rebuild both together.")
            .arg(wire::kInterfaceHash)
            .arg(description)
            .arg(libraryHash));
  }

  if (!context_) context_ = std::make_unique<QObject>();
  PortManager::instance().attach(context_.get());
  state->wire = std::make_unique<NativeLibWire>(*state->exports);
  state->handler = std::make_unique<NativeCallHandler>(*state->exports, context_.get());
  state->api = std::make_unique<NativeLibApiImpl>(*state->handler, *state->wire, *state->exports);

  state->exports->storePostCobject()(&PortManager::post);
  static bool shutdownRegistered = false;
  if (!shutdownRegistered) {
    nativeShutdown = state->exports->createShutdownCallback()();
    qAddPostRoutine(&runNativeShutdown);
    shutdownRegistered = true;
  }

  state->library->keepLoaded();
  state_ = std::move(state);
  co_await executeInitializers();
}

QCoro::Task<void> NativeLib::executeInitializers() {
  requireState();
  co_await state_->api->initApp();
}

void NativeLib::requireState() const {
  if (!state_) {
    throw BridgeStateError(
        QStringLiteral("The native bridge has not been initialised: await NativeLib::init() "
                       "before using it"));
  }
}

NativeLibApiImpl& NativeLib::api() {
  requireState();
  return *state_->api;
}

NativeLibWire& NativeLib::wire() {
  requireState();
  return *state_->wire;
}

NativeExports& NativeLib::exports() {
  requireState();
  return *state_->exports;
}

QString NativeLib::description() const {
  return state_ ? state_->exports->description() : QString();
}

}  // namespace corvane::app::bridge
