/*
 * Draws the app's branches as a vertical rail or a horizontal bar and keeps both in step with the
 * navigation shell. A click only asks the shell to change branch; the selection moves when the
 * shell's currentIndexChanged comes back, so changes made elsewhere are shown as well. Both bars
 * share the NavDestination buttons, whose list position is the branch number. In the horizontal
 * bar, widths come from the labels and the compact mode, so these are settled before place()
 * computes the geometry, which it blends between the previous and the selected branch while the
 * slide runs. Labels are first read on show and read again on later language changes.
 */
#include "app/routes/navigation_bars.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/routes/app_router.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace {

constexpr int kIcon = 24;
constexpr int kLabelGap = 7;
constexpr int kCompactEndGap = 8;
constexpr int kTabHeight = 48;
constexpr int kRailItemHeight = 56;
constexpr QSize kRailIndicator{56, 32};
constexpr qreal kRailIndicatorRadius = 15;

// Indexed by branch number, so the order must agree with the cases of branchLabel().
const Glyph kBranchGlyphs[AppRouter::branchCount] = {Glyph::home, Glyph::library, Glyph::search,
                                                     Glyph::folder, Glyph::offlinePin};

QString branchLabel(const l10n::AppLocalizations& texts, int branch) {
  switch (branch) {
    case 0: return texts.navHome();
    case 1: return texts.navLibrary();
    case 2: return texts.navSearch();
    case 3: return texts.navLocal();
    default: return texts.navOffline();
  }
}

// The five destinations of `owner`, labelled in its language, each going to its branch; the
// current branch is selected and follows the shell.
QList<NavDestination*> makeDestinations(StatefulNavigationShell& shell, QWidget* owner,
                                        NavDestination::Look look, const QString& namePrefix) {
  QList<NavDestination*> destinations;
  for (int i = 0; i < AppRouter::branchCount; ++i) {
    auto* destination = new NavDestination(look, kBranchGlyphs[i], owner);
    destination->setObjectName(namePrefix + QString::number(i));
    destination->setSelected(i == shell.currentIndex());
    // The shell is the connection's context object, so the captured reference is not used after
    // the shell is destroyed. The index is captured by value, one per button.
    QObject::connect(destination, &QAbstractButton::clicked, &shell,
                     [&shell, i] { shell.goBranch(i); });
    destinations << destination;
  }
  return destinations;
}

// Relies on the list being in branch order, as makeDestinations() builds it.
void labelDestinations(const QList<NavDestination*>& destinations, const QWidget* place) {
  const auto& texts = textsOf(place);
  for (int i = 0; i < destinations.size(); ++i) destinations[i]->setLabel(branchLabel(texts, i));
}

// Rounds each edge value by itself: a width going from 56 to 143 at t = 0.125 is 66.875, drawn as
// 67.
QRect lerp(const QRect& a, const QRect& b, qreal t) {
  const auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
  return QRect(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()),
               mix(a.height(), b.height()));
}

}  // namespace

// ---- NavDestination ------------------------------------------------------------------------

NavDestination::NavDestination(Look look, Glyph glyph, QWidget* parent)
    : Clickable(parent), look_(look), glyph_(glyph) {
  // Only the rail's items have a fixed size; the bar sets the geometry of its tabs in place().
  if (look_ == Look::rail) setFixedSize(VerticalNavBar::railWidth, kRailItemHeight);
}

void NavDestination::setLabel(const QString& label) {
  // The button's text names it for screen readers; the faces are painted here.
  setText(label);
  setAccessibleName(label);
  // The rail shows no labels, so its icons name themselves on hover; the bar's tabs only in
  // compact mode, where a label may be cut.
  setToolTip(look_ == Look::rail || compact_ ? label : QString());
  update();
}

void NavDestination::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  update();
}

void NavDestination::setCompact(bool compact, int labelLimit) {
  compact_ = compact;
  labelLimit_ = labelLimit;
  // Repeated from setLabel() because the mode can change while the label stays the same.
  setToolTip(look_ == Look::rail || compact_ ? text() : QString());
  update();
}

