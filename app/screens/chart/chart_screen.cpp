/*
 * Shows one chart as a scrolling page: the first entry as a masthead, the others as list rows
 * under a title bar that pins to the top. Control starts with the bloc: each state change runs
 * showState, which builds the page once, then updates it in place, or replaces it with a spinner
 * or a message board. A press on play or add starts a detached coroutine that has the resolver
 * look for a matching track among the loaded plug-ins. The screen keeps the status and a
 * generation number per action key, and refreshStatuses copies the statuses to the masthead
 * buttons and the rows. After each suspension the coroutines check that the page still exists and
 * shows the entry before they touch anything.
 */
#include "app/screens/chart/chart_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/core/models/playlist.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/blocs/state_providers.h"
#include "app/plugins/blocs/chart/chart_bloc.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/navigation/navigator.h"
#include "app/screens/explore/browse_navigation.h"
#include "app/screens/explore/home_layout.h"
#include "app/screens/player/ambient_artwork_texture.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/services/meta_resolver/chart_item_resolver.h"
#include "app/services/meta_resolver/cross_plugin_resolver.h"

namespace corvane::app {

namespace {

// The bound is inclusive: an answer at 65.0 is taken as it is, while one at 64.9 needs the
// resolver to call it a strong track match.
constexpr double kAcceptConfidence = 65.0;

// Plain text is set before the text, so a title containing "<b>" is shown literally and not parsed
// as rich text.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setFont(font);
  setTextColor(l, color);
  return l;
}

// Play and add of one entry have separate keys ("track:t1:1:play" and "track:t1:1:add"), so one
// can spin while the other stays idle. The rank is part of the key, so an item that moves to
// another rank starts there with no status.
QString playKey(const bridge::ChartItem& entry) {
  return chartItemActionIdentity(entry) + QStringLiteral(":play");
}
QString addKey(const bridge::ChartItem& entry) {
  return chartItemActionIdentity(entry) + QStringLiteral(":add");
}

// A round button with the fill and border of the page's top bar.
class TopBarButton : public IconButton {
 public:
  using IconButton::IconButton;

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      // This painter lives in its own block so that it has ended before the base class paints; two
      // painters may not be active on one widget at once.
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(withAlpha(AppColors::scrim, 0.5));
      p.setPen(QPen(withAlpha(AppColors::onBackground, 0.15), 1));
      // The half-pixel inset keeps the 1 px outline wholly inside the widget, where it is not
      // clipped.
      p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    IconButton::paintEvent(event);
  }
};

// The masthead's background: the artwork blurred, a shade, a fade into the page and a large "1".
class MastheadBackdrop : public QWidget {
 public:
  MastheadBackdrop(const QString& artwork, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without artwork there is no texture and the shade lies directly on the page colour;
    // resizeEvent therefore checks the pointer.
    if (!artwork.isEmpty()) {
      texture_ = new AmbientArtworkTexture(artwork, std::nullopt, this);
      texture_->lower();
    }
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (texture_) texture_->setGeometry(rect());
  }

 private:
  AmbientArtworkTexture* texture_ = nullptr;
};

// The shade, fade and numeral, painted above the blurred artwork and below the content.
class MastheadShade : public QWidget {
 public:
  explicit MastheadShade(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  bool compact = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), withAlpha(AppColors::scrim, 0.35));
    QLinearGradient fade(0, 0, 0, height());
    // The same background colour grows from almost clear at the top to 85% at 65% of the height
    // and opaque at the bottom edge, so the masthead runs into the page without a seam.
    QColor bg = AppColors::background;
    bg.setAlphaF(0.05);
    fade.setColorAt(0, bg);
    bg.setAlphaF(0.85);
    fade.setColorAt(0.65, bg);
    fade.setColorAt(1, AppColors::background);
    p.fillRect(rect(), fade);
    QFont numeral;
    numeral.setPixelSize(compact ? AppTextSizes::chartNumeralCompact : AppTextSizes::chartNumeral);
    numeral.setWeight(QFont::Black);
    p.setFont(numeral);
    p.setPen(withAlpha(AppColors::onBackground, 0.06));
    // The box reaches a fifth of the numeral's pixel size below the widget, so the bottom-aligned
    // figure sinks and is cut by the edge: a 200 px numeral is drawn 40 px lower.
    p.drawText(rect().adjusted(0, 0, -12, numeral.pixelSize() / 5), Qt::AlignRight | Qt::AlignBottom,
               QStringLiteral("1"));
  }
};

