#include "app/screens/player/up_next_panel.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/core/adapters/track_adapter.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/player/track_texts.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/elided_text.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/corvane_music_player.h"
#include "app/utils/artwork_glow_color.h"

namespace corvane::app {

namespace {

constexpr int kSlop = 6;
constexpr int kRowRadius = 12;
constexpr int kSheetRadius = 25;
constexpr int kPanelRadius = 22;
constexpr int kUpNextPanelHeaderHeight = 60;
constexpr int kInfoRowHeight = 60;
constexpr int kEdgeZone = 48;

QLabel* upNextPanelLabel(const QString& text, int px, QFont::Weight weight, const QColor& color,
                         QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(pixelFont(px, weight));
  setTextColor(l, color);
  return l;
}

QColor titleColor(bool current) {
  return current ? AppColors::accent : withAlpha(AppColors::text, 0.9);
}

qreal easeOutCubic(qreal t) { return 1 - std::pow(1 - t, 3); }

// The low artwork variant, else the plain address, of a queue entry.
QString artworkOf(const platform::MediaItem& item) {
  const bridge::Track track = mediaItemToTrack(item);
  const auto& art = track.thumbnail();
  if (art.urlLow() && !art.urlLow()->isEmpty()) return *art.urlLow();
  return art.url();
}

// A glyph drawn in a fixed box, turned by `turn` half turns.
class GlyphMark : public QWidget {
 public:
  GlyphMark(Glyph glyph, int box, int glyphSize, QColor color, QWidget* parent)
      : QWidget(parent), glyph_(glyph), glyphSize_(glyphSize), color_(color) {
    setFixedSize(box, box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setTurn(qreal turn) {
    turn_ = turn;
    update();
  }
  qreal turn() const { return turn_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(180 * turn_);
    const qreal g = glyphSize_;
    paintGlyph(p, glyph_, QRectF(-g / 2, -g / 2, g, g), color_);
  }

 private:
  Glyph glyph_;
  int glyphSize_;
  QColor color_;
  qreal turn_ = 0;
};

// A row's action: a 34 × 40 target with a 19 px glyph, brighter while hovered.
class QueueAction : public Clickable {
 public:
  QueueAction(Glyph glyph, const QString& tooltip, std::function<void()> action, QWidget* parent,
              QSize box = {34, 40}, int glyphSize = 19)
      : Clickable(parent), glyph_(glyph), glyphSize_(glyphSize) {
    setFixedSize(box);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
  }

 protected:
  void paintContent(QPainter& p) override {
    const qreal g = glyphSize_;
    const QRectF box((width() - g) / 2, (height() - g) / 2, g, g);
    paintGlyph(p, glyph_, box, withAlpha(AppColors::lightText, isHovered() ? 0.95 : 0.55));
  }

 private:
  Glyph glyph_;
  int glyphSize_;
};

// The pill that empties the queue but for the current track.
class ClearPill : public Clickable {
 public:
  ClearPill(const QString& text, std::function<void()> action, QWidget* parent)
      : Clickable(parent), text_(text) {
    setObjectName(QStringLiteral("upNextClear"));
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFont(pixelFont(AppTextSizes::caption, QFont::DemiBold));
    const int w = fontMetrics().horizontalAdvance(text) + 16 + 8 + 24;
    setFixedSize(w, 30);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
  }

 protected:
  void paintContent(QPainter& p) override {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::onBackground, isHovered() ? 0.12 : 0.06));
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    const QColor ink = withAlpha(AppColors::onBackground, 0.78);
    paintGlyph(p, Glyph::queueRemove, QRectF(12, (height() - 16) / 2.0, 16, 16), ink);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(12 + 16 + 6, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text_);
  }

 private:
  QString text_;
};

// The darkened artwork of the current row with the now-playing mark.
class NowPlayingShade : public QWidget {
 public:
  explicit NowPlayingShade(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::scrim, 0.45));
    p.drawRoundedRect(QRectF(rect()), AppRadii::medium, AppRadii::medium);
    const QRectF mark(width() / 2.0 - 7, height() / 2.0 - 7, 14, 14);
    paintGlyph(p, Glyph::nowPlaying, mark, AppColors::onBackground);
  }
};

// The row's moving face: its background, which follows a swipe.
class RowFace : public QWidget {
 public:
  RowFace(UpNextQueueItem* row, std::function<QColor()> background)
      : QWidget(row), background_(std::move(background)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const QColor color = background_();
    if (color.alpha() == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
  }

 private:
  std::function<QColor()> background_;
};

// A 1 px line that fades in to 9 % white at its middle and out again.
class HairlineDivider : public QWidget {
 public:
  explicit HairlineDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, withAlpha(AppColors::onBackground, 0));
    g.setColorAt(0.5, withAlpha(AppColors::onBackground, 0.09));
    g.setColorAt(1, withAlpha(AppColors::onBackground, 0));
    p.fillRect(rect(), g);
  }
};

}  // namespace

QStringList queueKeys(const QList<platform::MediaItem>& queue) {
  QStringList keys;
  keys.reserve(queue.size());
  QHash<QString, int> seen;
  for (const auto& item : queue) {
    int& n = seen[item.id];
    keys << item.id + QLatin1Char('#') + QString::number(n);
    ++n;
  }
  return keys;
}

