/*
 * Builds the equaliser page and keeps three things in step: the gains the curve shows, the engine
 * that applies them and the settings that store them. Chips, the reset button, the switch and the
 * source boxes change the view's state, the engine and the settings straight away. A drag moves
 * the curve at once but reaches the engine when the pointer leaves a band or lets go. Changes the
 * engine reports come back through two subscriptions. Choosing a source rebuilds the page, while
 * other changes refresh the widgets in place.
 */
#include "app/screens/player/equalizer_view.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/l10n/equalizer_preset_labels.h"
#include "app/blocs/state_providers.h"
#include "app/navigation/navigator.h"
#include "app/screens/player/player_views_kit.h"
#include "app/screens/widgets/corvane_switch.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/provided_page.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"
#include "app/services/player/player_engine.h"

namespace corvane::app {

using player_views::viewLabel;

namespace equalizer {

namespace {
constexpr double kMinGain = -15;
constexpr double kMaxGain = 15;
constexpr double kPlotTop = 30;
constexpr double kDragTravel = 200;
constexpr double kSnap = 0.6;
constexpr double kMatch = 0.5;
}  // namespace

// The names are identifiers rather than labels: they go into the settings, the chips' object names
// and the lookup in applyPreset(), while the text on a chip comes from equalizerPresetLabel().
// Renaming an entry therefore affects more than what is shown.
const QList<Preset>& presets() {
  static const QList<Preset> table = {
      {QStringLiteral("Flat"), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {QStringLiteral("Acoustic"), {3, 2, 1, 0, 0, 0, 1, 2, 2, 3}},
      {QStringLiteral("Bass Boost"), {6, 5, 4, 2, 0, 0, 0, 0, 0, 0}},
      {QStringLiteral("Bass Reducer"), {-6, -5, -4, -2, 0, 0, 0, 0, 0, 0}},
      {QStringLiteral("Classical"), {0, 0, 0, 0, 0, 0, -1, -2, -3, -4}},
      {QStringLiteral("Dance"), {5, 4, 2, 0, 0, -1, -1, 0, 1, 2}},
      {QStringLiteral("Deep"), {4, 3, 2, 1, 0, 0, 1, 2, 3, 4}},
      {QStringLiteral("EDM"), {4, 3, 1, 0, -1, 1, 0, 1, 3, 4}},
      {QStringLiteral("Electronic"), {4, 3, 1, 0, -2, 2, 0, 1, 3, 4}},
      {QStringLiteral("Hip-Hop"), {5, 4, 1, 0, -1, -1, 0, 1, 2, 3}},
      {QStringLiteral("Jazz"), {2, 1, 0, -1, -1, 0, 1, 2, 3, 3}},
      {QStringLiteral("Latin"), {3, 2, 0, 0, -1, -1, -1, 0, 2, 3}},
      {QStringLiteral("Live"), {2, 1, 0, 1, 1, 2, 2, 1, 0, 0}},
      {QStringLiteral("Lounge"), {2, 1, 0, 0, 0, 0, 0, 0, 1, 2}},
      {QStringLiteral("Metal"), {4, 3, 0, -1, 1, 0, 1, 0, 2, 3}},
      {QStringLiteral("Piano"), {1, 1, 0, 2, 3, 3, 2, 1, 0, 0}},
      {QStringLiteral("Pop"), {-1, 2, 4, 4, 2, 0, -1, -1, 2, 3}},
      {QStringLiteral("R&B"), {3, 2, 1, 0, -1, 0, 1, 2, 2, 3}},
      {QStringLiteral("Rock"), {4, 3, 1, 0, -1, -1, 0, 2, 3, 4}},
      {QStringLiteral("Small Speakers"), {5, 4, 3, 2, 1, 0, -1, -2, -3, -4}},
      {QStringLiteral("Spoken Word"), {-3, -2, -1, 2, 4, 4, 2, 0, -1, -2}},
      {QStringLiteral("Treble Boost"), {0, 0, 0, 0, 0, 0, 2, 4, 5, 6}},
      {QStringLiteral("Treble Reducer"), {0, 0, 0, 0, 0, 0, -2, -4, -5, -6}},
      {QStringLiteral("Vocal Booster"), {-2, -1, 0, 2, 4, 4, 3, 1, 0, -1}},
  };
  return table;
}

// The first preset in table order whose gains lie within 0.5 of the given ones wins, compared over
// the shorter of the two lists. With Rock's other gains in place, a first band of 4.5 still gives
// Rock and 4.6 gives Custom, a name no table entry has, so no chip is marked for it. An empty list
// matches the first entry, Flat.
QString matchingPreset(const QList<double>& gains) {
  for (const Preset& preset : presets()) {
    const int n = std::min<int>(int(gains.size()), int(preset.gains.size()));
    bool matches = true;
    for (int i = 0; i < n && matches; ++i) matches = std::abs(gains[i] - preset.gains[i]) <= kMatch;
    if (matches) return preset.name;
  }
  return QStringLiteral("Custom");
}

// Below 1000 the fraction is dropped, so 62.5 gives 62; from there on 2500 gives 2.5K and 16000
// gives 16K.
QString freqLabel(double hz) {
  if (hz < 1000) return QString::number(qint64(hz));
  const double k = hz / 1000.0;
  const bool whole = std::floor(k) == k;
  return (whole ? QString::number(qint64(k)) : QString::number(k, 'f', 1)) + u'K';
}

// Picks the band nearest to x, with the first band at 0 and the last at width. Ten bands over 360
// px lie 40 apart, so x = 95 gives band 2 and x = 100 gives band 3. A pointer outside the curve is
// clamped to an end band, a zero width gives band 0, and the inner max keeps the clamp's bounds in
// order when there are no bands.
int bandAt(double x, double width, int bands) {
  const double step = bands < 2 ? width : width / (bands - 1);
  const int band = step > 0 ? int(std::lround(x / step)) : 0;
  return std::clamp(band, 0, std::max(0, bands - 1));
}

// Turns a pointer height into a gain: y = 30 is +15, y = 130 is 0 and y = 230 is -15, with
// anything beyond held at the ends. Values closer to zero than 0.6 snap to it, so y = 127, which
// works out at 0.45, gives 0 and makes a flat band easy to hit.
double gainAt(double y) {
  const double v = std::clamp(1.0 - (y - kPlotTop) / kDragTravel, 0.0, 1.0);
  const double g = v * (kMaxGain - kMinGain) + kMinGain;
  return std::abs(g) < kSnap ? 0.0 : g;
}

}  // namespace equalizer

namespace {

// Has to stay equal to the constant of the same name that gainAt() uses, or a dragged point would
// sit above or below the pointer.
constexpr double kPlotTop = 30;
// Together with the 30 above, this makes up the 74 that pointOf() and paintEvent() take off the
// height, leaving room below the plot for the band labels.
constexpr double kPlotBottomGap = 44;

// One of the two places sound can be equalised: a box with a radio ring, title and subtitle.
class EqSourceOption : public Clickable {
 public:
  EqSourceOption(const QString& name, QString title, QString subtitle, bool selected,
                 QWidget* parent)
      : Clickable(parent), title_(std::move(title)), subtitle_(std::move(subtitle)),
        selected_(selected) {
    setObjectName(name);
    setAccessibleName(title_);
    // The button does not toggle itself: the choice is fixed at construction, and build() makes
    // new boxes after a change of source.
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(76);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
  bool selected() const { return selected_; }
  QSize sizeHint() const override { return {220, heightForWidth(220)}; }
  bool hasHeightForWidth() const override { return true; }
  // Must measure with the fonts and width that paintContent() uses, or wrapped text would be cut
  // off. The 60 is the 46 before the text, where the ring sits, plus 14 after it. The 32 is space
  // above and below: two texts that are 40 px high together give 72, so the minimum of 76 applies.
  int heightForWidth(int w) const override {
    const int textWidth = std::max(40, w - 60);
    const QFontMetrics title(pixelFont(AppTextSizes::body, QFont::Bold));
    const QFontMetrics sub(pixelFont(AppTextSizes::small));
    const int h = title.boundingRect(0, 0, textWidth, 1000, Qt::TextWordWrap, title_).height() +
                  sub.boundingRect(0, 0, textWidth, 1000, Qt::TextWordWrap, subtitle_).height();
    return std::max(76, h + 32);
  }

 protected:
  void paintContent(QPainter& p) override {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(selected_ ? withAlpha(AppColors::accent, 0.7) : withAlpha(AppColors::onBackground, 0.08),
                  1));
    p.setBrush(selected_ ? withAlpha(AppColors::accent, 0.14)
                         : (isHovered() ? withAlpha(AppColors::onBackground, 0.06)
                                        : withAlpha(AppColors::onBackground, 0.05)));
    p.drawRoundedRect(box, 14, 14);
    // The ring: thick when chosen.
    const QPointF centre(26, height() / 2.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(selected_ ? AppColors::accent : withAlpha(AppColors::text, 0.5),
                  selected_ ? 4.0 : 1.5));
    p.drawEllipse(centre, 8, 8);
    const QRectF textBox(46, 14, width() - 60, height() - 28);
    p.setFont(pixelFont(AppTextSizes::body, QFont::Bold));
    const QFontMetrics title(p.font());
    const QRect titleRect =
        title.boundingRect(textBox.toRect(), Qt::TextWordWrap | Qt::AlignLeft, title_);
    const int sub = QFontMetrics(pixelFont(AppTextSizes::small))
                        .boundingRect(0, 0, int(textBox.width()), 1000, Qt::TextWordWrap, subtitle_)
                        .height();
    const int top = int(textBox.center().y() - (titleRect.height() + sub) / 2.0);
    p.setPen(AppColors::lightText);
    p.drawText(QRect(int(textBox.left()), top, int(textBox.width()), titleRect.height()),
               Qt::TextWordWrap | Qt::AlignLeft, title_);
    p.setFont(pixelFont(AppTextSizes::small));
    p.setPen(withAlpha(AppColors::text, 0.65));
    p.drawText(QRect(int(textBox.left()), top + titleRect.height(), int(textBox.width()), sub),
               Qt::TextWordWrap | Qt::AlignLeft, subtitle_);
  }