QFont NavDestination::labelFont() const {
  return HorizontalNavBar::labelFont(compact_ ? 16 : 18);
}

// In compact mode the limit caps the width: a label of 120 px with a limit of 85 counts as 85,
// while one of 60 stays 60.
int NavDestination::labelWidth() const {
  const int natural = QFontMetrics(labelFont()).horizontalAdvance(text());
  return compact_ ? std::min(natural, labelLimit_) : natural;
}

// Unselected tabs are icon and padding: 2 * 16 + 24 = 56 px, or 2 * 12 + 24 = 48 px when compact.
// A selected regular tab with an 80 px label takes 56 + 7 + 80 = 143 px. The paddings must match
// those in paintContent(), and isCompact() and updateCompact() count on the 56 and 48.
int NavDestination::tabWidth(bool selected) const {
  const int padding = compact_ ? 12 : 16;
  const int base = 2 * padding + kIcon;
  if (!selected) return base;
  return base + kLabelGap + labelWidth() + (compact_ ? kCompactEndGap : 0);
}

// Driven by place() on each step of the slide; an unchanged value costs no repaint.
void NavDestination::setLabelReveal(qreal reveal) {
  if (reveal == reveal_) return;
  reveal_ = reveal;
  update();
}

QString NavDestination::shownLabel() const {
  // Cut only when longer than its limit: a label's measured width is itself rounded.
  const QFontMetrics metrics(labelFont());
  if (!compact_ || metrics.horizontalAdvance(text()) <= labelLimit_) return text();
  return metrics.elidedText(text(), Qt::ElideRight, labelLimit_);
}

bool NavDestination::showsLabel() const { return look_ == Look::bar && reveal_ > 0; }

void NavDestination::paintContent(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  if (look_ == Look::rail) {
    if (selected_) {
      // Centred in the 72 by 56 item, the 56 by 32 indicator starts at (8, 12), the same rectangle
      // the hover shade gets from its margins.
      const QRectF indicator(QPointF(box.center().x() - kRailIndicator.width() / 2.0,
                                     box.center().y() - kRailIndicator.height() / 2.0),
                             QSizeF(kRailIndicator));
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::accent);
      p.drawRoundedRect(indicator, kRailIndicatorRadius, kRailIndicatorRadius);
    } else if (isHovered()) {
      p.setPen(Qt::NoPen);
      p.setBrush(withAlpha(AppColors::onBackground, 0.06));
      p.drawRoundedRect(box.adjusted(8, 12, -8, -12), kRailIndicatorRadius, kRailIndicatorRadius);
    }
    const QRectF icon(box.center().x() - kIcon / 2.0, box.center().y() - kIcon / 2.0, kIcon, kIcon);
    paintGlyph(p, glyph_, icon, selected_ ? AppColors::onBackground : AppColors::lightText);
    return;
  }
  // The pill fades in with the label as the tab widens, and out as it narrows.
  if (reveal_ > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::accent, 0.22 * reveal_));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  }
  const int padding = compact_ ? 12 : 16;
  const QRectF icon(padding, (box.height() - kIcon) / 2, kIcon, kIcon);
  paintGlyph(p, glyph_, icon, selected_ ? AppColors::accent : AppColors::lightText);
  if (reveal_ <= 0) return;
  const QFont font = labelFont();
  const int x = padding + kIcon + kLabelGap;
  // In a regular 143 px tab the text starts at 47 and gets 143 - 47 - 16 = 80 px, just its label.
  // An unselected 56 px tab would give -7, so the width is held at zero.
  const QRect room(x, 0, std::max(0, width() - x - (compact_ ? kCompactEndGap : padding)),
                   height());
  p.setFont(font);
  p.setPen(withAlpha(AppColors::accent, reveal_));
  // While the tab is still widening, the clip uncovers the label bit by bit instead of letting it
  // run over the tab's end.
  p.setClipRect(room);
  p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, shownLabel());
}