// The pinned bar: the chart's title centred.
class TitleBar : public QWidget {
 public:
  TitleBar(QString title, QWidget* parent) : QWidget(parent), title_(std::move(title)) {
    // The pinned copy is placed by the screen with the same height of 80, and the keyboard
    // scrolling reserves 80 for it, so these values must change together.
    setFixedHeight(80);
    setObjectName(QStringLiteral("chartTitleBar"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), AppColors::background);
    const QFont font = pixelFont(AppTextSizes::pageBarTitle, QFont::Black);
    p.setFont(font);
    p.setPen(AppColors::lightText);
    // The text is centred in the upper 64 of the 80 pixels and elided to the width less 48.
    const QRect box = rect().adjusted(24, 0, -24, -16);
    p.drawText(box, Qt::AlignCenter, QFontMetrics(font).elidedText(title_, Qt::ElideRight, box.width()));
  }

 private:
  QString title_;
};

// A statistics chip: the label upper-cased beside the value.
QWidget* statChip(const QString& name, const QString& value, QWidget* parent) {
  auto* chip = new QWidget(parent);
  auto* row = new QHBoxLayout(chip);
  row->setContentsMargins(10, 4, 10, 4);
  row->setSpacing(6);
  row->addWidget(label(upperCased(parent, name), pixelFont(AppTextSizes::micro, QFont::Bold), withAlpha(AppColors::onBackground, 0.4), chip));
  row->addWidget(label(value, pixelFont(AppTextSizes::cardTitle, QFont::Bold), withAlpha(AppColors::onBackground, 0.85), chip));
  return chip;
}

}  // namespace

ChartActionButton::ChartActionButton(bool play, int size, QWidget* parent)
    : QAbstractButton(parent), play_(play), size_(size) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(sizeHint());
  turn_ = ProgressSpinner::turn(this, [this](int angle) {
    angle_ = angle;
    update();
  });
}

// The labels are looked up by the number of the status, so they must come in the order idle,
// resolving, success. The fixed size has to be set again because it was taken from sizeHint while
// there were no labels.
void ChartActionButton::setLabels(QStringList labels) {
  labels_ = std::move(labels);
  setFixedSize(sizeHint());
  update();
}

// Without labels the button is a square of size_. With labels the width is measured for the
// longest of them, so the pill does not change width as the status changes: a widest label of 60
// px gives 20 + 18 + 8 + 60 + 24 = 130.
QSize ChartActionButton::sizeHint() const {
  if (labels_.isEmpty()) return {size_, size_};
  const QFontMetrics metrics(pixelFont(AppTextSizes::subtitle, QFont::Bold));
  int widest = 0;
  for (const QString& l : labels_) widest = std::max(widest, metrics.horizontalAdvance(l));
  return {20 + 18 + 8 + widest + 24, size_};
}

void ChartActionButton::setStatus(ChartResolveActionStatus status) {
  // refreshStatuses passes the status on every refresh; returning here keeps a running spinner
  // from being started again.
  if (status == status_) return;
  status_ = status;
  // A disabled button sends no clicks, so an action that is being resolved cannot be pressed again
  // here. It is enabled again on success, while the check mark is still shown.
  setEnabled(status != ChartResolveActionStatus::resolving);
  if (status == ChartResolveActionStatus::resolving) {
    startAnimation(turn_);
  } else {
    turn_->stop();
  }
  update();
}

void ChartActionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // value() gives an empty string when there is no label for the status, and the empty label makes
  // paintChartAction draw the round form.
  paintChartAction(p, rect(), play_, status_, underMouse(), showsFocusRing(this),
                   labels_.value(static_cast<int>(status_)), angle_);
}

