#include "app/bridge/native_library.h"

#include <dlfcn.h>

#include <QFile>

namespace corvane::app::bridge {

NativeLibrary::~NativeLibrary() {
  if (handle_ && !keep_) dlclose(handle_);
}

std::expected<void, QString> NativeLibrary::load(const QString& path) {
  if (handle_) return {};
  void* h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return std::unexpected(QString::fromLocal8Bit(dlerror()));
  handle_ = h;
  path_ = path;
  return {};
}

void* NativeLibrary::symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace corvane::app::bridge