UpNextSheetSizes upNextSheetSizes(qreal maxHeight, qreal topInset, bool hideWhenCollapsed,
                                  qreal peekHeight) {
  UpNextSheetSizes sizes;
  const qreal h = maxHeight;
  sizes.min = hideWhenCollapsed ? 0.0 : (h > 0 ? peekHeight / h : 0.1);
  sizes.max = h > 0 ? std::clamp((h - (topInset + 8)) / h, sizes.min + 0.1,
                                 std::max(0.98, sizes.min + 0.15))
                    : 0.95;
  return sizes;
}

// ---- Model ----

void UpNextQueueModel::setQueue(const QList<platform::MediaItem>& queue) {
  const QStringList next = queueKeys(queue);
  const QSet<QString> kept(next.begin(), next.end());
  for (int i = int(keys_.size()) - 1; i >= 0; --i) {
    if (kept.contains(keys_[i])) continue;
    beginRemoveRows({}, i, i);
    keys_.removeAt(i);
    items_.removeAt(i);
    endRemoveRows();
  }
  // Every entry left is in the new queue: each place takes its entry from further down or a
  // new one.
  for (int j = 0; j < int(next.size()); ++j) {
    if (j >= int(keys_.size()) || keys_[j] != next[j]) {
      const int k = int(keys_.indexOf(next[j], j));
      if (k > j) {
        beginMoveRows({}, k, k, {}, j);
        keys_.move(k, j);
        items_.move(k, j);
        endMoveRows();
      } else {
        beginInsertRows({}, j, j);
        keys_.insert(j, next[j]);
        items_.insert(j, queue[j]);
        endInsertRows();
        continue;
      }
    }
    if (items_[j] != queue[j]) {
      items_[j] = queue[j];
      const QModelIndex at = index(j);
      Q_EMIT dataChanged(at, at, {ItemRole});
    }
  }
}

void UpNextQueueModel::setCurrentId(const std::optional<QString>& id) {
  if (id == currentId_) return;
  const std::optional<QString> before = std::exchange(currentId_, id);
  emitCurrentChanged(before);
  emitCurrentChanged(currentId_);
}

void UpNextQueueModel::emitCurrentChanged(const std::optional<QString>& id) {
  if (!id) return;
  for (int i = 0; i < int(items_.size()); ++i) {
    if (items_[i].id != *id) continue;
    const QModelIndex at = index(i);
    Q_EMIT dataChanged(at, at, {CurrentRole});
  }
}

int UpNextQueueModel::currentRow() const {
  for (int i = 0; i < int(items_.size()); ++i) {
    if (isCurrent(i)) return i;
  }
  return -1;
}

int UpNextQueueModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(items_.size());
}

QVariant UpNextQueueModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(items_.size())) return {};
  const int row = index.row();
  switch (role) {
    case Qt::DisplayRole:
      return items_[row].title;
    case ItemRole:
      return QVariant::fromValue(items_[row]);
    case KeyRole:
      return keys_[row];
    case CurrentRole:
      return isCurrent(row);
    default:
      return {};
  }
}

// ---- Row ----