// The widgets and the bloc connection must be in place before the load is requested, since
// showState uses the refresh button and its spinner. The closing call to showState draws the
// current state without waiting for a change.
ChartScreen::ChartScreen(ChartScreenServices services, QString pluginId, QString chartId,
                         QString chartTitle, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      pluginId_(std::move(pluginId)),
      chartId_(std::move(chartId)),
      chartTitle_(std::move(chartTitle)) {
  setObjectName(QStringLiteral("chartScreen"));
  const auto& texts = textsOf(parent ? parent : this);
  chart_ = std::make_unique<ChartBloc>(*services_.pluginService);
  // Held by a shared pointer because a running resolveItem takes its own reference, which keeps
  // the resolver alive if the page is destroyed meanwhile.
  resolver_ = std::make_shared<plugins::ChartItemResolver>(
      plugins::CrossPluginResolver(*services_.pluginService, std::chrono::seconds(10), 12));

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  body_ = new QWidget(this);
  bodyColumn_ = new QVBoxLayout(body_);
  bodyColumn_->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(body_);

  // The top bar floats over the content.
  auto* back = new TopBarButton(Glyph::back, texts.settingsBack(),
                                [this] { goBack(); },
                                this, 40, AppColors::lightText);
  back->setObjectName(QStringLiteral("chartBack"));
  back->move(16, 16);
  refreshButton_ = new TopBarButton(Glyph::refresh, texts.exploreRefresh(),
                                    [this] { chart_->add(ForceRefreshChartDetails{pluginId_, chartId_}); },
                                    this, 40, AppColors::lightText);
  refreshButton_->setObjectName(QStringLiteral("chartRefresh"));
  refreshSpinner_ = new ProgressSpinner(AppColors::accent, 18, 2, refreshButton_);
  // Centres the 18 px spinner in the 40 px button: (40 - 18) / 2 = 11.
  refreshSpinner_->setGeometry(11, 11, 18, 18);
  refreshSpinner_->hide();

  connect(chart_.get(), &StateHolderBase::stateChanged, this, &ChartScreen::showState);
  if (services_.plugins) {
    pluginWasLoaded_ = services_.plugins->state().isPluginLoaded(pluginId_);
    pluginSubscription_ = services_.plugins->listen([this](const plugins::PluginState& state) {
      // The page leaves on the change from loaded to not loaded, so a plug-in that was not loaded
      // when the page opened does not close it. The remembered value is updated before goBack, so
      // a later notice does not count the same change twice.
      const bool loaded = state.isPluginLoaded(pluginId_);
      const bool was = pluginWasLoaded_;
      pluginWasLoaded_ = loaded;
      // The chart's plug-in went away: this page has nothing left to show.
      if (was && !loaded && isVisible()) goBack();
    });
  }
  chart_->add(LoadChartDetails{pluginId_, chartId_});
  showState();
}

ChartScreen::~ChartScreen() { chart_->close(); }

void ChartScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::background);
}

void ChartScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refreshButton_->move(width() - AppSpacing::l - 40, AppSpacing::l);
  if (pinnedBar_) pinnedBar_->setGeometry(0, 0, width(), 80);
  // The masthead is laid out anew when the width crosses the compact limit.
  const bool compact = width() < kCompactMasthead;
  // Rebuilds when the width changes sides of the limit, not on each resize. The entry passed is
  // the stored one itself, which buildMasthead has to allow for.
  if (masthead_ && mastheadEntry_ && compact != mastheadCompact_) buildMasthead(*mastheadEntry_);
}

// Empties the body and forgets its widgets. They are deleted later, from the event loop, so the
// pointers are cleared now: nothing may use the old page in between, and a null area_ tells
// showState to build a new one.
void ChartScreen::clearBody() {
  QLayoutItem* item;
  while ((item = bodyColumn_->takeAt(0))) {
    if (item->widget()) item->widget()->deleteLater();
    // takeAt hands over the layout item, which is separate from its widget and has to be deleted
    // by the caller.
    delete item;
  }
  // The pinned bar is a child of the screen and not of the body, so the loop above does not reach
  // it.
  if (pinnedBar_) pinnedBar_->deleteLater();
  list_ = nullptr;
  masthead_ = nullptr;
  mastheadSlot_ = nullptr;
  mastheadEntry_.reset();
  heroPlay_ = heroAdd_ = nullptr;
  titleBar_ = nullptr;
  pinnedBar_ = nullptr;
  area_ = nullptr;
}

