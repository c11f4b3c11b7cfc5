#include "app/bridge/native_library.h"

#include <dlfcn.h>

#include <QFileInfo>

namespace corvane::app::bridge {

NativeLibrary::~NativeLibrary() {
  if (handle_ && !keep_) dlclose(handle_);
}

QString NativeLibrary::defaultPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&NativeLibrary::defaultPath), &info) && info.dli_fname) {
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() +
           QStringLiteral("/libcorvane_native.so");
  }
  return QStringLiteral("libcorvane_native.so");
}

std::expected<void, QString> NativeLibrary::load(const QString& path) {
  if (handle_) return {};
  const QString target = path.isEmpty() ? defaultPath() : path;
  void* h = dlopen(QFile::encodeName(target).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return std::unexpected(QString::fromLocal8Bit(dlerror()));
  handle_ = h;
  path_ = target;
  return {};
}

void* NativeLibrary::symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace corvane::app::bridge