 private:
  QString title_;
  QString subtitle_;
  bool selected_;
};

// A preset's pill in the row of presets.
class PresetChip : public Clickable {
 public:
  PresetChip(const QString& name, QString label, bool selected, QWidget* parent)
      : Clickable(parent), label_(std::move(label)), selected_(selected) {
    setObjectName(QStringLiteral("presetChip-") + name);
    setAccessibleName(label_);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(36);
    // Measured in bold even though an unselected chip is drawn in medium weight, so selecting one
    // neither cuts its label nor shifts the row.
    const QFontMetrics metrics(pixelFont(AppTextSizes::small, QFont::Bold));
    setFixedWidth(metrics.horizontalAdvance(label_) + 32);
  }
  bool selected() const { return selected_; }
  void setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
  }

 protected:
  void paintContent(QPainter& p) override {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(selected_ ? AppColors::accent : withAlpha(AppColors::onBackground, 0.08), 1));
    p.setBrush(selected_ ? withAlpha(AppColors::accent, 0.85)
                         : (isHovered() ? withAlpha(AppColors::onBackground, 0.1)
                                        : withAlpha(AppColors::onBackground, 0.05)));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AppRadii::pill,
                      AppRadii::pill);
    p.setFont(pixelFont(AppTextSizes::small, selected_ ? QFont::Bold : QFont::Medium));
    p.setPen(selected_ ? AppColors::onBackground : withAlpha(AppColors::text, 0.8));
    p.drawText(rect(), Qt::AlignCenter, label_);
  }