void ChartScreen::showState() {
  const ChartState& state = chart_->state();
  const auto& texts = textsOf(this);
  const bool loading = state.chartDetailStatus == ChartStatus::loading ||
                       state.chartDetailStatus == ChartStatus::initial;
  // While loading the glyph is made transparent and not removed, so the button keeps its circle
  // and the spinner turns in the glyph's place.
  refreshButton_->setGlyph(Glyph::refresh, loading ? Qt::transparent : AppColors::lightText);
  refreshSpinner_->setVisible(loading);
  refreshButton_->setEnabled(!loading);

  // A refresh of the chart shown keeps its page: the rows change in place when the answer comes.
  const bool entries = !state.chartItems.isEmpty() &&
                       (state.chartDetailStatus == ChartStatus::loaded || (loading && area_));
  // The page is built when there is none, and the masthead is replaced when the first entry looks
  // different, so an unchanged answer keeps scroll position and widgets. In the error state the
  // board is shown even if the state still holds entries.
  if (entries) {
    if (!area_) buildPage();
    const bridge::ChartItem& first = state.chartItems.first();
    if (!mastheadEntry_ || !showsAlike(*mastheadEntry_, first)) buildMasthead(first);
    // The first entry is the masthead, so list row 0 is the chart's second entry and a chart of
    // one entry gives an empty list.
    list_->entries().setEntries(state.chartItems.mid(1));
  } else {
    clearBody();
    if (loading) {
      auto* spinner = new ProgressSpinner(AppColors::accent, 36, 3, body_);
      bodyColumn_->addWidget(spinner, 0, Qt::AlignCenter);
    } else {
      auto* board = state.chartDetailStatus == ChartStatus::error
                        ? new SignBoardWidget(state.error.value_or(texts.chartLoadFailed()), Glyph::warning, body_)
                        : new SignBoardWidget(texts.chartNoItems(), Glyph::chart, body_);
      board->setObjectName(QStringLiteral("chartBoard"));
      bodyColumn_->addWidget(board);
    }
  }
  // The back button is a local of the constructor, so it is found by its object name. Both buttons
  // are raised because widgets made since, such as the pinned bar, would otherwise lie above them.
  if (auto* back = findChild<QWidget*>(QStringLiteral("chartBack"))) back->raise();
  refreshButton_->move(width() - AppSpacing::l - 40, AppSpacing::l);
  refreshButton_->raise();
  // buildMasthead refreshes too, but before the rows were set; this call matches the statuses to
  // the new rows.
  refreshStatuses();
}

void ChartScreen::buildPage() {
  clearBody();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  area_ = pageScrollArea(body_, content);
  area_->setObjectName(QStringLiteral("chartScroll"));
  bodyColumn_->addWidget(area_);

  // The masthead gets a slot of its own, so buildMasthead can replace it without knowing its place
  // in the page's column.
  auto* slot = new QWidget(content);
  mastheadSlot_ = new QVBoxLayout(slot);
  mastheadSlot_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(slot);
  titleBar_ = new TitleBar(chartTitle_, content);
  column->addWidget(titleBar_);
  list_ = new ChartEntryList(content);
  connect(list_, &ChartEntryList::playRequested, this,
          [this](int row) { play(list_->entries().entry(row)); });
  connect(list_, &ChartEntryList::addRequested, this,
          [this](int row) { addToPlaylist(list_->entries().entry(row)); });
  // The page scrolls, not the list: the keyboard's row is kept in sight by the page.
  connect(list_, &ChartEntryList::currentRowMoved, this, [this](const QRect& rect) {
    const QPoint centre = list_->mapTo(area_->widget(), rect.center());
    // The vertical margin is half the row plus 80 for the pinned bar, which would otherwise cover
    // a row scrolled to the top. A 64 px row asks for 32 + 80 = 112 px on either side of its
    // centre.
    area_->ensureVisible(centre.x(), centre.y(), 0, rect.height() / 2 + 80);
  });
  column->addWidget(list_);
  column->addSpacing(100);
  column->addStretch(1);

  // The title bar stays at the top once scrolled to.
  pinnedBar_ = new TitleBar(chartTitle_, this);
  pinnedBar_->setObjectName(QStringLiteral("chartPinnedBar"));
  pinnedBar_->hide();
  connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // After clearBody the old scroll area lives until the event loop deletes it and can still
    // report a value, while these pointers are already null.
    if (!pinnedBar_ || !titleBar_) return;
    // The title bar's y within the content is the scroll value at which it reaches the top: below
    // a masthead 400 px high the copy appears from value 400 on.
    const bool pin = value >= titleBar_->y();
    pinnedBar_->setGeometry(0, 0, width(), 80);
    pinnedBar_->setVisible(pin);
    if (pin) pinnedBar_->raise();
    if (auto* back = findChild<QWidget*>(QStringLiteral("chartBack"))) back->raise();
    refreshButton_->raise();
  });
}

