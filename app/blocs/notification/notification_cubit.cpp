/*
 * Builds the inbox state from the raw feed, the stored memory of what was read or closed, the
 * audience and the available update. start() loads the memory and the cached feed, publishes them
 * and arms a one-shot timer, which later runs refresh() and loadUpdate(). Everything that alters
 * the inbox passes through publish(), which works out the items, new ids and home card afresh.
 * Marking, dismissing and closing change memory_ first, then publish, then save.
 */
#include "app/blocs/notification/notification_cubit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "app/core/log/named_log.h"
#include "app/platform/package_info.h"
#include "app/services/corvane_updater_tools.h"

namespace corvane::app {

namespace {
constexpr const char* kNotificationCubitLog = "NotificationCubit";
}  // namespace

NotificationCubit::NotificationCubit(db::SettingsDAO settings,
                                     std::unique_ptr<feed::FeedService> service,
                                     IsPackaged isPackaged, Now now, QObject* parent)
    : Cubit(NotificationState{}, parent),
      settings_(std::move(settings)),
      service_(service ? std::move(service) : std::make_unique<feed::FeedService>()),
      isPackaged_(std::move(isPackaged)),
      now_(std::move(now)) {
  startTimer_.setSingleShot(true);
  connect(&startTimer_, &QTimer::timeout, this, [this] {
    plugins::startDetached(refresh());
    plugins::startDetached(loadUpdate());
  });
  // Comes last, because a QCoro task runs as soon as it is called and start() needs the members
  // and the timer set up above.
  started_ = plugins::SharedFuture<void>::start(start());
}

QCoro::Task<> NotificationCubit::started() {
  auto waiting = started_.get();
  co_await waiting;
}

// A preview is offered only when the feed comes from a source other than the default one.
bool NotificationCubit::canPreview() const {
  return service_->source() != feed::FeedService::defaultSource;
}

// The holder's coroutines may outlive it (the app root destroys its holders while a start, a
// refresh or a save still waits for the database): each checks that the holder is still there
// after every wait.
QCoro::Task<> NotificationCubit::start() {
  QPointer<NotificationCubit> self(this);
  try {
    // Set before the first wait, so a failed settings read still leaves refresh() able to work. An
    // empty isPackaged_ counts as not packaged.
    audience_ = feed::FeedAudience{QStringLiteral("windows"), isPackaged_ && isPackaged_(),
                                   platform::PackageInfo::current().version};
    auto reading = settings_.getSettingStr(QStringLiteral("feedMemory"));
    const std::optional<QString> stored = co_await reading;
    if (!self) co_return;
    if (stored) {
      QJsonParseError error{};
      const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
      // Text that does not parse ends the start in the catch below, before the cached feed is
      // shown. Valid JSON that is not an object is passed on as a null value instead.
      if (error.error != QJsonParseError::NoError) {
        throw std::runtime_error("feedMemory is not JSON: " + error.errorString().toStdString());
      }
      memory_ = feed::FeedMemory::fromJson(document.isObject() ? QJsonValue(document.object())
                                                               : QJsonValue());
    }
    // Stamped only when the memory holds no first run yet, and saved before the start goes on.
    if (!memory_.firstRun) {
      memory_.firstRun = now_();
      auto saving = save();
      co_await saving;
      if (!self) co_return;
    }
    auto showing = settings_.getSettingBool(QStringLiteral("feedOnHome"));
    const bool showOnHome = (co_await showing).value_or(true);
    if (!self) co_return;
    auto cached = service_->cached();
    QList<feed::FeedItem> items = co_await cached;
    if (!self) co_return;
    raw_ = std::move(items);
    NotificationState next = state();
    next.showOnHome = showOnHome;
    next.preview = canPreview();
    publish(next);
  } catch (const std::exception&) {
    log::error(kNotificationCubitLog, QStringLiteral("Inbox start failed"),
               std::current_exception());
  }
  // Also reached after a failure, so the refresh and the update check still follow once
  // refreshDelay has passed.
  if (self && !isClosed()) startTimer_.start(refreshDelay);
}

// Fills in the parts of the state that depend on raw_, memory_ and the clock, then emits it. Until
// the audience is known the rules cannot be applied, so the state goes out as given.
void NotificationCubit::publish(NotificationState next) {
  if (isClosed()) return;
  if (!audience_) {
    emitState(std::move(next));
    return;
  }
  const QDateTime now = now_();
  next.items = feed::FeedRules::inbox(raw_, *audience_, now, memory_, next.preview);
  next.newIds.clear();
  for (const feed::FeedItem& item : next.items) {
    if (!memory_.seen.contains(item.id)) next.newIds.append(item.id);
  }
  // The update is new until its text equals the one in the memory: with "2.1+40" seen, "2.1+41"
  // adds updateId again. It joins the feed ids, so unread() counts it as one more entry.
  if (next.update && next.update != memory_.seenUpdate) next.newIds.append(updateId);
  // Must follow the filtering above, because the card is chosen from next.items.
  next.homeCard =
      feed::FeedRules::homeCard(next.items, now, memory_, next.showOnHome, next.preview);
  emitState(std::move(next));
}

// Fetches the feed between two emitted states, busy and done. Without a result raw_ keeps the old
// items, yet publish() still runs so that the busy flag is cleared.
QCoro::Task<> NotificationCubit::refresh(bool force) {
  QPointer<NotificationCubit> self(this);
  if (!audience_ || isClosed()) co_return;
  NotificationState busy = state();
  busy.refreshing = true;
  emitState(busy);
  auto fetching = service_->refresh(force);
  const std::optional<QList<feed::FeedItem>> result = co_await fetching;
  if (!self || isClosed()) co_return;
  if (result) {
    raw_ = *result;
    QSet<QString> ids;
    for (const feed::FeedItem& item : raw_) ids.insert(item.id);
    const feed::FeedMemory pruned = memory_.prunedTo(ids);
    const auto total = [](const feed::FeedMemory& m) {
      return m.seen.size() + m.closed.size() + m.dismissed.size();
    };
    // Equal totals mean that pruning removed nothing, so no write is needed. With 5 seen, 1 closed
    // and 2 dismissed the total is 8; if one seen item has left the feed it drops to 7 and the
    // memory is saved.
    if (total(pruned) != total(memory_)) {
      memory_ = pruned;
      auto saving = save();
      co_await saving;
      if (!self) co_return;
    }
  }
  // Taken anew after the waits, because the user may have changed the state meanwhile.
  NotificationState done = state();
  done.refreshing = false;
  publish(done);
}

// A failed check counts the same as no update: text stays empty and the state is left alone.
// Version "2.1" with build "40" gives "2.1+40". The holder is checked once after the try block,
// since nothing inside it uses a member.
QCoro::Task<> NotificationCubit::loadUpdate() {
  QPointer<NotificationCubit> self(this);
  std::optional<QString> text;
  try {
    auto checking = updater::getAppUpdates();
    const QVariantMap result = co_await checking;
    if (result.value(QStringLiteral("results")).toBool()) {
      text = result.value(QStringLiteral("newVer")).toString() + u'+' +
             result.value(QStringLiteral("newBuild")).toString();
    }
  } catch (const std::exception&) {
  }
  if (!self || isClosed() || !text) co_return;
  NotificationState next = state();
  next.update = text;
  publish(next);
}

// Publishing before the save clears the new marks without waiting for the database. With nothing
// new, the write is skipped as well.
QCoro::Task<> NotificationCubit::markAllSeen() {
  if (state().newIds.isEmpty()) co_return;
  memory_ = feed::FeedRules::markSeen(memory_, state().items, state().update);
  publish(state());
  auto saving = save();
  co_await saving;
}

QCoro::Task<> NotificationCubit::dismiss(feed::FeedItem item) {
  memory_ = feed::FeedRules::dismiss(memory_, item);
  publish(state());
  auto saving = save();
  co_await saving;
}

QCoro::Task<> NotificationCubit::closeHomeCard(feed::FeedItem item) {
  memory_ = feed::FeedRules::closeHomeCard(memory_, item);
  publish(state());
  auto saving = save();
  co_await saving;
}

// The choice takes effect before it is stored, and a failed write is only logged, so it then lasts
// until the next start.
QCoro::Task<> NotificationCubit::setShowOnHome(bool show) {
  NotificationState next = state();
  next.showOnHome = show;
  publish(next);
  try {
    auto storing = settings_.putSettingBool(QStringLiteral("feedOnHome"), show);
    co_await storing;
  } catch (const std::exception&) {
    log::error(kNotificationCubitLog, QStringLiteral("Inbox state not saved"),
               std::current_exception());
  }
}

void NotificationCubit::setPreview(bool preview) {
  if (!canPreview()) return;
  NotificationState next = state();
  next.preview = preview;
  publish(next);
}

// Has no answer until start() has set the audience, since the address depends on it.
std::optional<QString> NotificationCubit::actionUrl(const feed::FeedItem& item) const {
  if (!audience_) return std::nullopt;
  return item.actionUrlFor(*audience_);
}

// Stores the whole memory as one compact JSON text, the form start() parses. Failures end here, so
// callers need no try block. No member is used after the wait, so the holder may be gone by then.
QCoro::Task<> NotificationCubit::save() {
  try {
    const QString json = QString::fromUtf8(
        QJsonDocument(memory_.toJson().toObject()).toJson(QJsonDocument::Compact));
    auto storing = settings_.putSettingStr(QStringLiteral("feedMemory"), json);
    co_await storing;
  } catch (const std::exception&) {
    log::error(kNotificationCubitLog, QStringLiteral("Inbox state not saved"),
               std::current_exception());
  }
}

void NotificationCubit::close() {
  // Keeps a pending delay from starting a refresh after closing. A start() that is still waiting
  // tests isClosed() before it arms the timer.
  startTimer_.stop();
  Cubit::close();
}

}  // namespace corvane::app
