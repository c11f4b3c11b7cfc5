#include "app/screens/explore/home_shelves.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <algorithm>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "app/core/theme/app_theme.h"
#include "app/screens/explore/home_media_card.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/track_list_view.h"

namespace corvane::app {

namespace {

QScrollArea* horizontalList(QWidget* parent, QHBoxLayout** row, int height) {
  auto* content = new QWidget;
  *row = new QHBoxLayout(content);
  (*row)->setContentsMargins(0, 0, 0, 0);
  (*row)->setSpacing(0);
  (*row)->addStretch(1);
  // Scrolled sideways by the arrows and by dragging, never by a scroll bar.
  auto* area = pageScrollArea(parent, content);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setFixedHeight(height);
  CustomScrollBehavior::apply(area);
  return area;
}

IconButton* arrow(Glyph glyph, QWidget* parent, std::function<void()> onTap) {
  QColor color = AppColors::lightText;
  color.setAlphaF(0.8);
  const auto& texts = textsOf(parent);
  const QString label =
      glyph == Glyph::chevronLeft ? texts.tooltipScrollBack() : texts.tooltipScrollForward();
  return new IconButton(glyph, label, std::move(onTap), parent, 32, color);
}

int columnWidthOf(const HomeMetrics& metrics) {
  return std::max(160, static_cast<int>(metrics.trackColumnWidth()));
}

}  // namespace

HomeMediaShelf::HomeMediaShelf(bridge::Section section, QString pluginId, QWidget* parent)
    : QWidget(parent), section_(std::move(section)), pluginId_(std::move(pluginId)) {
  setObjectName(QStringLiteral("shelf:") + section_.id());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(new HomeSectionTitle(section_.title(), this));
  emptyLine_ = new QLabel(textsOf(this).exploreSectionEmpty(), this);
  emptyLine_->setObjectName(QStringLiteral("shelfEmptyLine"));
  emptyLine_->setFont(pixelFont(AppTextSizes::body));
  emptyLine_->setWordWrap(true);
  // In line with the section title's text.
  emptyLine_->setContentsMargins(AppSpacing::pageEdge, AppSpacing::xs, AppSpacing::s, AppSpacing::s);
  emptyLine_->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(cssColor(AppColors::mutedText)));
  emptyLine_->hide();
  column->addWidget(emptyLine_);
  rowLine_ = new QWidget(this);
  auto* line = new QHBoxLayout(rowLine_);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  list_ = horizontalList(rowLine_, &row_, kRowHeight);
  line->addWidget(arrow(Glyph::chevronLeft, rowLine_,
                        [this] { scrollShelf(list_->horizontalScrollBar(), -1, kArrowStep); }),
                  0, Qt::AlignVCenter);
  line->addWidget(list_, 1);
  line->addWidget(arrow(Glyph::chevronRight, rowLine_,
                        [this] { scrollShelf(list_->horizontalScrollBar(), 1, kArrowStep); }),
                  0, Qt::AlignVCenter);
  column->addWidget(rowLine_);
  auto* spinnerBox = new QWidget(list_->widget());
  spinnerBox->setFixedSize(HomeMediaCard::kWidth, kRowHeight);
  auto* spinnerLayout = new QVBoxLayout(spinnerBox);
  spinnerLayout->addWidget(new ProgressSpinner(AppColors::accent, 28, 3, spinnerBox), 0,
                           Qt::AlignCenter);
  spinner_ = spinnerBox;
  spinner_->setObjectName(QStringLiteral("shelfMoreSpinner"));
  spinner_->hide();
  row_->insertWidget(0, spinner_);
  connect(list_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          &HomeMediaShelf::maybeLoadMore);
  connect(list_->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
          &HomeMediaShelf::maybeLoadMore);
  update(section_, false, false, {});
}

void HomeMediaShelf::update(const bridge::Section& section, bool hasMore, bool isLoadingMore,
                            std::function<void()> onLoadMore) {
  const int before = static_cast<int>(keys_.size());
  if (isLoadingMore != isLoadingMore_ || section.items()->size() != before) loadRequested_ = false;
  section_ = section;
  hasMore_ = hasMore;
  isLoadingMore_ = isLoadingMore;
  onLoadMore_ = std::move(onLoadMore);
  // Cards already shown stay; new keys are added before the spinner, in the section's order.
  QStringList keys;
  for (const auto& item : section_.items().get()) keys << cardKeyOf(item);
  if (keys.mid(0, before) != keys_) {
    for (HomeMediaCard* card : cards()) delete card;
    keys_.clear();
  }
  for (int i = static_cast<int>(keys_.size()); i < keys.size(); ++i) {
    auto* card = new HomeMediaCard(section_.items()->at(i), list_->widget());
    connect(card, &QAbstractButton::clicked, this, [this, card] {
      if (onOpen_) onOpen_(card->item());
    });
    row_->insertWidget(row_->indexOf(spinner_), card);
  }
  keys_ = keys;
  spinner_->setVisible(isLoadingMore_);
  // While more items are on their way the spinner shows in the row; only a section that is
  // really empty gives its row's place to the line.
  const bool empty = keys_.isEmpty() && !isLoadingMore_;
  emptyLine_->setVisible(empty);
  rowLine_->setVisible(!empty);
  maybeLoadMore();
}

bool HomeMediaShelf::showsEmptyLine() const { return !emptyLine_->isHidden(); }

void HomeMediaShelf::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    emptyLine_->setText(textsOf(this).exploreSectionEmpty());
  }
  QWidget::changeEvent(event);
}

QList<HomeMediaCard*> HomeMediaShelf::cards() const {
  QList<HomeMediaCard*> result;
  for (int i = 0; i < row_->count(); ++i) {
    if (auto* card = qobject_cast<HomeMediaCard*>(row_->itemAt(i)->widget())) result << card;
  }
  return result;
}