 private:
  QString label_;
  bool selected_;
};

}  // namespace

// ---- The curve

EqualizerCurve::EqualizerCurve(EqualizerView& view, QWidget* parent)
    : QWidget(parent), view_(view) {
  setObjectName(QStringLiteral("equalizerCurve"));
  setFixedHeight(graphHeight);
  setCursor(Qt::SizeVerCursor);
}

// Mixes the gain from animationStart() to gains() by the animation's progress and maps it to the
// plot, +15 at the top and -15 at the bottom. Half way from 0 to 6 the gain is 3, which puts the
// point at 1 - 18/30 = 0.4 of the plot's height. A band with no start value goes straight to its
// target, and a gain outside the range stays at the edge.
QPointF EqualizerCurve::pointOf(int band) const {
  const auto& to = view_.gains();
  const auto& from = view_.animationStart();
  const int n = int(to.size());
  const double w = width() - 2 * inset;
  const double h = height() - 74;
  const double x = inset + (n < 2 ? band * w : band * w / (n - 1));
  const double t = view_.animationValue();
  const double start = band < from.size() ? from[band] : to[band];
  const double gain = start + (to[band] - start) * t;
  const double u = std::clamp(1.0 - (gain + 15) / 30.0, 0.0, 1.0);
  return {x, kPlotTop + u * h};
}