UpNextQueueItem::UpNextQueueItem(const platform::MediaItem& item, int index, bool desktop,
                                 bool current, UpNextQueueList* list, QWidget* parent)
    : Clickable(parent), item_(item), index_(index), desktop_(desktop), current_(current),
      list_(list) {
  setObjectName(QStringLiteral("upNextRow"));
  // A plain pointer over the row: it is also dragged and swiped.
  unsetCursor();
  connect(this, &QAbstractButton::clicked, this, [this] { list_->play(index_); });
  setFixedHeight(extent);
  setMouseTracking(true);
  const auto& texts = textsOf(parent);
  const bridge::Track track = list_->trackOf(item_);

  face_ = new RowFace(this, [this] {
    const qreal t = easeOutCubic(lift_);
    QColor base;
    if (current_) {
      base = withAlpha(AppColors::accent, hovered_ ? 0.11 : 0.08);
    } else if (hovered_) {
      base = withAlpha(AppColors::onBackground, 0.05);
    } else {
      base = withAlpha(AppColors::onBackground, 0);
    }
    return t > 0 ? blendColors(base, AppColors::surfaceContainerHighest, t) : base;
  });
  auto* row = new QHBoxLayout(face_);
  row->setContentsMargins(AppSpacing::s, 0, AppSpacing::xs, 0);
  row->setSpacing(0);

  auto* art = new RoundedImage(artworkOf(item_), QSize(48, 48), 8, face_);
  art->setAttribute(Qt::WA_TransparentForMouseEvents);
  shade_ = new NowPlayingShade(art);
  shade_->setGeometry(0, 0, 48, 48);
  shade_->setVisible(current_);
  row->addWidget(art, 0, Qt::AlignVCenter);
  row->addSpacing(AppSpacing::m);

  auto* column = new QVBoxLayout;
  column->setSpacing(3);
  column->setContentsMargins(0, 0, 0, 0);
  column->addStretch(1);
  title_ = new ElidedText(item_.title, UpNextTheme::rowTitle, QFont::DemiBold,
                          titleColor(current_), 1, face_);
  title_->setObjectName(QStringLiteral("upNextRowTitle"));
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(title_);
  InlineMetadataText::Look look;
  look.font = pixelFont(UpNextTheme::rowArtists);
  look.color = withAlpha(AppColors::text, 0.6);
  // A link opens its page on the shell: the player's page steps aside first, as the player's
  // own links do.
  auto* artists = playerTrackLinks(
      parent, track, false, look,
      [list = QPointer<UpNextQueueList>(list_)] {
        if (list && list->stepAside_) list->stepAside_();
      },
      face_);
  artists->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  column->addWidget(artists);
  column->addStretch(1);
  row->addLayout(column, 1);
  row->addSpacing(AppSpacing::xs);

  actions_ = new QWidget(face_);
  auto* group = new QHBoxLayout(actions_);
  group->setContentsMargins(0, 0, 0, 0);
  group->setSpacing(0);
  if (desktop_) {
    remove_ = new QueueAction(Glyph::close, texts.tooltipRemoveFromQueue(),
                              [this] { list_->remove(index_); }, actions_);
    group->addWidget(remove_);
    // The entry playing now stays in the queue.
    remove_->setVisible(!current_);
  }
  more_ = new QueueAction(Glyph::more, texts.tooltipMoreOptions(),
                          [this] { list_->openOptions(item_); }, actions_);
  group->addWidget(more_);
  if (desktop_) {
    auto* handle = new GlyphMark(Glyph::dragHandle, 20, 20, withAlpha(AppColors::lightText, 0.55),
                                 actions_);
    auto* handleBox = new QWidget(actions_);
    handleBox->setFixedSize(32, 40);
    handleBox->setCursor(Qt::OpenHandCursor);
    handle->setParent(handleBox);
    handle->move(6, 10);
    group->addWidget(handleBox);
  }
  row->addWidget(actions_, 0, Qt::AlignVCenter);

  auto* effect = new QGraphicsOpacityEffect(actions_);
  actions_->setGraphicsEffect(effect);
  hoverFade_.setDuration(120);
  hoverFade_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&hoverFade_, &QVariantAnimation::valueChanged, this, [this, effect](const QVariant& v) {
    actionsOpacity_ = v.toReal();
    effect->setOpacity(actionsOpacity_);
    face_->update();
  });
  actionsOpacity_ = desktop_ ? 0.0 : 1.0;
  effect->setOpacity(actionsOpacity_);
  // Hidden actions take no input.
  actions_->setAttribute(Qt::WA_TransparentForMouseEvents, desktop_);

  if (!desktop_) {
    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    longPress_->setInterval(QApplication::startDragTime());
    connect(longPress_, &QTimer::timeout, this, [this] {
      if (!pressed_ || gesture_ != Gesture::none) return;
      gesture_ = Gesture::drag;
      setDown(false);
      list_->beginDrag(this, QCursor::pos());
    });
  }
}

QString UpNextQueueItem::title() const { return title_->text(); }

void UpNextQueueItem::setCurrent(bool current) {
  if (current_ == current) return;
  current_ = current;
  shade_->setVisible(current);
  title_->setColor(titleColor(current));
  if (remove_) remove_->setVisible(!current);
  face_->update();
}

bool UpNextQueueItem::actionsShown() const { return !desktop_ || hovered_; }

void UpNextQueueItem::resizeEvent(QResizeEvent* event) {
  Clickable::resizeEvent(event);
  face_->setGeometry(swipe_, 0, width(), height());
}

void UpNextQueueItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintFocusRing(p, kRowRadius);
  if (swipe_ <= 0 && lift_ <= 0) return;
  p.setRenderHint(QPainter::Antialiasing);
  if (lift_ > 0) {
    // The lifted row casts a shadow that deepens as it rises.
    const qreal t = easeOutCubic(lift_);
    p.setPen(Qt::NoPen);
    for (int i = 1; i <= 4; ++i) {
      p.setBrush(withAlpha(AppColors::scrim, 0.08 * t));
      p.drawRoundedRect(QRectF(rect()).adjusted(-i * t, -i * t + 2 * t, i * t, i * t + 3 * t),
                        kRowRadius + i, kRowRadius + i);
    }
  }
  if (swipe_ > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::accent, 0.14));
    p.drawRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
    paintGlyph(p, Glyph::removeCircle, QRectF(20, (height() - 20) / 2.0, 20, 20),
               withAlpha(AppColors::accent, 0.9));
  }
}

void UpNextQueueItem::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  face_->update();
  if (!desktop_) return;
  actions_->setAttribute(Qt::WA_TransparentForMouseEvents, !hovered);
  hoverFade_.stop();
  hoverFade_.setStartValue(actionsOpacity_);
  hoverFade_.setEndValue(hovered ? 1.0 : 0.0);
  startAnimation(hoverFade_);
}

void UpNextQueueItem::setSwipe(int offset) {
  swipe_ = std::max(0, offset);
  face_->move(swipe_, 0);
  update();
}

void UpNextQueueItem::setLift(qreal t) {
  lift_ = t;
  // Grows by up to 2 % about its centre while lifted.
  const qreal scale = 1 + 0.02 * easeOutCubic(t);
  const int dw = int(std::lround(width() * (scale - 1) / 2));
  const int dh = int(std::lround(height() * (scale - 1) / 2));
  face_->setGeometry(swipe_ - dw, -dh, width() + 2 * dw, height() + 2 * dh);
  face_->update();
  update();
}

void UpNextQueueItem::enterEvent(QEnterEvent* event) {
  Clickable::enterEvent(event);
  setHovered(true);
}

void UpNextQueueItem::leaveEvent(QEvent* event) {
  Clickable::leaveEvent(event);
  if (gesture_ != Gesture::drag) setHovered(false);
}

