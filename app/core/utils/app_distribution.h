#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace corvane::app {

// Whether this copy of the app runs from a packaged (store) install. Features that behave
// differently there (update check, announcement audience, update settings) ask `isPackaged`.
class AppDistribution {
 public:
  AppDistribution() = delete;

  // The system's answer for "no package" is neither of these.
  static constexpr std::int32_t insufficientBuffer = 122;
  static constexpr std::int32_t success = 0;

  // Asks the system once, at the first read, and keeps the answer for the process.
  static bool isPackaged();

  // The system's GetCurrentPackageFullName as a function of (length, buffer); none where the
  // system does not have it. Exposed for tests, which detect with a stand-in of their own.
  using PackageNameQuery = std::function<std::int32_t(std::uint32_t* length, char16_t* buffer)>;
  static std::optional<PackageNameQuery> systemPackageNameQuery();
  static bool _detectPackage(const std::optional<PackageNameQuery>& query);
};

}  // namespace corvane::app