void EqualizerCurve::paintEvent(QPaintEvent*) {
  const auto& gains = view_.gains();
  const int n = int(gains.size());
  if (n == 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(view_.engineEnabled() ? 1.0 : 0.3);
  const double w = width();
  const double h = height() - 74;
  const double bottom = height() - kPlotBottomGap;
  p.setPen(QPen(withAlpha(AppColors::onBackground, 0.08), 1));
  p.drawLine(QPointF(0, kPlotTop + h / 2), QPointF(w, kPlotTop + h / 2));

  QList<QPointF> points;
  for (int i = 0; i < n; ++i) points << pointOf(i);
  QPainterPath curve(points[0]);
  // Neighbouring points are joined by a Bezier piece whose control points lean along the line
  // between the points on either side, so the curve passes through the gains without corners. With
  // x at 0, 40, 80 and 120, the middle piece gets controls at 53.3 and 66.7. At the ends the
  // missing neighbour is replaced by the end point itself.
  for (int i = 0; i + 1 < n; ++i) {
    const QPointF prev = points[std::max(0, i - 1)];
    const QPointF next2 = points[std::min(n - 1, i + 2)];
    const QPointF c1 = points[i] + (points[i + 1] - prev) / 6.0;
    const QPointF c2 = points[i + 1] - (next2 - points[i]) / 6.0;
    curve.cubicTo(c1, c2, points[i + 1]);
  }
  // The fill is a copy closed along the bottom of the plot; the stroke is drawn later from the
  // open path, so no line appears there.
  QPainterPath fill = curve;
  fill.lineTo(points.last().x(), bottom);
  fill.lineTo(points.first().x(), bottom);
  fill.closeSubpath();
  QLinearGradient gradient(0, kPlotTop, 0, bottom);
  gradient.setColorAt(0, withAlpha(AppColors::accent, 0.12));
  gradient.setColorAt(1, withAlpha(AppColors::accent, 0.0));
  p.fillPath(fill, gradient);
  p.setPen(QPen(AppColors::accent, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(curve);

  const auto active = view_.activeBand();
  for (int i = 0; i < n; ++i) {
    const bool on = active && *active == i;
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::background);
    p.drawEllipse(points[i], on ? 10.0 : 8.5, on ? 10.0 : 8.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(AppColors::accent, 2.5));
    p.drawEllipse(points[i], on ? 8.0 : 6.5, on ? 8.0 : 6.5);
    if (on) {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::accent);
      p.drawEllipse(points[i], 3.0, 3.0);
    }
  }
  p.setFont(pixelFont(PlayerViewsTheme::bandLabel, QFont::DemiBold));
  p.setPen(withAlpha(AppColors::onBackground, 0.5));
  for (int i = 0; i < n; ++i) {
    const QString label = view_.property("bandLabels").toStringList().value(i);
    const QRectF box(points[i].x() - 30, height() - 30, 60, 20);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop, label);
  }
}

void EqualizerCurve::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  view_.setGraphPointerDown(true);
  // The inset is taken off so that 0 is the first band and the passed width ends at the last, the
  // same span pointOf() uses.
  view_.dragAt(event->position() - QPointF(inset, 0), width() - 2 * inset);
}

void EqualizerCurve::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_) view_.dragAt(event->position() - QPointF(inset, 0), width() - 2 * inset);
}

void EqualizerCurve::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  // The last gain is committed before the page gets its drag scrolling back.
  view_.endDrag();
  view_.setGraphPointerDown(false);
}