// Replaces the masthead with one for `first`, laid out for the current width. `first` can be a
// reference to the stored entry (resizeEvent passes it), so mastheadEntry_ must not be reset while
// `first` is still read.
void ChartScreen::buildMasthead(const bridge::ChartItem& first) {
  if (masthead_) {
    // Out of the layout at once, so the page does not grow by two mastheads until it goes.
    masthead_->hide();
    masthead_->deleteLater();
  }
  mastheadEntry_ = first;
  const auto& texts = textsOf(this);
  const ChartItemInfo info = extractItemInfo(first);
  auto* hero = new QWidget(mastheadSlot_->parentWidget());
  hero->setObjectName(QStringLiteral("chartMasthead"));
  masthead_ = hero;
  auto* backdrop = new MastheadBackdrop(info.artwork, hero);
  auto* shade = new MastheadShade(hero);
  auto* heroLayout = new QHBoxLayout(hero);
  const bool compact = width() < kCompactMasthead;
  mastheadCompact_ = compact;
  shade->compact = compact;
  // The top keeps room for the back and refresh buttons that float over the masthead.
  const QMargins heroMargins =
      compact ? QMargins(AppSpacing::pageEdge, 80, AppSpacing::pageEdge,
                         AppSpacing::xl + AppSpacing::xs)
              : QMargins(AppSpacing::xxxl, 100, AppSpacing::xxxl, 44);
  heroLayout->setContentsMargins(heroMargins);
  heroLayout->setSpacing(AppSpacing::xxl + AppSpacing::s);
  auto* art = new RoundedImage(info.artwork.isEmpty() ? std::nullopt : std::optional(info.artwork),
                               QSize(compact ? 220 : 240, compact ? 220 : 240), 6, hero);
  auto* textBox = new QWidget(hero);
  auto* textColumn = new QVBoxLayout(textBox);
  textColumn->setContentsMargins(0, 0, 0, 0);
  textColumn->setSpacing(0);
  auto* badge = label(texts.chartNumberOne(), pixelFont(AppTextSizes::tiny, QFont::Bold), AppColors::accent, textBox);
  QFont spaced = badge->font();
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2.5);
  badge->setFont(spaced);
  textColumn->addWidget(badge);
  textColumn->addSpacing(compact ? 10 : 12);
  auto* title = label(info.title,
                      pixelFont(compact ? AppTextSizes::mastheadTitleCompact : AppTextSizes::mastheadTitle,
                             QFont::Black),
                      AppColors::lightText, textBox);
  title->setObjectName(QStringLiteral("mastheadTitle"));
  title->setWordWrap(true);
  // Limits the title to two lines and 4 px to spare, so a line spacing of 40 gives 84; a longer
  // title is cut off there.
  title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 2 + 4);
  textColumn->addWidget(title);
  if (!info.subtitle.isEmpty()) {
    textColumn->addSpacing(6);
    auto* sub = label(info.subtitle, pixelFont(compact ? AppTextSizes::large : AppTextSizes::sectionTitle),
                      withAlpha(AppColors::onBackground, 0.7), textBox);
    textColumn->addWidget(sub);
  }
  auto* stats = new QHBoxLayout();
  stats->setSpacing(AppSpacing::s);
  if (first.peakRank()) stats->addWidget(statChip(texts.chartStatPeak(), u'#' + QString::number(*first.peakRank()), textBox));
  if (first.weeksOnChart()) stats->addWidget(statChip(texts.chartStatWeeks(), QString::number(*first.weeksOnChart()), textBox));
  if (first.change()) stats->addWidget(statChip(texts.chartStatChange(), QString::number(*first.change()), textBox));
  if (stats->count() > 0) {
    stats->addStretch(1);
    textColumn->addSpacing(compact ? 18 : 20);
    textColumn->addLayout(stats);
  } else {
    // This layout was made without a parent, and with no statistics it is not added to the column,
    // so nothing else would free it.
    delete stats;
  }
  textColumn->addSpacing(compact ? 18 : 20);
  auto* actions = new QHBoxLayout();
  actions->setSpacing(AppSpacing::m);
  heroPlay_ = new ChartActionButton(true, 44, textBox);
  heroPlay_->setObjectName(QStringLiteral("heroPlay"));
  // In the order of ChartResolveActionStatus: idle, resolving, success.
  heroPlay_->setLabels({texts.chartPlay(), texts.chartResolving(), texts.chartReady()});
  heroAdd_ = new ChartActionButton(false, 44, textBox);
  heroAdd_->setObjectName(QStringLiteral("heroAdd"));
  heroAdd_->setToolTip(texts.menuAddToPlaylist());
  // The handlers hold their own copy of the entry, since the reference need not outlive this call.
  connect(heroPlay_, &QAbstractButton::clicked, this, [this, first] { play(first); });
  connect(heroAdd_, &QAbstractButton::clicked, this, [this, first] { addToPlaylist(first); });
  actions->addWidget(heroPlay_);
  actions->addWidget(heroAdd_);
  actions->addStretch(1);
  textColumn->addLayout(actions);
  if (compact) {
    // A column: the artwork centred above the texts.
    delete heroLayout;
    // Qt refuses a second layout on a widget that still has one, which is why the row goes first.
    // It held no items yet, and the artwork and texts are children of the hero, so they stay.
    auto* v = new QVBoxLayout(hero);
    v->setContentsMargins(heroMargins);
    v->setSpacing(0);
    v->addSpacing(AppSpacing::s);
    v->addWidget(art, 0, Qt::AlignHCenter);
    v->addSpacing(AppSpacing::xl);
    v->addWidget(textBox);
  } else {
    heroLayout->addWidget(art, 0, Qt::AlignBottom);
    heroLayout->addWidget(textBox, 1, Qt::AlignBottom);
  }
  // The backdrop layers follow the masthead's size.
  class Follower : public QObject {
   public:
    // Being a child of the hero, the filter is deleted along with it. The two layers are in no
    // layout, so this is what gives them their size.
    Follower(QWidget* hero, QWidget* a, QWidget* b) : QObject(hero), a_(a), b_(b) {
      hero->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Resize) {
        const QRect r = static_cast<QWidget*>(watched)->rect();
        a_->setGeometry(r);
        b_->setGeometry(r);
      }
      // The event is passed on, so the hero still handles its own resize.
      return false;
    }
    QWidget* a_;
    QWidget* b_;
  };
  new Follower(hero, backdrop, shade);
  backdrop->lower();
  // Gives the stacking from the bottom: blurred artwork, shade, then artwork and texts.
  shade->stackUnder(art);
  mastheadSlot_->addWidget(hero);
  // The new buttons start idle; this gives them back the status of an action still running, as
  // when a resize rebuilds the masthead during a resolve.
  refreshStatuses();
}

