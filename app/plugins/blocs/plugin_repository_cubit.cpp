/*
 * Turns the repository service's tasks into published states. Loading reads the stored addresses
 * and fetches their documents one after another, while adding and removing both finish by running
 * that same load, so the list shown comes from storage again. Failures are settled into values, so
 * a failed step becomes a state instead of an exception leaving the task.
 */
#include "app/plugins/blocs/plugin_repository_cubit.h"

#include "app/core/utils/settle.h"
#include "app/core/log/named_log.h"

namespace corvane::app::plugins {

QCoro::Task<void> PluginRepositoryCubit::loadRepositories() {
  emitState(PluginRepositoryLoading{});
  auto reading = settle(service_.getSavedRepositoryUrls());
  const auto urls = co_await reading;
  if (urls.failed()) {
    emitState(
        PluginRepositoryError{QStringLiteral("Failed to load repositories: ") + urls.errorText()});
    co_return;
  }
  QList<PluginRepositoryModel> repositories;
  QList<UnreachableRepository> unreachable;
  for (const QString& url : *urls.value) {
    auto fetching = settle(service_.fetchRepository(url));
    auto fetched = co_await fetching;
    // One failing address doesn't end the load: with A, B and C stored and B failing, A and C land
    // in repositories and B in unreachable.
    if (fetched.failed()) {
      log::warning(logName, QStringLiteral("Error fetching repo ") + url + QStringLiteral(": ") +
                                   fetched.errorText());
      unreachable << UnreachableRepository{url, fetched.errorText()};
      continue;
    }
    repositories << std::move(*fetched.value);
  }
  emitState(PluginRepositoryLoaded{repositories, unreachable});
}

QCoro::Task<void> PluginRepositoryCubit::addRepository(QString url) {
  emitState(PluginRepositoryLoading{});
  auto fetching = settle(service_.fetchRepository(url));
  auto fetched = co_await fetching;
  std::exception_ptr failure = fetched.error;
  // The address is stored only after its document was read; either step's error ends up in
  // failure.
  if (!failure) {
    auto adding = settle(service_.addRepositoryUrl(url));
    failure = (co_await adding).error;
  }
  if (failure) {
    emitState(PluginRepositoryError{QStringLiteral("Invalid repository: ") +
                                    log::describeError(failure)});
  }
  // Runs after a failure too, because the loading state has already replaced the list.
  auto loading = loadRepositories();
  co_await loading;
}

QCoro::Task<void> PluginRepositoryCubit::removeRepository(QString url) {
  emitState(PluginRepositoryLoading{});
  auto removing = settle(service_.removeRepositoryUrl(url));
  const auto removed = co_await removing;
  if (removed.failed()) {
    emitState(PluginRepositoryError{QStringLiteral("Failed to remove repository: ") +
                                    removed.errorText()});
  }
  auto loading = loadRepositories();
  co_await loading;
}

}  // namespace corvane::app::plugins
