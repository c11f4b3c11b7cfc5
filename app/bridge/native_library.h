#pragma once

#include <QString>
#include <expected>

namespace corvane::app::bridge {

// The opened native library file: NativeLib's handle on it.
class NativeLibrary {
 public:
  NativeLibrary() = default;
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;
  ~NativeLibrary();

  // Opens the library found at `path`, or by the system's search when `path` holds no folder.
  std::expected<void, QString> load(const QString& path);
  bool isLoaded() const { return handle_ != nullptr; }
  // Leaves the library loaded until the process ends, also after this object is gone: native
  // handles may be given back while the process exits.
  void keepLoaded() { keep_ = true; }
  // The address of an exported symbol, or null.
  void* symbol(const char* name) const;
  QString path() const { return path_; }

 private:
  void* handle_ = nullptr;
  bool keep_ = false;
  QString path_;
};

}  // namespace corvane::app::bridge