void UpNextQueueItem::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    list_->openOptions(item_);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  gesture_ = Gesture::none;
  pressGlobal_ = event->globalPosition();
  scrollStart_ = list_->verticalScrollBar()->value();
  if (longPress_) longPress_->start();
  Clickable::mousePressEvent(event);
}

void UpNextQueueItem::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  const QPointF d = event->globalPosition() - pressGlobal_;
  switch (gesture_) {
    case Gesture::drag:
      list_->moveDrag(event->globalPosition().toPoint());
      return;
    case Gesture::swipe:
      setSwipe(int(d.x()));
      return;
    case Gesture::scroll:
      list_->verticalScrollBar()->setValue(scrollStart_ - int(d.y()));
      return;
    case Gesture::none:
      break;
  }
  if (std::abs(d.x()) <= kSlop && std::abs(d.y()) <= kSlop) return;
  if (longPress_) longPress_->stop();
  setDown(false);  // a gesture is no tap
  if (desktop_) {
    // The whole row drags at once in the panel.
    gesture_ = Gesture::drag;
    list_->beginDrag(this, pressGlobal_.toPoint());
    list_->moveDrag(event->globalPosition().toPoint());
  } else if (std::abs(d.x()) > std::abs(d.y())) {
    // Only towards the end edge, and never the entry playing now.
    if (d.x() > 0 && !current_) {
      gesture_ = Gesture::swipe;
      setSwipe(int(d.x()));
    } else {
      gesture_ = Gesture::scroll;
    }
  } else {
    gesture_ = Gesture::scroll;
    list_->verticalScrollBar()->setValue(scrollStart_ - int(d.y()));
  }
}

void UpNextQueueItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  if (longPress_) longPress_->stop();
  const Gesture gesture = std::exchange(gesture_, Gesture::none);
  switch (gesture) {
    case Gesture::drag:
      list_->endDrag();
      if (!rect().contains(mapFromGlobal(QCursor::pos()))) setHovered(false);
      return;
    case Gesture::swipe:
      if (swipe_ > width() * 0.4) {
        list_->remove(index_);
      } else {
        setSwipe(0);
      }
      return;
    case Gesture::scroll:
      return;
    case Gesture::none:
      Clickable::mouseReleaseEvent(event);  // a tap when released on the row
      return;
  }
}

// ---- List ----

UpNextQueueList::UpNextQueueList(blocs::CorvanePlayerCubit& player, bool desktop,
                                 QWidget* leading, QMargins insets, int scrollBias,
                                 QWidget* parent)
    : QScrollArea(parent), player_(player), desktop_(desktop), leading_(leading),
      insets_(insets), scrollBias_(scrollBias) {
  setObjectName(QStringLiteral("upNextList"));
  // Dragging a row moves the entry; the list does not scroll by dragging.
  setProperty("corvaneDragReorders", true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(false);
  content_ = new QWidget;
  setWidget(content_);
  // The panel's own surface shows through.
  clearScrollBackground(this);
  if (leading_) leading_->setParent(content_);

  scrollAnimation_.setDuration(300);
  scrollAnimation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&scrollAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { verticalScrollBar()->setValue(v.toInt()); });
  liftAnimation_.setDuration(150);
  connect(&liftAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    if (dragRow_) dragRow_->setLift(v.toReal());
  });
  edgeScroll_ = new QTimer(this);
  edgeScroll_->setInterval(16);
  connect(edgeScroll_, &QTimer::timeout, this, &UpNextQueueList::autoScroll);

  connect(&model_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { insertRows(first, last); });
  connect(&model_, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex&, int first, int last) { removeRows(first, last); });
  connect(&model_, &QAbstractItemModel::rowsMoved, this,
          [this](const QModelIndex&, int from, int, const QModelIndex&, int before) {
            moveRow(from, before > from ? before - 1 : before);
          });
  connect(&model_, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                 const QList<int>& roles) { changeRows(topLeft.row(), bottomRight.row(), roles); });

  auto& music = player_.musicPlayer();
  subscriptions_.push_back(music.queue.listen(
      [this](const QList<platform::MediaItem>& queue) { onQueue(queue); }));
  subscriptions_.push_back(music.mediaItem.listen(
      [this](const std::optional<platform::MediaItem>& item) {
        onCurrent(item ? std::optional<QString>(item->id) : std::nullopt);
      }));
}

int UpNextQueueList::rowTop(int slot) const {
  return insets_.top() + (leading_ ? leading_->height() : 0) + slot * UpNextQueueItem::extent;
}

int UpNextQueueList::offsetFor(int index) const {
  return UpNextQueueItem::extent * index + scrollBias_;
}

void UpNextQueueList::onQueue(const QList<platform::MediaItem>& queue) {
  // A new queue ends a drag: the rows move to where the player put them.
  if (UpNextQueueItem* row = std::exchange(dragRow_, nullptr)) {
    edgeScroll_->stop();
    liftAnimation_.stop();
    row->setLift(0);
  }
  model_.setQueue(queue);
  layoutRows();
}

void UpNextQueueList::onCurrent(const std::optional<QString>& id) {
  model_.setCurrentId(id);
  if (!id || id == lastScrolledId_) return;
  lastScrolledId_ = id;
  // Once the rows of this change are laid out.
  QTimer::singleShot(0, this, [self = QPointer<UpNextQueueList>(this)] {
    if (self) self->scrollToCurrent();
  });
}