// ---- The page

EqualizerView::EqualizerView(player::PlayerEngine& engine, SettingsCubit& settings,
                             QWidget* parent)
    : QWidget(parent), engine_(engine), settings_(&settings) {
  setObjectName(QStringLiteral("equalizerView"));
  eqSource_ = settings.state().eqSource;
  QStringList labels;
  for (const auto& band : engine_.equalizerBands()) {
    currentGains_ << band.gain;
    labels << equalizer::freqLabel(band.frequency);
  }
  setProperty("bandLabels", labels);
  // Zeros as the starting gains make the curve rise from a flat line when the page opens.
  animStartGains_ = QList<double>(currentGains_.size(), 0.0);
  selectedPreset_ = settings.state().eqPreset;
  // The gains decide the marked preset: a stored name that does not fit them gives way to the
  // match.
  const QString matching = equalizer::matchingPreset(currentGains_);
  if (selectedPreset_ != matching) selectedPreset_ = matching;

  curveAnimation_ = new QVariantAnimation(this);
  curveAnimation_->setDuration(600);
  curveAnimation_->setEasingCurve(QEasingCurve::OutCubic);
  curveAnimation_->setStartValue(0.0);
  curveAnimation_->setEndValue(1.0);
  connect(curveAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    t_ = v.toDouble();
    if (curve_) curve_->update();
  });
  fade_ = new QVariantAnimation(this);
  fade_->setDuration(500);
  fade_->setEasingCurve(QEasingCurve::OutCubic);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);

  // Runs after the gains, preset and source are set, because the widgets read them while being
  // made.
  build();

  subscriptions_.push_back(engine_.equalizerEnabledStream().listen([this](const bool&) {
    refresh();
  }));
  subscriptions_.push_back(
      engine_.equalizerBandGainsStream().listen([this](const QList<double>& gains) {
        // A drag owns the curve; the engine's own echo of what is shown changes nothing.
        if (activeBand_ || gains == currentGains_) return;
        animStartGains_ = currentGains_;
        currentGains_ = gains;
        selectedPreset_ = equalizer::matchingPreset(currentGains_);
        refresh();
      }));
  restartCurve();
  auto* effect = new QGraphicsOpacityEffect(body_);
  effect->setOpacity(0);
  body_->setGraphicsEffect(effect);
  // The effect is the context of this connection, so if build() replaces body_ during the fade,
  // the connection goes with the old body and its effect. The finished handler then works on the
  // new body_, where clearing an absent effect does nothing.
  connect(fade_, &QVariantAnimation::valueChanged, effect,
          [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); });
  connect(fade_, &QVariantAnimation::finished, this, [this] { body_->setGraphicsEffect(nullptr); });
  startAnimation(fade_);
}

EqualizerView::~EqualizerView() {
  // Unsubscribing comes first, so no report from the engine reaches a view that is being torn
  // down.
  subscriptions_.clear();
  if (settings_) {
    settings_->setEqBandGains(currentGains_);
    settings_->setEqPreset(selectedPreset_);
  }
}

QWidget* EqualizerView::page() {
  return new ProvidedPage([](StateProviders& providers, QWidget* parent) -> QWidget* {
    return new EqualizerView(providers.corvanePlayerCubit().musicPlayer().engine(),
                             providers.settingsCubit(), parent);
  });
}

void EqualizerView::open(QWidget* from) {
  Navigator* navigator = navigatorOf(from);
  if (!navigator || !corvanePlayerCubit()) return;
  RouteMatch route;
  route.name = QStringLiteral("EqualizerView");
  navigator->push(page(), route);
}

bool EqualizerView::engineEnabled() const { return engine_.equalizerEnabledStream().value(); }

QWidget* EqualizerView::presetChip(const QString& name) const {
  for (QWidget* chip : chips_)
    if (chip->objectName() == QStringLiteral("presetChip-") + name) return chip;
  return nullptr;
}

// A source other than device counts as built-in, the same rule build() follows.
QWidget* EqualizerView::sourceOption(const QString& source) const {
  return source == QStringLiteral("device") ? deviceOption_ : builtinOption_;
}

