/*
 * Declares the inbox state and its holder. raw_, memory_ and audience_ are the private inputs;
 * publish() turns them into the items, new ids and home card that listeners see. The feed service,
 * the packaging test and the clock can be passed in, which lets a caller control time and data.
 */
#pragma once

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/blocs/cubit.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/feed/feed_item.h"
#include "app/services/feed/feed_service.h"

namespace corvane::app {

struct NotificationState {
  QList<feed::FeedItem> items;
  // Version and build joined by a plus sign, such as "2.1+40"; absent until a check finds an
  // update.
  std::optional<QString> update;
  std::optional<feed::FeedItem> homeCard;
  // Ids of listed items not yet seen, plus updateId for an unseen update.
  QList<QString> newIds;
  bool showOnHome = true;
  bool preview = false;
  bool refreshing = false;

  int unread() const { return static_cast<int>(newIds.size()); }
  bool operator==(const NotificationState&) const = default;
};

// The in-app inbox: the feed, what the user has read, dismissed and closed, the show-on-home
// choice and the available update, joined into one state.
class NotificationCubit : public Cubit<NotificationState> {
 public:
  static inline const QString updateId = QStringLiteral("app-update");
  static constexpr std::chrono::seconds refreshDelay{10};

  using Now = std::function<QDateTime()>;
  using IsPackaged = std::function<bool()>;

  // A null service is replaced by a default FeedService, and an empty isPackaged means not
  // packaged.
  NotificationCubit(db::SettingsDAO settings, std::unique_ptr<feed::FeedService> service = {},
                    IsPackaged isPackaged = {}, Now now = &QDateTime::currentDateTimeUtc,
                    QObject* parent = nullptr);

  QCoro::Task<> refresh(bool force = false);
  QCoro::Task<> markAllSeen();
  QCoro::Task<> dismiss(feed::FeedItem item);
  QCoro::Task<> closeHomeCard(feed::FeedItem item);
  QCoro::Task<> setShowOnHome(bool show);
  void setPreview(bool preview);
  bool canPreview() const;
  std::optional<QString> actionUrl(const feed::FeedItem& item) const;
  void close() override;

  // Completes once the start has read the settings and the cached feed (for tests).
  QCoro::Task<> started();

 private:
  QCoro::Task<> start();
  QCoro::Task<> loadUpdate();
  void publish(NotificationState state);
  QCoro::Task<> save();

  db::SettingsDAO settings_;
  std::unique_ptr<feed::FeedService> service_;
  IsPackaged isPackaged_;
  Now now_;
  // Absent until start() sets it; before that refresh() returns at once.
  std::optional<feed::FeedAudience> audience_;
  // The feed before the rules are applied, kept so that a dismissal or a preview switch needs no
  // new fetch.
  QList<feed::FeedItem> raw_;
  feed::FeedMemory memory_;
  QTimer startTimer_;
  plugins::SharedFuture<void> started_;
};

}  // namespace corvane::app
