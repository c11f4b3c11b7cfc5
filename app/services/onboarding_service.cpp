#include "app/services/onboarding_service.h"

namespace corvane::app {

QCoro::Task<> OnboardingService::checkAndCacheDone(db::SettingsDAO settings) {
  const auto stored = co_await settings.getSettingBool(settingKey);
  done_ = stored.value_or(false);
}

QCoro::Task<> OnboardingService::markDone(db::SettingsDAO settings) {
  co_await settings.putSettingBool(settingKey, true);
  done_ = true;
}

}  // namespace corvane::app