// Makes the whole page anew for the current eqSource_. Both scroll positions are read before the
// old widgets go; on the first call there is nothing to read and they are 0. The old layout has to
// be deleted as well, because a widget that still has one does not take a second.
void EqualizerView::build() {
  const int scrolled = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
  const int chipsScrolled = [this] {
    auto* row = findChild<QScrollArea*>(QStringLiteral("presetRow"));
    return row ? row->horizontalScrollBar()->value() : 0;
  }();
  delete layout();
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  chips_.clear();
  const auto& t = textsOf(this);
  const bool builtin = eqSource_ != QStringLiteral("device");

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  bar_ = new SettingsTopBar(t.eqTitle(), t.settingsBack(), [this] {
    if (Navigator* navigator = navigatorOf(this)) navigator->pop();
  }, this);
  reset_ = new IconButton(Glyph::refresh, t.exploreRefresh(), [this] { resetEQ(); }, bar_, 40);
  reset_->setObjectName(QStringLiteral("equalizerReset"));
  if (builtin) bar_->setActions({reset_});
  else reset_->hide();
  page->addWidget(bar_);

  scroll_ = pageScrollArea(this);
  scroll_->setObjectName(QStringLiteral("equalizerScroll"));
  // Made under the area, inside the catalogue's scope: its headers write in its language.
  auto* content = new QWidget(scroll_);
  QVBoxLayout* column = centredColumn(
      content, maxBodyWidth,
      {AppSpacing::l, AppSpacing::l, AppSpacing::l, AppSpacing::xxl + AppSpacing::s}, Qt::AlignTop);
  body_ = column->parentWidget();
  body_->setObjectName(QStringLiteral("equalizerBody"));
  column->setSpacing(AppSpacing::s + AppSpacing::xxs);

  column->addWidget(new SettingSectionHeader(t.eqSource(), body_));
  auto* sources = new QWidget(body_);
  auto* sourceRow = new QHBoxLayout(sources);
  sourceRow->setContentsMargins(AppSpacing::m, AppSpacing::m, AppSpacing::m, AppSpacing::m);
  sourceRow->setSpacing(AppSpacing::s + AppSpacing::xxs);
  builtinOption_ = new EqSourceOption(QStringLiteral("eqSourceBuiltin"), t.eqBuiltin(),
                                      t.eqBuiltinSubtitle(), builtin, sources);
  deviceOption_ = new EqSourceOption(QStringLiteral("eqSourceDevice"), t.eqDevice(),
                                     t.eqDeviceSubtitle(), !builtin, sources);
  connect(static_cast<Clickable*>(builtinOption_), &QAbstractButton::clicked, this,
          [this] { setEqSource(QStringLiteral("builtin")); });
  connect(static_cast<Clickable*>(deviceOption_), &QAbstractButton::clicked, this,
          [this] { setEqSource(QStringLiteral("device")); });
  sourceRow->addWidget(builtinOption_, 1);
  sourceRow->addWidget(deviceOption_, 1);
  QList<QWidget*> sourceRows{sources};
  hint_ = nullptr;
  if (!builtin) {
    auto* hint = new QWidget(body_);
    auto* hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(AppSpacing::l, AppSpacing::xs, AppSpacing::l,
                                AppSpacing::m + AppSpacing::xxs);
    hintRow->setSpacing(AppSpacing::s + AppSpacing::xxs);
    auto* icon = new QLabel(hint);
    icon->setPixmap(glyphIcon(Glyph::info, withAlpha(AppColors::text, 0.7), 18).pixmap(18, 18));
    hintRow->addWidget(icon, 0, Qt::AlignTop);
    auto* text = viewLabel(QStringLiteral("eqDeviceHint"), AppTextSizes::small, QFont::Normal,
                           withAlpha(AppColors::text, 0.75), hint);
    text->setText(t.eqDeviceHint());
    text->setWordWrap(true);
    hintRow->addWidget(text, 1);
    hint_ = hint;
    sourceRows << hint;
  }
  column->addWidget(new SettingCard(sourceRows, body_));

  // The device page has none of these. refresh(), restartCurve() and the animation's handler test
  // switch_ and curve_, so a pointer left over from the old page would pass those tests and be
  // used.
  builtinPart_ = nullptr;
  switch_ = nullptr;
  curve_ = nullptr;
  if (builtin) {
    column->addSpacing(AppSpacing::m + AppSpacing::xxs);
    column->addWidget(new SettingSectionHeader(t.eqPresets(), body_));
    auto* chips = new QWidget();
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(AppSpacing::s);
    for (const auto& preset : equalizer::presets()) {
      auto* chip = new PresetChip(preset.name, l10n::equalizerPresetLabel(t, preset.name),
                                  preset.name == selectedPreset_, chips);
      const QString name = preset.name;
      connect(chip, &QAbstractButton::clicked, this, [this, name] { applyPreset(name); });
      chipRow->addWidget(chip);
      chips_ << chip;
    }
    chipRow->addStretch(1);
    QScrollArea* chipScroll = stripScrollArea(body_, chips, 36);
    chipScroll->setObjectName(QStringLiteral("presetRow"));
    chipScroll->horizontalScrollBar()->setValue(chipsScrolled);
    column->addWidget(chipScroll);

    column->addSpacing(AppSpacing::m + AppSpacing::xxs);
    column->addWidget(new SettingSectionHeader(t.eqCustomCurve(), body_));
    auto* switchRow = new QWidget(body_);
    auto* switchLine = new QHBoxLayout(switchRow);
    switchLine->setContentsMargins(AppSpacing::l, AppSpacing::m, AppSpacing::l, AppSpacing::xs);
    auto* label = viewLabel(QStringLiteral("eqSwitchTitle"), AppTextSizes::body, QFont::Bold,
                            AppColors::lightText, switchRow);
    label->setText(t.eqTitle());
    switchLine->addWidget(label, 1);
    switch_ = new CorvaneSwitch(engineEnabled(), switchRow);
    connect(switch_, &QAbstractButton::clicked, this, [this] { toggleEnabled(); });
    switch_->setObjectName(QStringLiteral("eqSwitch"));
    switchLine->addWidget(switch_);
    auto* graph = new QWidget(body_);
    auto* graphBox = new QVBoxLayout(graph);
    graphBox->setContentsMargins(AppSpacing::xs, 0, AppSpacing::xs, AppSpacing::s);
    curve_ = new EqualizerCurve(*this, graph);
    graphBox->addWidget(curve_);
    column->addWidget(new SettingCard({switchRow, graph}, body_));
  }
  column->addStretch(1);
  setPageContent(scroll_, content);
  page->addWidget(scroll_, 1);
  scroll_->verticalScrollBar()->setValue(scrolled);
}