// Copies the statuses from the screen to the widgets, never the other way. Because they are kept
// by key and not by widget, they survive a rebuilt masthead and changed rows.
void ChartScreen::refreshStatuses() {
  if (list_) {
    ChartEntryModel& rows = list_->entries();
    for (int row = 0; row < rows.rowCount(); ++row) {
      rows.setStatuses(row, status(playKey(rows.entry(row))), status(addKey(rows.entry(row))));
    }
  }
  if (heroPlay_ && mastheadEntry_) {
    heroPlay_->setStatus(status(playKey(*mastheadEntry_)));
    heroAdd_->setStatus(status(addKey(*mastheadEntry_)));
  }
}

// Starts an action and returns its generation, or nothing while the same key is being resolved, so
// a repeated press or Enter does not start a second search. During the success hold a new start is
// allowed. It then has a higher number: a timer left from generation 1 finds 2 and leaves the new
// spinner alone.
std::optional<int> ChartScreen::beginAction(const QString& key) {
  if (status(key) == ChartResolveActionStatus::resolving) return std::nullopt;
  const int generation = generations_.value(key, 0) + 1;
  generations_[key] = generation;
  statuses_[key] = ChartResolveActionStatus::resolving;
  refreshStatuses();
  return generation;
}

void ChartScreen::resetAction(const QString& key, int generation) {
  if (generations_.value(key) != generation) return;
  // The generation stays in its map: if counting began again at 1, a timer left from an earlier
  // run could match a new one.
  statuses_.remove(key);
  refreshStatuses();
}