UpNextQueueItem* UpNextQueueList::makeRow(int index) {
  auto* row = new UpNextQueueItem(model_.item(index), index, desktop_, model_.isCurrent(index),
                                  this, content_);
  row->setObjectName(QStringLiteral("upNextRow:") + model_.keys()[index]);
  return row;
}

void UpNextQueueList::insertRows(int first, int last) {
  for (int i = first; i <= last; ++i) rows_.insert(rows_.begin() + i, makeRow(i));
  rowsChanged();
  for (int i = first; i <= last; ++i) rows_[i]->show();
}

void UpNextQueueList::removeRows(int first, int last) {
  // A row may be handling the very event that changed the queue: it goes once that is done.
  for (int i = first; i <= last; ++i) {
    rows_[i]->hide();
    rows_[i]->deleteLater();
  }
  rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
  rowsChanged();
}

void UpNextQueueList::moveRow(int from, int to) {
  UpNextQueueItem* row = rows_[from];
  rows_.erase(rows_.begin() + from);
  rows_.insert(rows_.begin() + to, row);
  rowsChanged();
}

void UpNextQueueList::changeRows(int first, int last, const QList<int>& roles) {
  const bool content = roles.isEmpty() || roles.contains(UpNextQueueModel::ItemRole);
  for (int i = first; i <= last; ++i) {
    if (!content) {
      rows_[i]->setCurrent(model_.isCurrent(i));
      continue;
    }
    // New texts or artwork for the same entry: its row is made afresh.
    UpNextQueueItem* old = std::exchange(rows_[i], makeRow(i));
    old->hide();
    old->deleteLater();
    rows_[i]->show();
  }
  layoutRows();
}

void UpNextQueueList::rowsChanged() {
  for (int i = 0; i < int(rows_.size()); ++i) rows_[i]->setIndex(i);
  layoutRows();
}

void UpNextQueueList::scrollToCurrent() {
  const int index = model_.currentRow();
  if (index < 0) return;
  QScrollBar* bar = verticalScrollBar();
  const int target = std::clamp(offsetFor(index), 0, std::max(0, bar->maximum()));
  ++scrolls_;
  scrollAnimation_.stop();
  if (!scrolledOnce_) {
    scrolledOnce_ = true;
    bar->setValue(target);
    return;
  }
  scrollAnimation_.setStartValue(bar->value());
  scrollAnimation_.setEndValue(target);
  startAnimation(scrollAnimation_);
}

void UpNextQueueList::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  layoutRows();
}

void UpNextQueueList::layoutRows() {
  const int w = viewport()->width();
  const int rowsHeight = int(rows_.size()) * UpNextQueueItem::extent;
  const int leadingHeight = leading_ ? leading_->height() : 0;
  content_->resize(w, insets_.top() + leadingHeight + rowsHeight + insets_.bottom());
  if (leading_) leading_->setGeometry(0, insets_.top(), w, leadingHeight);
  const int x = insets_.left();
  const int rowWidth = std::max(0, w - insets_.left() - insets_.right());
  const int from = dragRow_ ? dragRow_->index() : -1;
  for (UpNextQueueItem* row : rows_) {
    if (row == dragRow_) continue;
    int slot = row->index();
    // Rows between the dragged one's place and where it would land make room for it.
    if (dragRow_) {
      if (from < dragSlot_ && slot > from && slot <= dragSlot_) --slot;
      if (dragSlot_ < from && slot >= dragSlot_ && slot < from) ++slot;
    }
    row->setGeometry(x, rowTop(slot), rowWidth, UpNextQueueItem::extent);
  }
  if (dragRow_) dragRow_->setGeometry(x, dragY_, rowWidth, UpNextQueueItem::extent);
}

void UpNextQueueList::play(int index) {
  auto playing = player_.musicPlayer().skipToQueueItem(index);
}

void UpNextQueueList::remove(int index) {
  auto removing = player_.musicPlayer().removeQueueItemAt(index);
}

void UpNextQueueList::openOptions(const platform::MediaItem& item) {
  TrackSheetOptions options;
  options.showSinglePlay = true;
  options.showPlayNext = false;
  options.showAddToQueue = false;
  options.stepAside = stepAside_;
  showMoreBottomSheet(this, trackOf(item), options);
}

bridge::Track UpNextQueueList::trackOf(const platform::MediaItem& item) const {
  for (const bridge::Track& track : player_.musicPlayer().queueManager().tracks()) {
    if (track.id() == item.id) return track;
  }
  return mediaItemToTrack(item);
}

void UpNextQueueList::beginDrag(UpNextQueueItem* row, QPoint globalPos) {
  dragRow_ = row;
  dragSlot_ = row->index();
  dragY_ = row->y();
  dragGrabY_ = content_->mapFromGlobal(globalPos).y() - row->y();
  dragGlobal_ = globalPos;
  row->raise();
  liftAnimation_.stop();
  liftAnimation_.setStartValue(0.0);
  liftAnimation_.setEndValue(1.0);
  startAnimation(liftAnimation_);
  edgeScroll_->start();
}

void UpNextQueueList::moveDrag(QPoint globalPos) {
  if (!dragRow_) return;
  dragGlobal_ = globalPos;
  const int last = int(rows_.size()) - 1;
  dragY_ = std::clamp(content_->mapFromGlobal(globalPos).y() - dragGrabY_, rowTop(0),
                      rowTop(std::max(0, last)));
  const qreal slot = qreal(dragY_ - rowTop(0)) / UpNextQueueItem::extent;
  dragSlot_ = std::clamp(int(std::lround(slot)), 0, std::max(0, last));
  layoutRows();
}

