#pragma once

// The repository list of the plug-in manager's store tab.

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <variant>

#include "app/core/blocs/cubit.h"
#include "app/plugins/models/plugin_repository_model.h"
#include "app/plugins/services/plugin_repository_service.h"

namespace corvane::app::plugins {

struct PluginRepositoryInitial {};
struct PluginRepositoryLoading {};
// A stored address whose document could not be fetched or read this time. It stays in the list
// so that the user sees it and can remove it; the next load tries it again.
struct UnreachableRepository {
  QString url;
  QString error;
};
struct PluginRepositoryLoaded {
  QList<PluginRepositoryModel> repositories;
  // In stored order, after the readable ones.
  QList<UnreachableRepository> unreachable = {};
};
struct PluginRepositoryError {
  QString message;
};
using PluginRepositoryState = std::variant<PluginRepositoryInitial, PluginRepositoryLoading,
                                           PluginRepositoryLoaded, PluginRepositoryError>;

// Every action publishes all of its states, also repeated ones.
class PluginRepositoryCubit : public Cubit<PluginRepositoryState> {
 public:
  static inline const char* const logName = "PluginRepositoryCubit";

  explicit PluginRepositoryCubit(PluginRepositoryService repositoryService)
      : Cubit(PluginRepositoryInitial{},
              {Publishing::Replay::newOnly, Delivery::queued, Publishing::EqualStates::publish}), service_(std::move(repositoryService)) {}

  QCoro::Task<void> loadRepositories();
  // Stores the address only when its document can be read.
  QCoro::Task<void> addRepository(QString url);
  QCoro::Task<void> removeRepository(QString url);

 private:
  PluginRepositoryService service_;
};

}  // namespace corvane::app::plugins
