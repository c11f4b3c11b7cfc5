#pragma once

// The announcement feed's current home card under the home page's title bar: the item's icon,
// title and body, its link button and a close button that only closes the home card.

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/glyph.h"
#include "app/services/feed/feed_item.h"

class QLabel;
class QHBoxLayout;

namespace corvane::app {

class NotificationCubit;
class LoadImageCached;
class IconButton;

// The icon, colour and label of a kind of feed item.
struct FeedStyle {
  Glyph icon;
  QColor color;
  QString label;
  static FeedStyle of(feed::FeedKind kind, const QWidget* place);
  static FeedStyle update(const QWidget* place);
};

// An item's own icon image, or the kind's icon in a tinted circle while there is none, while it
// loads and when it fails.
class FeedIcon : public QWidget {
  Q_OBJECT
 public:
  FeedIcon(FeedStyle style, int size, std::optional<QString> url, QWidget* parent = nullptr);
  bool showsImage() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FeedStyle style_;
  int size_;
  LoadImageCached* loader_ = nullptr;
};

// A pill-shaped link button in the style's colour with a trailing glyph: one for a link outside
// the app, another for a page of the app.
class FeedActionButton : public Clickable {
  Q_OBJECT
 public:
  FeedActionButton(QString label, QColor color, bool externalLink, std::function<void()> onTap,
                   QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  QColor color_;
  bool external_;
};

class HomeFeedCard : public QWidget {
  Q_OBJECT
 public:
  // How the action's address is opened; the system's URL opener unless a test gives another.
  using Opener = std::function<void(const QString& url)>;

  explicit HomeFeedCard(NotificationCubit* inbox, QWidget* parent = nullptr, Opener opener = {});

  // The item shown, or none (then the card takes no height).
  const std::optional<feed::FeedItem>& shown() const { return shown_; }
  FeedActionButton* actionButton() const;
  IconButton* closeButton() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();
  void build();
  void openAction();

  NotificationCubit* inbox_;
  Opener opener_;
  std::optional<feed::FeedItem> shown_;
  QWidget* body_ = nullptr;
};

}  // namespace corvane::app
