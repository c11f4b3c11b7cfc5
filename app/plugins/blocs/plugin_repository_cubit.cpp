#include "app/plugins/blocs/plugin_repository_cubit.h"

#include "app/core/log/named_log.h"

namespace corvane::app::plugins {

QCoro::Task<void> PluginRepositoryCubit::loadRepositories() {
  publish(PluginRepositoryLoading{});
  std::exception_ptr failure;
  try {
    auto reading = service_.getSavedRepositoryUrls();
    const QStringList urls = co_await reading;
    QList<PluginRepositoryModel> repositories;
    for (const QString& url : urls) {
      std::exception_ptr fetchFailure;
      try {
        auto fetching = service_.fetchRepository(url);
        repositories << co_await fetching;
      } catch (...) {
        fetchFailure = std::current_exception();
      }
      if (fetchFailure) {
        log::warning(logName, QStringLiteral("Error fetching repo ") + url +
                                     QStringLiteral(": ") + errorText(fetchFailure));
      }
    }
    publish(PluginRepositoryLoaded{repositories});
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    publish(PluginRepositoryError{QStringLiteral("Failed to load repositories: ") +
                                  errorText(failure)});
  }
}

QCoro::Task<void> PluginRepositoryCubit::addRepository(QString url) {
  publish(PluginRepositoryLoading{});
  std::exception_ptr failure;
  try {
    auto fetching = service_.fetchRepository(url);
    co_await fetching;
    auto adding = service_.addRepositoryUrl(url);
    co_await adding;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    publish(PluginRepositoryError{QStringLiteral("Invalid repository: ") + errorText(failure)});
  }
  auto loading = loadRepositories();
  co_await loading;
}

QCoro::Task<void> PluginRepositoryCubit::removeRepository(QString url) {
  publish(PluginRepositoryLoading{});
  std::exception_ptr failure;
  try {
    auto removing = service_.removeRepositoryUrl(url);
    co_await removing;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    publish(PluginRepositoryError{QStringLiteral("Failed to remove repository: ") +
                                  errorText(failure)});
  }
  auto loading = loadRepositories();
  co_await loading;
}

}  // namespace corvane::app::plugins
