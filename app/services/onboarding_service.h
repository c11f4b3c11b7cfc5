#pragma once

#include <QCoroTask>

#include "app/services/db/dao/settings_dao.h"

namespace corvane::app {

// Whether the user has finished onboarding: the boolean setting "appSetupCompleted", cached
// for the root app, which reads it synchronously when it first builds.
class OnboardingService {
 public:
  OnboardingService() = delete;

  static inline const QString settingKey = QStringLiteral("appSetupCompleted");

  static bool isDone() { return done_; }
  // Reads the setting into the cache; unset reads as not done.
  static QCoro::Task<> checkAndCacheDone(db::SettingsDAO settings);
  // Stores the setting, then caches it.
  static QCoro::Task<> markDone(db::SettingsDAO settings);
  // Back to the state of a process that has read nothing: only for tests.
  static void resetForTesting() { done_ = false; }

 private:
  static inline bool done_ = false;
};

}  // namespace corvane::app
