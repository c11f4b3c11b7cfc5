#pragma once

#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/screens/explore/home_feed_card.h"
#include "app/services/feed/feed_item.h"

class QScrollArea;
class QVBoxLayout;

namespace corvane::app {

class NotificationCubit;
class SettingsTopBar;
class IconButton;
class OverscrollRefresh;
class ProgressSpinner;

// One entry of the inbox: the kind's head with its tags and a dismiss button, the title, the
// body, the image and the action button.
class FeedCard : public QWidget {
  Q_OBJECT
 public:
  struct Values {
    FeedStyle style;
    QString title;
    std::optional<QString> body;
    std::optional<QString> imageUrl;
    std::optional<QString> iconUrl;
    std::optional<QString> actionLabel;
    std::function<void()> action;
    bool externalLink = true;
    std::function<void()> dismiss;
    bool isNew = false;
    bool urgent = false;
    bool draft = false;
  };
  FeedCard(Values values, QWidget* parent = nullptr);

  // The card of a feed item, its action and dismiss wired to the inbox.
  static FeedCard* item(QWidget* place, NotificationCubit& inbox, const feed::FeedItem& item,
                        bool isNew, std::function<void(const QString&)> opener,
                        QWidget* parent);

  const Values& values() const { return values_; }
  FeedActionButton* actionButton() const { return action_; }
  IconButton* dismissButton() const { return dismiss_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Values values_;
  FeedActionButton* action_ = nullptr;
  IconButton* dismiss_ = nullptr;
};

// The in-app inbox: the card of an available update, then the feed's items for this install.
// Opening it marks everything seen; the items new at that moment keep their tag while it is
// shown.
class NotificationView : public QWidget {
  Q_OBJECT
 public:
  using Opener = std::function<void(const QString& url)>;
  explicit NotificationView(NotificationCubit& inbox, QWidget* parent = nullptr,
                            Opener opener = {});
  ~NotificationView() override;

  SettingsTopBar* topBar() const { return bar_; }
  QList<FeedCard*> cards() const;
  // The empty inbox, or null while there are cards.
  QWidget* emptyState() const;
  IconButton* refreshButton() const { return refresh_; }
  IconButton* previewButton() const { return preview_; }
  // Whether a refresh of the feed runs, from the button or from a pull.
  bool isRefreshing() const;
  // Pulling the list (or the empty inbox) down past its top fetches the feed anew.
  OverscrollRefresh* pullRefresh() const { return pull_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // One shown entry: the available update or a feed item, and its card.
  struct Row {
    QString id;
    std::optional<QString> update;
    std::optional<feed::FeedItem> item;
    bool isNew = false;
    FeedCard* card = nullptr;
  };

  void build();
  QWidget* makeEmptyState();
  void refreshFeed();
  void openUpdateCheck();

  NotificationCubit& inbox_;
  Opener opener_;
  QSet<QString> newOnOpen_;
  SettingsTopBar* bar_ = nullptr;
  IconButton* refresh_ = nullptr;
  IconButton* preview_ = nullptr;
  ProgressSpinner* spinner_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QList<Row> shown_;
  QWidget* empty_ = nullptr;
  OverscrollRefresh* pull_ = nullptr;
  bool refreshing_ = false;
  QMetaObject::Connection changed_;
};

QWidget* notificationPage();

}  // namespace corvane::app