void ChartScreen::completeAction(const QString& key, int generation, int holdMs) {
  if (generations_.value(key) != generation) return;
  statuses_[key] = ChartResolveActionStatus::success;
  refreshStatuses();
  // With the screen as context the timer does not fire once the screen is destroyed.
  QTimer::singleShot(holdMs, this, [this, key, generation] { resetAction(key, generation); });
}

// The identity includes the rank, so after a refresh an item that moved from rank 3 to 5 no longer
// counts as the one that was pressed, and its pending action is dropped.
bool ChartScreen::isShown(const QString& identity) const {
  if (masthead_ && mastheadEntry_ && chartItemActionIdentity(*mastheadEntry_) == identity) return true;
  return list_ && list_->entries().rowOf(identity) >= 0;
}

// Gives the ids of the loaded resolvers, those in the user's priority first and the rest in the
// order of the plug-in state, without duplicates. With priority c, x, a and loaded a, b, c the
// result is c, a, b. It is empty without plug-in state, which resolveItem reports as having no
// resolver.
QStringList ChartScreen::candidates() const {
  if (!services_.plugins) return {};
  QStringList loaded;
  for (const auto& info : services_.plugins->state().loadedContentResolvers())
    loaded << info->manifest().id();
  QStringList ordered;
  if (services_.settings) {
    for (const QString& id : services_.settings->state().resolverPriority) {
      if (loaded.contains(id) && !ordered.contains(id)) ordered << id;
    }
  }
  for (const QString& id : loaded) {
    if (!ordered.contains(id)) ordered << id;
  }
  return ordered;
}

void ChartScreen::message(const QString& text) {
  if (services_.showMessage) services_.showMessage(text);
}

void ChartScreen::goBack() {
  if (Navigator* navigator = navigatorOf(this)) navigator->back();
}

void ChartScreen::fallbackSearch(const bridge::ChartItem& entry) {
  const auto query = resolver_->fallbackQuery(entry);
  if (Navigator* navigator = navigatorOf(this)) {
    // Searches for the resolver's query, or for the plain title when it has none.
    navigator->pushLocation(searchLocation(query.value_or(extractItemInfo(entry).title)));
  }
}

// The argument can refer to a row inside the model, which a refresh may change. The coroutine
// takes the entry by value, so its copy stays valid while it is suspended.
void ChartScreen::play(const bridge::ChartItem& entry) {
  plugins::startDetached(runPlay(QPointer<ChartScreen>(this), entry));
}

void ChartScreen::addToPlaylist(const bridge::ChartItem& entry) {
  plugins::startDetached(runAdd(QPointer<ChartScreen>(this), entry));
}