// ---- VerticalNavBar ------------------------------------------------------------------------

VerticalNavBar::VerticalNavBar(StatefulNavigationShell& shell, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("navigationRail"));
  setFixedWidth(edgeGap + railWidth);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(edgeGap, 0, 0, 0);
  column->setSpacing(AppSpacing::xs);
  // Equal stretches above and below keep the group in the vertical middle.
  column->addStretch(1);
  destinations_ = makeDestinations(shell, this, NavDestination::Look::rail,
                                   QStringLiteral("branchButton"));
  for (auto* destination : destinations_) column->addWidget(destination);
  column->addStretch(1);
  connect(&shell, &StatefulNavigationShell::currentIndexChanged, this, [this](int index) {
    for (int i = 0; i < destinations_.size(); ++i) destinations_[i]->setSelected(i == index);
  });
}

int VerticalNavBar::selectedIndex() const {
  for (int i = 0; i < destinations_.size(); ++i) {
    if (destinations_[i]->selected()) return i;
  }
  // Reached when no destination matches, for instance after the shell reports an index outside the
  // list.
  return -1;
}

void VerticalNavBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The gap at the window's edge stays unpainted, so the shade begins where the buttons do.
  p.fillRect(rect().adjusted(edgeGap, 0, 0, 0), withAlpha(AppColors::background, 0.3));
}

void VerticalNavBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Before the first show there is nothing to renew; showEvent() sets the labels then.
  if (event->type() == QEvent::LanguageChange && labelled_) labelDestinations(destinations_, this);
}

void VerticalNavBar::showEvent(QShowEvent* event) {
  // Made before it sits inside the app's language scope: labelled once shown there.
  labelDestinations(destinations_, this);
  labelled_ = true;
  QWidget::showEvent(event);
}

// ---- HorizontalNavBar ----------------------------------------------------------------------

HorizontalNavBar::HorizontalNavBar(StatefulNavigationShell& shell, QWidget* parent)
    : QWidget(parent), selected_(shell.currentIndex()), previous_(shell.currentIndex()) {
  setObjectName(QStringLiteral("navigationBar"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  tabs_ = makeDestinations(shell, this, NavDestination::Look::bar, QStringLiteral("barButton"));
  // The starting tab shows its label at once, with no slide.
  tabs_[selected_]->setLabelReveal(1);
  slide_.setDuration(animationMs);
  slide_.setStartValue(0.0);
  slide_.setEndValue(1.0);
  // The slide starts slowly: halfway through its time the value is 0.5 cubed, or 0.125.
  slide_.setEasingCurve(QEasingCurve::InCubic);
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this] { place(); });
  connect(&shell, &StatefulNavigationShell::currentIndexChanged, this,
          [this](int index) { select(index); });
}

QFont HorizontalNavBar::labelFont(int pixelSize) { return pixelFont(pixelSize, QFont::Bold); }

// Counts five regular tabs of 56 px, the label and 16 px for the label's gap and some slack. At
// 430 px a 150 px label needs 150 + 280 + 16 = 446, so the bar is compact; a 130 px one needs 426
// and fits.
bool HorizontalNavBar::isCompact(int width, const QStringList& labels, const QFont& labelFont) {
  if (width < 420) return true;
  const QFontMetrics metrics(labelFont);
  return std::any_of(labels.begin(), labels.end(), [&](const QString& label) {
    return metrics.horizontalAdvance(label) + 5 * 56 + 16 > width;
  });
}

QSize HorizontalNavBar::sizeHint() const {
  // Room for five unselected regular tabs plus the margins: 300 by 58 px. The vertical policy is
  // fixed, so the height holds.
  return {5 * 56 + 2 * horizontalMargin, kTabHeight + 2 * verticalMargin};
}

