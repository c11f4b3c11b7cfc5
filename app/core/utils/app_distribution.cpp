/*
 * Looks the package query up in kernel32 at run time, so a system without it counts as unpackaged
 * instead of failing to load the app.
 */
#include "app/core/utils/app_distribution.h"

#include <QLibrary>
#include <memory>

namespace corvane::app {

std::optional<AppDistribution::PackageNameQuery> AppDistribution::systemPackageNameQuery() {
  using Fn = std::int32_t (*)(std::uint32_t*, char16_t*);
  QLibrary kernel(QStringLiteral("kernel32"));
  auto fn = reinterpret_cast<Fn>(kernel.resolve("GetCurrentPackageFullName"));
  if (!fn) return std::nullopt;
  // The system library stays loaded for the whole process anyway.
  return PackageNameQuery(
      [fn](std::uint32_t* length, char16_t* buffer) { return fn(length, buffer); });
}

bool AppDistribution::_detectPackage(const std::optional<PackageNameQuery>& query) {
  if (!query) return false;
  try {
    auto length = std::make_unique<std::uint32_t>(0);
    // Zero length and no buffer ask only whether a name exists: a packaged process answers 122,
    // since its name cannot fit.
    const std::int32_t result = (*query)(length.get(), nullptr);
    return result == insufficientBuffer || result == success;
  } catch (...) {
    return false;  // a query that fails finds no package
  }
}

bool AppDistribution::isPackaged() {
  // A function-local static runs the detection once, even with several threads calling.
  static const bool packaged = _detectPackage(systemPackageNameQuery());
  return packaged;
}

}  // namespace corvane::app
