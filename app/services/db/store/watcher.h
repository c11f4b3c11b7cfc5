#pragma once

#include <QObject>

namespace corvane::app::db::store {

// Signals changed() once after every committed write transaction of its database instance that
// put, deleted or relinked records of the watched collection.
class CollectionWatcher : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 Q_SIGNALS:
  void changed();
};

}  // namespace corvane::app::db::store