// Finds a track for the entry or returns nothing, after a message and a search page where that
// applies. Up to the first co_await it uses `self` unchecked, so the caller must pass a live page.
// The texts come by value because they are needed after the suspension.
QCoro::Task<std::optional<bridge::Track>> ChartScreen::resolveItem(QPointer<ChartScreen> self,
                                                                   bridge::ChartItem entry,
                                                                   QString noMatch,
                                                                   QString noResolver,
                                                                   bool fallbackOnNoResolver) {
  const QStringList ids = self->candidates();
  if (ids.isEmpty()) {
    self->message(noResolver);
    // Without a resolver, play goes on to the search page while add stops at the message.
    if (fallbackOnNoResolver) self->fallbackSearch(entry);
    co_return std::nullopt;
  }
  // The resolver outlives the page while it works; the page may not.
  const auto resolver = self->resolver_;
  const QString identity = chartItemActionIdentity(entry);
  const auto answer = co_await resolver->resolve(entry, ids);
  // If the page is gone or no longer shows the entry, the answer is dropped without a message, so
  // a late result does not push a search page.
  if (!self || !self->isShown(identity)) co_return std::nullopt;
  if (answer && (answer->confidence >= kAcceptConfidence ||
                 resolver->isStrongTrackMatch(entry, answer->track))) {
    co_return answer->track;
  }
  self->message(noMatch);
  self->fallbackSearch(entry);
  co_return std::nullopt;
}

QCoro::Task<> ChartScreen::runPlay(QPointer<ChartScreen> self, bridge::ChartItem entry) {
  const QString key = playKey(entry);
  const auto generation = self->beginAction(key);
  if (!generation) co_return;
  // The reference to the texts is used just for the arguments, before anything suspends; it should
  // not be read after the co_await.
  const auto& texts = textsOf(self);
  const auto track = co_await resolveItem(self, entry, texts.chartResolveFailed(),
                                          texts.chartNoResolver(), true);
  // An empty result can also mean that the page was destroyed, so the pointer is checked before
  // the track.
  if (!self) co_return;
  if (!track || !self->isShown(chartItemActionIdentity(entry))) {
    // Puts the button back to idle; otherwise it would spin on and beginAction would refuse this
    // key from then on.
    self->resetAction(key, *generation);
    co_return;
  }
  if (self->services_.playPlaylist) {
    // The track plays as a playlist of one that carries the chart's title.
    self->services_.playPlaylist(Playlist({*track}, self->chartTitle_, PlaylistType::userPlaylist));
  }
  self->completeAction(key, *generation, self->services_.successHoldMs);
}

QCoro::Task<> ChartScreen::runAdd(QPointer<ChartScreen> self, bridge::ChartItem entry) {
  const QString key = addKey(entry);
  const auto generation = self->beginAction(key);
  if (!generation) co_return;
  const auto& texts = textsOf(self);
  const auto track = co_await resolveItem(self, entry, texts.chartNoMatch(),
                                          texts.chartNoResolverAdd(), false);
  if (!self) co_return;
  const QString identity = chartItemActionIdentity(entry);
  if (!track || !self->isShown(identity)) {
    self->resetAction(key, *generation);
    co_return;
  }
  // The check mark is shown for addDelayMs before the add page opens. The status is set directly
  // and not through completeAction, whose timer would start the hold before that page is pushed.
  self->statuses_[key] = ChartResolveActionStatus::success;
  self->refreshStatuses();
  QTimer delay;
  delay.setSingleShot(true);
  delay.start(self->services_.addDelayMs);
  co_await delay;
  // The button is enabled again during the delay, so a second press may have begun a newer run.
  // This one then stops, and the add page is not pushed for both.
  if (!self || !self->isShown(identity) || self->generations_.value(key) != *generation) co_return;
  // The add page reads the track from its holder.
  if (auto* providers = StateProviders::of(self)) providers->addToPlaylistCubit().setTrack(*track);
  if (Navigator* navigator = navigatorOf(self)) navigator->pushNamed(QStringLiteral("AddToPlaylist"));
  self->completeAction(key, *generation, self->services_.addHoldMs);
}

}  // namespace corvane::app