bool HomeMediaShelf::showsMoreSpinner() const { return !spinner_->isHidden(); }

void HomeMediaShelf::maybeLoadMore() {
  if (!hasMore_ || isLoadingMore_ || loadRequested_) return;
  const QScrollBar* bar = list_->horizontalScrollBar();
  // No position before the list is laid out with more content than it shows.
  if (!list_->isVisible() || bar->maximum() <= 0) return;
  if (bar->maximum() - bar->value() > kLoadMoreDistance) return;
  loadRequested_ = true;
  if (onLoadMore_) onLoadMore_();
}

HomeTrackShelf::HomeTrackShelf(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("trackShelf:") + options_.title);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* arrows = new QHBoxLayout();
  arrows->setContentsMargins(0, 0, AppSpacing::m, 0);
  arrows->addStretch(1);
  arrows->addWidget(arrow(Glyph::chevronLeft, this, [this] {
    scrollShelf(list_->horizontalScrollBar(), -1, columnWidthOf(options_.metrics));
  }));
  arrows->addWidget(arrow(Glyph::chevronRight, this, [this] {
    scrollShelf(list_->horizontalScrollBar(), 1, columnWidthOf(options_.metrics));
  }));
  column->addLayout(arrows);
  auto* line = new QHBoxLayout();
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  auto* label = new HomeCategoryLabel(options_.title, options_.onTitleTap, this);
  label->setFixedHeight(kRowHeight);
  line->addWidget(label);
  list_ = new TrackListView({.numbered = false,
                             .moreButton = static_cast<bool>(options_.onOptions)},
                            TrackListModel::Subtitle::artists, this);
  list_->setObjectName(QStringLiteral("shelfTracks"));
  // Columns of rows side by side, scrolled by the arrows and by dragging, never by a bar.
  list_->setFlow(QListView::TopToBottom);
  list_->setWrapping(true);
  list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setFixedHeight(kRowHeight);
  CustomScrollBehavior::apply(list_);
  list_->viewport()->installEventFilter(this);
  placeColumns();
  line->addWidget(list_, 1);
  column->addLayout(line);
  connect(list_, &TrackListView::trackActivated, this, [this](int row) {
    if (options_.onPlay) options_.onPlay(row);
  });
  connect(list_, &TrackListView::optionsRequested, this, [this](int row, const QRect&) {
    if (options_.onOptions) options_.onOptions(list_->shownTrack(row));
  });
  QScroller* scroller = QScroller::scroller(list_->viewport());
  connect(scroller, &QScroller::stateChanged, this, &HomeTrackShelf::snapToColumn);
  list_->tracks().setTracks(options_.tracks);
}

void HomeTrackShelf::placeColumns() {
  // The rows flow down as far as the list reaches, then into the next column: the list ends
  // half a row under the column's last row, so a column holds that many.
  const int perColumn = std::max(1, options_.rowsPerColumn);
  const int rowHeight = std::min(TrackRowPainter::height, kRowHeight / perColumn);
  list_->setTrailingSpace(std::max(0, kRowHeight - perColumn * rowHeight - rowHeight / 2));
  list_->setGridSize(QSize(columnWidthOf(options_.metrics), rowHeight));
}

bool HomeTrackShelf::eventFilter(QObject* watched, QEvent* event) {
  // An up or down wheel scrolls the page the shelf is on, as over the other shelves; the list
  // would turn it sideways.
  if (watched == list_->viewport() && event->type() == QEvent::Wheel) {
    const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
    if (std::abs(delta.y()) > std::abs(delta.x())) {
      event->ignore();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

int HomeTrackShelf::columnCount() const {
  const int perColumn = std::max(1, options_.rowsPerColumn);
  return (list_->shownCount() + perColumn - 1) / perColumn;
}

void HomeTrackShelf::snapToColumn(QScroller::State state) {
  const QScroller::State before = std::exchange(scrollerState_, state);
  // Only the end of a drag, whether a fling follows (scrolling) or not (inactive).
  if (before != QScroller::Dragging || state == QScroller::Pressed) return;
  QScroller* scroller = QScroller::scroller(list_->viewport());
  const QScrollBar* bar = list_->horizontalScrollBar();
  const qreal velocity = scroller->velocity().x();
  const int offset = bar->value();
  // Against an end the list overscrolls and bounces back as it does anywhere.
  if ((velocity <= 0 && offset <= bar->minimum()) || (velocity >= 0 && offset >= bar->maximum())) {
    return;
  }
  const qreal tolerance =
      scroller->scrollerProperties().scrollMetric(QScrollerProperties::MinimumVelocity).toReal();
  const int width = columnWidthOf(options_.metrics);
  // A fling goes on to the next column in its direction; a slow release to the nearest.
  qreal page = qreal(offset) / width;
  if (velocity < -tolerance) page -= 0.5;
  if (velocity > tolerance) page += 0.5;
  const int target = std::clamp(int(std::round(page)) * width, bar->minimum(), bar->maximum());
  if (target == offset) return;
  scroller->scrollTo(QPointF(target, 0), kSnapMs);
}

void HomeTrackShelf::setTracks(const QList<bridge::Track>& tracks) {
  options_.tracks = tracks;
  list_->tracks().updateTracks(tracks);
}

void HomeTrackShelf::setMetrics(const HomeMetrics& metrics) {
  const bool wider = metrics.trackColumnWidth() != options_.metrics.trackColumnWidth();
  options_.metrics = metrics;
  if (wider) placeColumns();
}

void HomeTrackShelf::setCurrentId(const std::optional<QString>& id) {
  list_->tracks().setCurrentTrackId(id.value_or(QString()));
}

}  // namespace corvane::app