void UpNextQueueList::autoScroll() {
  if (!dragRow_) {
    edgeScroll_->stop();
    return;
  }
  // Near an edge the list scrolls, faster the closer the pointer is.
  const int y = viewport()->mapFromGlobal(dragGlobal_).y();
  int step = 0;
  if (y < kEdgeZone) step = -std::max(1, (kEdgeZone - y) / 4);
  if (y > viewport()->height() - kEdgeZone)
    step = std::max(1, (y - (viewport()->height() - kEdgeZone)) / 4);
  if (step == 0) return;
  QScrollBar* bar = verticalScrollBar();
  const int before = bar->value();
  bar->setValue(before + step);
  if (bar->value() != before) moveDrag(dragGlobal_);
}

void UpNextQueueList::endDrag() {
  if (!dragRow_) return;
  edgeScroll_->stop();
  liftAnimation_.stop();
  UpNextQueueItem* row = std::exchange(dragRow_, nullptr);
  row->setLift(0);
  const int from = row->index();
  const int to = dragSlot_;
  if (to == from) {
    layoutRows();
    return;
  }
  // The player takes the target as counted before the entry is taken out.
  auto moving = player_.musicPlayer().moveQueueItem(from, to > from ? to + 1 : to);
}

// ---- Panel ----

UpNextPanel::UpNextPanel(blocs::CorvanePlayerCubit& player, Options options, QWidget* parent)
    : QWidget(parent), player_(player), options_(std::move(options)),
      light_(AppColors::artworkGlowNeutral), lightFrom_(light_), lightTarget_(light_) {
  setObjectName(options_.desktopMode ? QStringLiteral("upNextPanel")
                                     : QStringLiteral("upNextSheet"));
  setAttribute(Qt::WA_TranslucentBackground);
  if (options_.desktopMode) {
    buildPanel();
  } else {
    buildSheet();
  }
  auto& music = player_.musicPlayer();
  subscriptions_.push_back(music.queue.listen(
      [this](const QList<platform::MediaItem>& queue) { onQueueLength(int(queue.size())); }));
}

UpNextPanel::~UpNextPanel() {
  if (auto slots = controllerSlots_.lock()) *slots = {};
}

QWidget* UpNextPanel::clearPill(QWidget* parent) {
  return new ClearPill(textsOf(parent).upNextClear(),
                       [this] { player_.musicPlayer().clearQueue(); }, parent);
}

void UpNextPanel::onQueueLength(int length) {
  // Only a change of length changes the count.
  if (length == length_) return;
  length_ = length;
  if (count_) count_->setText(textsOf(this).upNextItemsInQueue(length));
}

void UpNextPanel::buildSheet() {
  const auto& texts = textsOf(this);
  body_ = new QWidget(this);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header_ = new QWidget(body_);
  header_->setObjectName(QStringLiteral("upNextSheetHeader"));
  header_->setFixedHeight(kUpNextPanelHeaderHeight);
  header_->setCursor(Qt::PointingHandCursor);
  header_->installEventFilter(this);
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(AppSpacing::l, 0, AppSpacing::l, 0);
  row->setSpacing(0);
  row->addStretch(1);
  row->addWidget(new GlyphMark(Glyph::queue, 18, 18, AppColors::lightText, header_));
  row->addSpacing(AppSpacing::s);
  auto* title = upNextPanelLabel(texts.upNextTitle(), UpNextTheme::headerTitle, QFont::DemiBold,
                                 AppColors::lightText, header_);
  title->setObjectName(QStringLiteral("upNextTitle"));
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(title);
  row->addSpacing(6);
  auto* chevron = new GlyphMark(Glyph::chevronDown, 20, 20, AppColors::lightText, header_);
  // Points up while collapsed.
  chevron->setTurn(1);
  chevron_ = chevron;
  row->addWidget(chevron);
  row->addStretch(1);
  column->addWidget(header_);

  auto* info = new QWidget(body_);
  info->setFixedHeight(kInfoRowHeight);
  auto* infoRow = new QHBoxLayout(info);
  infoRow->setContentsMargins(AppSpacing::l, AppSpacing::m, AppSpacing::l, AppSpacing::m);
  count_ = upNextPanelLabel(QString(), UpNextTheme::count, QFont::Normal,
                            withAlpha(AppColors::text, 0.7), info);
  count_->setObjectName(QStringLiteral("upNextCount"));
  count_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  infoRow->addWidget(count_, 1);
  clear_ = clearPill(info);
  infoRow->addWidget(clear_);
  list_ = new UpNextQueueList(player_, false, info, QMargins(8, 0, 8, 20), kInfoRowHeight - 105,
                              body_);
  list_->setStepAside(options_.stepAside);
  column->addWidget(list_, 1);

  chevronTurn_.setDuration(200);
  connect(&chevronTurn_, &QVariantAnimation::valueChanged, this,
          [chevron](const QVariant& v) { chevron->setTurn(v.toReal()); });
  sizeAnimation_.setEasingCurve(QEasingCurve::OutExpo);
  connect(&sizeAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { setExtent(v.toReal()); });
  extent_ = sizes_.min;
  if (options_.controller) {
    controllerSlots_ = options_.controller->attach(
        [this] { collapseSheet(); }, [this] { return expanded_; }, [this] { toggleSheet(); });
  }
}