// Brings the existing widgets in line with the engine and selectedPreset_ without making new ones,
// which matters during a drag: the curve holding the mouse must survive it.
void EqualizerView::refresh() {
  if (switch_) switch_->setValue(engineEnabled());
  for (QWidget* chip : chips_) {
    static_cast<PresetChip*>(chip)->setSelected(chip->objectName() ==
                                                QStringLiteral("presetChip-") + selectedPreset_);
  }
  if (curve_) curve_->update();
}

// The caller sets animStartGains_ and currentGains_ first: with t_ at 0 the curve shows the former
// and then moves towards the latter.
void EqualizerView::restartCurve() {
  curveAnimation_->stop();
  t_ = 0;
  startAnimation(curveAnimation_);
  if (curve_) curve_->update();
}

void EqualizerView::applyPreset(const QString& name) {
  const auto& table = equalizer::presets();
  const auto it = std::find_if(table.begin(), table.end(),
                               [&](const equalizer::Preset& p) { return p.name == name; });
  if (it == table.end()) return;
  selectedPreset_ = name;
  // Kept before the loop overwrites the gains, or the curve would have nothing to move from.
  animStartGains_ = currentGains_;
  // With more bands than the preset has gains, the remaining bands keep their value.
  for (int i = 0; i < currentGains_.size() && i < int(it->gains.size()); ++i)
    currentGains_[i] = it->gains[i];
  restartCurve();
  auto applying = engine_.setEqualizerBandGains(currentGains_);
  if (settings_) {
    settings_->setEqBandGains(currentGains_);
    settings_->setEqPreset(name);
  }
  refresh();
}