void HorizontalNavBar::select(int index) {
  // Ignoring the present index keeps previous_ distinct from the selection, and the range check
  // protects the list accesses in place().
  if (index == selected_ || index < 0 || index >= tabs_.size()) return;
  previous_ = selected_;
  selected_ = index;
  for (int i = 0; i < tabs_.size(); ++i) tabs_[i]->setSelected(i == index);
  // A change during a slide starts from where the tabs are now.
  slide_.stop();
  startAnimation(slide_);
  // Places the tabs at once; should the slide not be running after the start, they go straight to
  // their final places.
  place();
}

// New texts have new widths, so the mode and the geometry are worked out again after labelling.
void HorizontalNavBar::relabel() {
  labelDestinations(tabs_, this);
  updateCompact();
}

void HorizontalNavBar::updateCompact() {
  const int room = width() - 2 * horizontalMargin;
  QStringList labels;
  for (auto* tab : tabs_) labels << tab->label();
  // Measured in the regular label font whatever the present mode; with the smaller compact type
  // the answer would depend on the mode it is meant to choose.
  compact_ = isCompact(room, labels, labelFont());
  // What remains for one label beside five compact tabs. With 340 px of room it is 340 - 240 - 7 -
  // 8 = 85, so the selected tab takes at most 148 px and the other four 192, filling the 340
  // exactly. The floor of 1 keeps the limit positive in very small bars.
  const int limit = std::max(room - 5 * 48 - kLabelGap - kCompactEndGap, 1);
  // Must come before place(), since tabWidth() reads the mode and the limit set here.
  for (auto* tab : tabs_) tab->setCompact(compact_, limit);
  place();
}

// The resting layout as if the given branch were selected, whatever the tabs' own state; place()
// asks for two of these to blend.
QList<QRect> HorizontalNavBar::tabRects(int selected) const {
  const QRect inner = rect().adjusted(horizontalMargin, verticalMargin, -horizontalMargin,
                                      -verticalMargin);
  QList<int> widths;
  int total = 0;
  for (int i = 0; i < tabs_.size(); ++i) {
    widths << tabs_[i]->tabWidth(i == selected);
    total += widths.back();
  }
  // Equal space between the tabs and at both ends.
  const qreal gap = std::max(0, inner.width() - total) / qreal(tabs_.size() + 1);
  QList<QRect> rects;
  qreal x = inner.left() + gap;
  for (int w : widths) {
    // Only the drawn position is rounded; x keeps its fraction, so rounding errors do not add up
    // along the row.
    rects << QRect(int(std::lround(x)), inner.top(), w, kTabHeight);
    x += w + gap;
  }
  return rects;
}

void HorizontalNavBar::place() {
  // Outside a slide the end layout applies, which lets resizes and relabelling call this at any
  // time.
  const qreal t = slide_.state() == QAbstractAnimation::Running
                      ? slide_.currentValue().toDouble()
                      : 1.0;
  const QList<QRect> from = tabRects(previous_);
  const QList<QRect> to = tabRects(selected_);
  for (int i = 0; i < tabs_.size(); ++i) {
    tabs_[i]->setGeometry(lerp(from[i], to[i], t));
    // The two labels cross-fade: at t = 0.125 the new one is shown at 0.125 and the old one at
    // 0.875. With no earlier branch the selected tab is the only one to show a label.
    const qreal reveal = i == selected_ ? t : (i == previous_ && previous_ != selected_ ? 1 - t : 0);
    tabs_[i]->setLabelReveal(reveal);
  }
}

void HorizontalNavBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF inner = QRectF(rect()).adjusted(horizontalMargin, verticalMargin,
                                               -horizontalMargin, -verticalMargin);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(AppColors::background, 0.3));
  p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
}

void HorizontalNavBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new width can change the mode, the label limit and the gaps, so all three are renewed, even
  // during a slide.
  updateCompact();
}

void HorizontalNavBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange && labelled_) relabel();
}

void HorizontalNavBar::showEvent(QShowEvent* event) {
  // Runs on every show, so the labels match the language scope the bar is in by then.
  relabel();
  labelled_ = true;
  QWidget::showEvent(event);
}

}  // namespace corvane::app