void UpNextPanel::buildPanel() {
  const auto& texts = textsOf(this);
  auto* column = new QVBoxLayout(this);
  // The list stops short of the rounded bottom corners.
  column->setContentsMargins(0, 0, 0, kPanelRadius / 2);
  column->setSpacing(0);

  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("upNextPanelHeader"));
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(20, 16, 10, 14);
  row->setSpacing(0);
  auto* names = new QVBoxLayout;
  names->setSpacing(AppSpacing::xxs);
  auto* title = upNextPanelLabel(texts.upNextTitle(), UpNextTheme::panelTitle, QFont::Bold,
                                 withAlpha(AppColors::onBackground, 0.95), header_);
  title->setObjectName(QStringLiteral("upNextTitle"));
  names->addWidget(title);
  count_ = upNextPanelLabel(QString(), UpNextTheme::count, QFont::Normal,
                            withAlpha(AppColors::onBackground, 0.5), header_);
  count_->setObjectName(QStringLiteral("upNextCount"));
  names->addWidget(count_);
  row->addLayout(names, 1);
  clear_ = clearPill(header_);
  row->addWidget(clear_, 0, Qt::AlignVCenter);
  row->addSpacing(AppSpacing::xs);
  close_ = new IconButton(Glyph::close, texts.captionClose(),
                          [this] {
                            if (options_.onClose) options_.onClose();
                          },
                          header_, 32, withAlpha(AppColors::onBackground, 0.6));
  close_->setObjectName(QStringLiteral("upNextClose"));
  row->addWidget(close_, 0, Qt::AlignVCenter);
  column->addWidget(header_);

  auto* divider = new QWidget(this);
  auto* dividerRow = new QHBoxLayout(divider);
  dividerRow->setContentsMargins(AppSpacing::l, 0, AppSpacing::l, 0);
  dividerRow->addWidget(new HairlineDivider(divider));
  column->addWidget(divider);

  list_ = new UpNextQueueList(player_, true, nullptr, QMargins(6, 6, 6, 12), -105, this);
  list_->setStepAside(options_.stepAside);
  column->addWidget(list_, 1);

  lightAnimation_.setDuration(700);
  lightAnimation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&lightAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    light_ = blendColors(lightFrom_, lightTarget_, v.toReal());
    update();
  });
  subscriptions_.push_back(player_.musicPlayer().mediaItem.listen(
      [this](const std::optional<platform::MediaItem>& item) {
        const QString url = item ? artworkOf(*item) : QString();
        if (url == artworkUrl_ && !url.isEmpty()) return;
        onArtwork(url);
      }));
}

void UpNextPanel::onArtwork(const QString& url) {
  artworkUrl_ = url;
  if (const auto color = ArtworkGlowColor::cached(url)) {
    setLight(*color);
    return;
  }
  [](QPointer<UpNextPanel> self, QString asked) -> QCoro::Task<> {
    auto resolving = ArtworkGlowColor::resolve(asked);
    const std::optional<QColor> color = co_await resolving;
    // A colour for artwork that is no longer shown is dropped.
    if (!self || self->artworkUrl_ != asked) co_return;
    self->setLight(color.value_or(AppColors::artworkGlowNeutral));
  }(this, url);
}

void UpNextPanel::setLight(const QColor& color) {
  if (color == lightTarget_) return;
  lightFrom_ = light_;
  lightTarget_ = color;
  lightAnimation_.stop();
  lightAnimation_.setStartValue(0.0);
  lightAnimation_.setEndValue(1.0);
  startAnimation(lightAnimation_);
}

void UpNextPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  if (r.width() <= 0 || r.height() <= 0) return;
  if (!options_.desktopMode) {
    const qreal rad = kSheetRadius;
    QPainterPath path;
    path.moveTo(0, r.height());
    path.lineTo(0, rad);
    path.arcTo(QRectF(0, 0, 2 * rad, 2 * rad), 180, -90);
    path.lineTo(r.width() - rad, 0);
    path.arcTo(QRectF(r.width() - 2 * rad, 0, 2 * rad, 2 * rad), 90, -90);
    path.lineTo(r.width(), r.height());
    path.closeSubpath();
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, UpNextTheme::sheetFrom);
    g.setColorAt(1, UpNextTheme::sheetTo);
    p.fillPath(path, g);
    p.setPen(QPen(withAlpha(AppColors::onBackground, 0.1), 0.5));
    QPainterPath edge;
    edge.moveTo(0, rad);
    edge.arcTo(QRectF(0, 0, 2 * rad, 2 * rad), 180, -90);
    edge.lineTo(r.width() - rad, 0);
    edge.arcTo(QRectF(r.width() - 2 * rad, 0, 2 * rad, 2 * rad), 90, -90);
    p.drawPath(edge);
    return;
  }
  // The glass: a dark base, lit from the top left by the artwork's colour.
  QPainterPath clip;
  clip.addRoundedRect(r, kPanelRadius, kPanelRadius);
  p.setClipPath(clip);
  p.fillRect(r, UpNextTheme::glassBase);
  const QColor light = light_;
  const qreal s = std::min(r.width(), r.height());
  QRadialGradient topLeft(r.topLeft(), 0.95 * s);
  topLeft.setColorAt(0, withAlpha(light, 0.20));
  topLeft.setColorAt(0.45, withAlpha(light, 0.06));
  topLeft.setColorAt(1, withAlpha(light, 0));
  p.fillRect(r, topLeft);
  QRadialGradient bottomRight(r.bottomRight(), 0.7 * s);
  bottomRight.setColorAt(0, withAlpha(light, 0.07));
  bottomRight.setColorAt(1, withAlpha(light, 0));
  p.fillRect(r, bottomRight);
  QLinearGradient sheen(0, 0, 0, 140);
  sheen.setColorAt(0, withAlpha(AppColors::onBackground, 0.05));
  sheen.setColorAt(1, withAlpha(AppColors::onBackground, 0));
  p.fillRect(QRectF(0, 0, r.width(), std::min<qreal>(140, r.height())), sheen);
  p.setClipping(false);
  QPainterPath edge;
  edge.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kPanelRadius - 0.5, kPanelRadius - 0.5);
  QLinearGradient rim(r.topLeft(), r.bottomRight());
  rim.setColorAt(0, withAlpha(light, 0.75));
  rim.setColorAt(0.16, withAlpha(light, 0.22));
  rim.setColorAt(0.38, withAlpha(AppColors::onBackground, 0.07));
  rim.setColorAt(0.82, withAlpha(AppColors::onBackground, 0.05));
  rim.setColorAt(1, withAlpha(light, 0.25));
  p.strokePath(edge, QPen(QBrush(rim), 1));
  QRadialGradient corner(QPointF(13.2, 13.2), 120);
  corner.setColorAt(0, withAlpha(AppColors::onBackground, 0.85));
  corner.setColorAt(0.3, withAlpha(light, 0.55));
  corner.setColorAt(1, withAlpha(light, 0));
  p.strokePath(edge, QPen(QBrush(corner), 1.6));
}

void UpNextPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (body_) body_->setGeometry(0, 0, width(), int(std::lround(sizes_.max * area_.height())));
}

void UpNextPanel::setSheetArea(const QRect& area, int topInset) {
  if (options_.desktopMode) return;
  if (area.isEmpty()) {
    // A collapse still sliding would show the sheet again as it moves.
    area_ = QRect();
    sizeAnimation_.stop();
    setExtent(sizes_.min);
    hide();
    return;
  }
  area_ = area;
  topInset_ = topInset;
  const UpNextSheetSizes sizes = upNextSheetSizes(area.height(), topInset,
                                                  options_.hideWhenCollapsed,
                                                  options_.peekHeight);
  if (sizes != sizes_) {
    sizes_ = sizes;
    sizeAnimation_.stop();
    extent_ = expanded_ ? sizes_.max : sizes_.min;
  }
  placeSheet();
}

void UpNextPanel::placeSheet() {
  if (area_.isEmpty()) return;
  const int h = int(std::lround(extent_ * area_.height()));
  setGeometry(area_.left(), area_.top() + area_.height() - h, area_.width(), h);
  if (body_) body_->setGeometry(0, 0, width(), int(std::lround(sizes_.max * area_.height())));
  setVisible(h > 0);
  raise();
}

void UpNextPanel::setExtent(qreal extent) {
  extent_ = std::clamp(extent, sizes_.min, sizes_.max);
  placeSheet();
  const bool expanded = extent_ > sizes_.min + 0.1;
  if (expanded == expanded_) return;
  expanded_ = expanded;
  chevronTurn_.stop();
  chevronTurn_.setStartValue(static_cast<GlyphMark*>(chevron_)->turn());
  chevronTurn_.setEndValue(expanded ? 0.0 : 1.0);
  startAnimation(chevronTurn_);
}

void UpNextPanel::animateTo(qreal extent, int ms) {
  sizeAnimation_.stop();
  sizeAnimation_.setDuration(ms);
  sizeAnimation_.setStartValue(extent_);
  sizeAnimation_.setEndValue(extent);
  startAnimation(sizeAnimation_);
}

void UpNextPanel::toggleSheet() {
  if (area_.isEmpty()) return;
  if (extent_ >= sizes_.min + 0.1) {
    collapseSheet();
  } else {
    animateTo(sizes_.max, 300);
  }
}

void UpNextPanel::collapseSheet() {
  if (area_.isEmpty()) return;
  animateTo(sizes_.min, 300);
}

bool UpNextPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched != header_ || options_.desktopMode) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) break;
      headerPressed_ = true;
      headerDragged_ = false;
      pressAt_ = e->globalPosition().toPoint();
      pressExtent_ = extent_;
      lastDy_ = 0;
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (!headerPressed_ || area_.height() <= 0) break;
      const int dy = e->globalPosition().toPoint().y() - pressAt_.y();
      if (!headerDragged_ && std::abs(dy) <= kSlop) return true;
      headerDragged_ = true;
      sizeAnimation_.stop();
      const qreal before = extent_;
      setExtent(pressExtent_ - qreal(dy) / area_.height());
      if (extent_ != before) lastDy_ = (before - extent_) * area_.height();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton || !headerPressed_) break;
      headerPressed_ = false;
      if (!headerDragged_) {
        toggleSheet();
        return true;
      }
      // It settles at either end: the way it last moved, else the nearer one.
      qreal target = extent_ > (sizes_.min + sizes_.max) / 2 ? sizes_.max : sizes_.min;
      if (lastDy_ > 2) target = sizes_.min;
      if (lastDy_ < -2) target = sizes_.max;
      animateTo(target, 250);
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace corvane::app