void EqualizerView::resetEQ() {
  auto resetting = engine_.resetEqualizer();
  animStartGains_ = currentGains_;
  for (double& g : currentGains_) g = 0;
  // Has to match the name of the table's entry with ten zeros, or no chip would be marked.
  selectedPreset_ = QStringLiteral("Flat");
  restartCurve();
  if (settings_) {
    settings_->setEqBandGains(currentGains_);
    settings_->setEqPreset(selectedPreset_);
  }
  refresh();
}

void EqualizerView::toggleEnabled() {
  const bool on = !engineEnabled();
  auto switching = engine_.setEqualizerEnabled(on);
  if (settings_) settings_->setEqEnabled(on);
  // The switch is set from the engine's own state, not from the requested one; if that state
  // changes later, the subscription refreshes the page again.
  refresh();
}

void EqualizerView::setEqSource(const QString& source) {
  // Set before build(), which decides from it which parts to make.
  eqSource_ = source;
  if (settings_) settings_->setEqSource(source);
  if (source == QStringLiteral("device")) {
    auto off = engine_.setEqualizerEnabled(false);
    if (settings_) settings_->setEqEnabled(false);
  } else {
    auto restore = engine_.setEqualizerEnabled(settings_ && settings_->state().eqEnabled);
  }
  build();
}

// Moves the band under the pointer. A drag may run sideways: with ten bands over 360 px, going
// from x = 75 to x = 105 commits band 2 and takes up band 3. While activeBand_ is set the gains
// the engine reports are ignored, and a new gain reaches the engine through commitBand() rather
// than with every move.
void EqualizerView::dragAt(QPointF local, double width) {
  if (!engineEnabled() || currentGains_.isEmpty()) return;
  const int band = equalizer::bandAt(local.x(), width, int(currentGains_.size()));
  if (activeBand_ != band) {
    if (activeBand_) commitBand(*activeBand_);
    activeBand_ = band;
  }
  onBandChanged(band, equalizer::gainAt(local.y()));
}

// Takes the page's drag scrolling off while the curve is held, so a vertical drag changes a gain
// and does not move the page. With the equaliser off the press is left to the page. A repeated
// call with the same state does nothing.
void EqualizerView::setGraphPointerDown(bool down) {
  if (down && !engineEnabled()) return;
  if (down == graphPointerDown_) return;
  graphPointerDown_ = down;
  if (!scroll_) return;
  QWidget* viewport = scroll_->viewport();
  if (down) {
    // The press has already reached the page's drag scrolling; it lets go of it here.
    if (!QScroller::hasScroller(viewport)) return;
    QScroller::ungrabGesture(viewport);
    QScroller::scroller(viewport)->stop();
    // Remembers that scrolling was taken away, so the release puts it back once and just in that
    // case.
    scrollReleased_ = true;
  } else if (std::exchange(scrollReleased_, false)) {
    CustomScrollBehavior::apply(scroll_);
  }
}

void EqualizerView::endDrag() {
  if (!activeBand_) return;
  // Committed while activeBand_ is still set, so gains the engine reports during the call do not
  // overwrite the curve.
  commitBand(*activeBand_);
  activeBand_.reset();
  refresh();
}

void EqualizerView::onBandChanged(int band, double gain) {
  // The band must lie within currentGains_; dragAt() ensures it by leaving early on an empty list
  // and clamping the index.
  currentGains_[band] = gain;
  // The dragged point never animates.
  if (band < animStartGains_.size()) animStartGains_[band] = gain;
  // A drag can land on a preset as well as leave one, so the match is worked out again with each
  // move.
  selectedPreset_ = equalizer::matchingPreset(currentGains_);
  refresh();
}

// The engine gets the one band, while the settings store the full list with the preset it matches.
void EqualizerView::commitBand(int band) {
  auto applying = engine_.setEqualizerBandGain(band, currentGains_[band]);
  if (settings_) {
    settings_->setEqBandGains(currentGains_);
    settings_->setEqPreset(selectedPreset_);
  }
}

}  // namespace corvane::app
