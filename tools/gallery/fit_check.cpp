#include "tools/gallery/fit_check.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QAbstractScrollArea>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTextDocumentFragment>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "app/screens/browse/track_metadata_links.h"
#include "app/screens/widgets/elided_text.h"

namespace corvane::gallery {
namespace {

// Widgets that fit what they hold another way than by eliding, wrapping or a scroll area, and
// the way: along it, their text and their children are not held to their bounds. Every other
// widget, its own painting included, is.
// `bringsIn`: whether that way also brings a control lying beyond it into reach; a sheet opens
// at its highest rest, so what lies below the window then stays there.
struct OwnFit {
  const char* className;
  Qt::Orientations free;
  bool bringsIn;
  const char* how;
};
const OwnFit kOwnFits[] = {
    {"QLineEdit", Qt::Horizontal, true, "scrolls its text sideways to the cursor"},
    {"corvane::app::ChartCarouselView", Qt::Horizontal, true,
     "slides its cards sideways, the neighbours of the centred one peeking in at its edges"},
    {"corvane::app::UpNextPanel", Qt::Vertical, true,
     "as a sheet, peeks with its header and slides the queue up when opened"},
    {"corvane::app::ModalRoute", Qt::Vertical, false,
     "rests a draggable sheet partly below the window until it is dragged up"},
};

Qt::Orientations freeAxes(const QWidget* widget, bool reaching = false) {
  Qt::Orientations free;
  for (const OwnFit& fit : kOwnFits) {
    if (widget->inherits(fit.className) && (fit.bringsIn || !reaching)) free |= fit.free;
  }
  return free;
}

// Paints nothing and keeps every text item with its box in the device's coordinates.
class TextRecordingEngine final : public QPaintEngine {
 public:
  struct Item {
    QString text;
    QRectF box;
    std::optional<QRectF> clip;  // what the painter let show of it, where it clipped
    QColor colour;               // the pen's, with the painter's opacity in its alpha
    QRectF ink;                  // what its letters' strokes cover
  };

  TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override {
    transform_ = QTransform();
    pen_ = Qt::black;
    opacity_ = 1;
    clip_.reset();
    return true;
  }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& state) override {
    const QPaintEngine::DirtyFlags dirty = state.state();
    if (dirty & QPaintEngine::DirtyTransform) transform_ = state.transform();
    if (dirty & QPaintEngine::DirtyPen) pen_ = state.pen().color();
    if (dirty & QPaintEngine::DirtyOpacity) opacity_ = state.opacity();
    // A clip comes in the painter's coordinates of the moment; only its bounds are kept.
    if (dirty & (QPaintEngine::DirtyClipRegion | QPaintEngine::DirtyClipPath)) {
      const QRectF bounds = transform_.mapRect(dirty & QPaintEngine::DirtyClipPath
                                                   ? state.clipPath().boundingRect()
                                                   : QRectF(state.clipRegion().boundingRect()));
      switch (state.clipOperation()) {
        case Qt::NoClip:
          clip_.reset();
          break;
        case Qt::ReplaceClip:
          clip_ = bounds;
          break;
        case Qt::IntersectClip:
          clip_ = clip_ ? *clip_ & bounds : bounds;
          break;
      }
    }
    if (dirty & QPaintEngine::DirtyClipEnabled && !state.isClipEnabled()) clip_.reset();
  }
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    // Spaces a line ends with take room but show nothing.
    QString text = item.text();
    qreal width = item.width();
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    // Text a tenth as strong as the rest is a watermark under the page, not text to read.
    if (text.trimmed().isEmpty() || pen_.alphaF() * opacity_ < kWatermark) return;
    if (text.size() != item.text().size())
      width = QFontMetricsF(item.font()).horizontalAdvance(text);
    const QRectF box(at.x(), at.y() - item.ascent(), width, item.ascent() + item.descent());
    QColor colour = pen_;
    colour.setAlphaF(float(pen_.alphaF() * opacity_));
    QPainterPath strokes;
    strokes.addText(at, item.font(), text);
    items.append(
        {text, transform_.mapRect(box), clip_, colour, transform_.mapRect(strokes.boundingRect())});
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawRects(const QRectF*, int) override {}
  void drawRects(const QRect*, int) override {}
  void drawLines(const QLineF*, int) override {}
  void drawLines(const QLine*, int) override {}
  void drawEllipse(const QRectF&) override {}
  void drawEllipse(const QRect&) override {}
  void drawPoints(const QPointF*, int) override {}
  void drawPoints(const QPoint*, int) override {}
  Type type() const override { return QPaintEngine::User; }

  QList<Item> items;

 private:
  static constexpr qreal kWatermark = 0.12;
  QTransform transform_;
  QColor pen_ = Qt::black;
  qreal opacity_ = 1;
  std::optional<QRectF> clip_;
};

class TextRecorder final : public QPaintDevice {
 public:
  explicit TextRecorder(QSize size)
      : size_(size), dpi_(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch())) {}
  ~TextRecorder() override = default;
  QPaintEngine* paintEngine() const override { return &engine_; }
  QList<TextRecordingEngine::Item> take() { return std::exchange(engine_.items, {}); }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmWidthMM:
        return size_.width() * 254 / (10 * dpi_);
      case PdmHeightMM:
        return size_.height() * 254 / (10 * dpi_);
      case PdmNumColors:
        return std::numeric_limits<int>::max();
      case PdmDepth:
        return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return dpi_;
      case PdmDevicePixelRatio:
        return 1;
      default:
        return QPaintDevice::metric(metric);
    }
  }

 private:
  QSize size_;
  int dpi_;
  mutable TextRecordingEngine engine_;
};

QRectF inWindow(const QWidget* widget, const QWidget* window, const QRectF& rect) {
  return rect.translated(widget->mapTo(window, QPoint()));
}

const QAbstractScrollArea* scrollAreaOf(const QWidget* viewport) {
  auto* area = qobject_cast<const QAbstractScrollArea*>(viewport->parentWidget());
  return area && area->viewport() == viewport ? area : nullptr;
}

// The part of `widget` its ancestors let show, in the window's coordinates. Where `scrolled`,
// what lies beyond a scroll area's viewport along an axis it scrolls counts as shown: it is
// scrolled there, not cut.
QRectF shownArea(const QWidget* widget, const QWidget* window, bool scrolled = true) {
  constexpr qreal far = 1e7;
  QRectF area(-far, -far, 2 * far, 2 * far);
  bool freeX = false;
  bool freeY = false;
  for (const QWidget* w = widget; w && w != window; w = w->parentWidget()) {
    if (const QAbstractScrollArea* scroll = scrolled ? scrollAreaOf(w) : nullptr) {
      freeX = freeX || scroll->horizontalScrollBar()->maximum() > 0;
      freeY = freeY || scroll->verticalScrollBar()->maximum() > 0;
    }
    if (scrolled) {
      freeX = freeX || freeAxes(w) & Qt::Horizontal;
      freeY = freeY || freeAxes(w) & Qt::Vertical;
    }
    QRectF bounds = inWindow(w, window, w->rect());
    if (freeX) bounds.setLeft(-far), bounds.setRight(far);
    if (freeY) bounds.setTop(-far), bounds.setBottom(far);
    area &= bounds;
  }
  return area & QRectF(freeX ? -far : 0, freeY ? -far : 0, freeX ? 2 * far : window->width(),
                       freeY ? 2 * far : window->height());
}

// Whether a person sees `widget` at `point` of the window: what lies on top there is the widget,
// a part of it or something it lies in, not a sheet or a panel over it.
bool seenAt(const QWidget* widget, QWidget* window, const QPointF& point) {
  const QWidget* top = window->childAt(point.toPoint());
  if (!top) top = window;
  return top == widget || widget->isAncestorOf(top) || top->isAncestorOf(widget);
}

QString plain(const QString& text) {
  QString shown =
      Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
  shown.replace(u'\n', u' ');
  return shown.size() > 80 ? shown.left(79) + u'…' : shown;
}

struct Painted {
  QWidget* widget;
  QString text;
  QRectF box;    // where it is painted, in the window's coordinates
  QRectF shown;  // the part its ancestors and its own painting let show where they are now
  std::optional<QRectF> clip;  // where the widget's own painting clipped it
  QColor colour;               // what it is painted in
  QRectF ink;                  // what its letters' strokes cover, in the window's coordinates
};

// A widget's own text, or the first text painted in it.
QString textOf(const QWidget* widget, const QList<Painted>& painted) {
  if (auto* label = qobject_cast<const QLabel*>(widget); label && !label->text().isEmpty())
    return plain(label->text());
  if (auto* button = qobject_cast<const QAbstractButton*>(widget);
      button && !button->text().isEmpty())
    return plain(button->text());
  for (const Painted& p : painted) {
    if (p.widget == widget || widget->isAncestorOf(p.widget)) return plain(p.text);
  }
  return {};
}

QString nameOf(const QWidget* widget) {
  QString name = widget->objectName().isEmpty()
                     ? QString::fromLatin1(widget->metaObject()->className())
                     : widget->objectName();
  const QWidget* owner = widget->parentWidget();
  while (owner && owner->objectName().isEmpty()) owner = owner->parentWidget();
  if (owner) name += QStringLiteral(" in ") + owner->objectName();
  return name;
}

QString named(const QWidget* widget, const QString& text) {
  return text.isEmpty() ? nameOf(widget) : nameOf(widget) + QStringLiteral(" \"") + text + u'"';
}

QString describe(const QWidget* widget, const QList<Painted>& painted) {
  return named(widget, textOf(widget, painted));
}

QList<Painted> paintedTexts(const QList<QWidget*>& widgets, QWidget* window) {
  QList<Painted> painted;
  TextRecorder recorder(window->size());
  for (QWidget* widget : widgets) {
    widget->render(&recorder, QPoint(), QRegion(), {});
    const QRectF shown = shownArea(widget, window, false);
    for (const TextRecordingEngine::Item& item : recorder.take()) {
      const QRectF box = inWindow(widget, window, item.box);
      // Along an axis the widget moves its text itself, its clip is the window it moves it in.
      std::optional<QRectF> clip;
      if (item.clip) {
        constexpr qreal far = 1e7;
        clip = inWindow(widget, window, *item.clip);
        const Qt::Orientations free = freeAxes(widget);
        if (free & Qt::Horizontal) clip->setLeft(-far), clip->setRight(far);
        if (free & Qt::Vertical) clip->setTop(-far), clip->setBottom(far);
      }
      painted.append({widget, item.text, box, box & shown & clip.value_or(shown), clip,
                      item.colour, inWindow(widget, window, item.ink)});
    }
  }
  return painted;
}

// How far a box reaches past the area it is shown in: sideways and up or down.
QSizeF overflow(const QRectF& box, const QRectF& area) {
  return {std::max({area.left() - box.left(), box.right() - area.right(), 0.0}),
          std::max({area.top() - box.top(), box.bottom() - area.bottom(), 0.0})};
}

// A line's box holds the font's whole ascent and descent; the glyphs of most lines leave its
// upper and lower fifth empty, so that much may lie outside without a letter being cut.
qreal verticalSlack(const QRectF& box) { return std::max(2.0, box.height() * 0.2); }
constexpr qreal kSlack = 2.0;

QStringList labelFaults(const QList<QWidget*>& widgets, QWidget* window,
                        const QList<Painted>& painted, QSet<const QWidget*>& told) {
  QStringList faults;
  for (QWidget* widget : widgets) {
    auto* label = qobject_cast<QLabel*>(widget);
    if (!label || label->text().trimmed().isEmpty() || label->width() <= 0) continue;
    if (!seenAt(label, window, shownArea(label, window).center())) continue;
    QString why;
    if (label->wordWrap()) {
      const int needed = label->heightForWidth(label->width());
      if (needed > label->height() + kSlack)
        why =
            QStringLiteral("wraps to %1 px of height and has %2").arg(needed).arg(label->height());
    } else if (!(freeAxes(label) & Qt::Horizontal)) {
      const int needed = label->sizeHint().width();
      if (needed > label->width() + kSlack)
        why = QStringLiteral("needs %1 px of width, has %2 and does not elide")
                  .arg(needed)
                  .arg(label->width());
    }
    if (why.isEmpty()) continue;
    told.insert(label);
    faults << QStringLiteral("text does not fit: ") + describe(label, painted) + u' ' + why;
  }
  return faults;
}

QStringList cutTexts(QWidget* window, const QList<Painted>& painted, QSet<const QWidget*>& told) {
  QStringList faults;
  for (const Painted& p : painted) {
    if (told.contains(p.widget)) continue;
    QRectF area = shownArea(p.widget, window);
    // Scrolled away whole: not cut.
    if (!p.box.intersects(area)) continue;
    const QPointF seenPoint = (p.box & area).center();
    // What the widget clips its own text to is no scroll area's doing: that is cut for good,
    // even to nothing.
    if (p.clip) area &= *p.clip;
    const QSizeF out = overflow(p.box, area);
    const bool cutSideways = !p.box.intersects(area) || out.width() > kSlack;
    const bool cutAcross = out.height() > verticalSlack(p.box);
    if (!cutSideways && !cutAcross) continue;
    if (!seenAt(p.widget, window, seenPoint)) continue;
    told.insert(p.widget);
    faults
        << QStringLiteral("text is cut: ") + named(p.widget, plain(p.text)) +
               QStringLiteral(" shows %1 of %2 px")
                   .arg(
                       cutSideways
                           ? QStringLiteral("%1 px of width").arg(qRound((p.box & area).width()))
                           : QStringLiteral("%1 px of height").arg(qRound((p.box & area).height())))
                   .arg(qRound(cutSideways ? p.box.width() : p.box.height()));
  }
  return faults;
}

// Letters whose strokes reach past the top or bottom of where they are shown. A line's box holds
// its font's ascent and descent, which the marks above or below the letters of some scripts (the
// vowel signs of Devanagari) outgrow, and `cutTexts` lets a fifth of that box go: here the
// strokes themselves are measured, so a mark cut flat is seen.
QStringList cutLetters(QWidget* window, const QList<Painted>& painted, QSet<const QWidget*>& told) {
  QStringList faults;
  for (const Painted& p : painted) {
    if (told.contains(p.widget) || p.ink.isEmpty()) continue;
    QRectF area = shownArea(p.widget, window);
    if (!p.box.intersects(area)) continue;
    const QPointF seenPoint = (p.box & area).center();
    if (p.clip) area &= *p.clip;
    const qreal above = area.top() - p.ink.top();
    const qreal below = p.ink.bottom() - area.bottom();
    if (std::max(above, below) <= kSlack) continue;
    if (!seenAt(p.widget, window, seenPoint)) continue;
    told.insert(p.widget);
    faults << QStringLiteral("letters are cut: ") + named(p.widget, plain(p.text)) +
                  QStringLiteral(" loses %1 px of its strokes at the %2")
                      .arg(qRound(std::max(above, below)))
                      .arg(above >= below ? QStringLiteral("top") : QStringLiteral("bottom"));
  }
  return faults;
}

// The line's core: the box without the empty fifths above and below and a pixel each side.
QRectF core(const Painted& p) {
  const qreal inset = p.box.height() * 0.2;
  return p.box.adjusted(1, inset, -1, -inset) & p.shown;
}

// The child of `ancestor` that holds `widget` (or is it).
QWidget* branchUnder(QWidget* ancestor, QWidget* widget) {
  QWidget* branch = widget;
  while (branch && branch->parentWidget() != ancestor) branch = branch->parentWidget();
  return branch;
}

// Which of two widgets paints later, over the other, and the branch it lies in under the
// widget both lie in: the part of the window painted between the lower text and the upper one.
QWidget* upperBranch(QWidget* a, QWidget* b, QWidget** upper) {
  if (a->isAncestorOf(b) || b->isAncestorOf(a)) {
    QWidget* lower = a->isAncestorOf(b) ? a : b;
    *upper = lower == a ? b : a;
    return branchUnder(lower, *upper);
  }
  QWidget* common = a->parentWidget();
  while (common && !common->isAncestorOf(b)) common = common->parentWidget();
  if (!common) return nullptr;
  QWidget* underA = branchUnder(common, a);
  QWidget* underB = branchUnder(common, b);
  const QObjectList& order = common->children();
  *upper = order.indexOf(underA) > order.indexOf(underB) ? a : b;
  return *upper == a ? underA : underB;
}

// Whether `branch` paints over all of `area` (window coordinates): a panel, glass too, not a
// clear layer with text on it.
bool covers(QWidget* branch, QWidget* window, const QRectF& area) {
  const QRect rect = area.toAlignedRect();
  if (rect.isEmpty()) return false;
  QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QPoint origin = branch->mapTo(window, QPoint());
  branch->render(&image, QPoint(), QRegion(rect.translated(-origin)), QWidget::DrawChildren);
  qsizetype opaque = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) opaque += qAlpha(line[x]) >= 96;
  }
  // Glyphs fill well under half of a line; a panel fills all of it.
  return opaque * 10 >= qsizetype(image.width()) * image.height() * 9;
}

QStringList overlappingTexts(QWidget* window, const QList<Painted>& painted) {
  QStringList faults;
  QSet<QPair<QWidget*, QWidget*>> told;
  for (qsizetype i = 0; i < painted.size(); ++i) {
    const QRectF a = core(painted[i]);
    if (a.isEmpty()) continue;
    for (qsizetype j = i + 1; j < painted.size(); ++j) {
      const Painted& first = painted[i];
      const Painted& second = painted[j];
      if (first.widget == second.widget) continue;
      const QRectF both = a & core(second);
      if (both.width() < 1 || both.height() < 1) continue;
      if (told.contains(qMakePair(first.widget, second.widget))) continue;
      const QPointF centre = both.center();
      if (!seenAt(first.widget, window, centre) && !seenAt(second.widget, window, centre)) continue;
      QWidget* upper = nullptr;
      QWidget* branch = upperBranch(first.widget, second.widget, &upper);
      if (!branch || covers(branch, window, both)) continue;
      told.insert(qMakePair(first.widget, second.widget));
      faults << QStringLiteral("texts overlap: ") + named(first.widget, plain(first.text)) +
                    QStringLiteral(" and ") + named(second.widget, plain(second.text));
    }
  }
  return faults;
}

QStringList childrenOutside(const QList<QWidget*>& widgets, QWidget* window,
                            const QList<Painted>& painted) {
  QStringList faults;
  for (QWidget* widget : widgets) {
    QWidget* parent = widget->parentWidget();
    if (widget == window || widget->isWindow() || !parent || scrollAreaOf(parent)) continue;
    const QRect rect = widget->geometry();
    const QRect inner = parent->rect();
    const QRect both = rect & inner;
    if (both.isEmpty()) continue;
    const QSizeF out = overflow(rect, inner);
    const Qt::Orientations free = freeAxes(parent);
    if ((out.width() <= 1 || free & Qt::Horizontal) && (out.height() <= 1 || free & Qt::Vertical))
      continue;
    if (!seenAt(widget, window, inWindow(parent, window, QRectF(both)).center())) continue;
    faults << QStringLiteral("lies partly outside its parent: ") + describe(widget, painted) +
                  QStringLiteral(" at %1,%2 %3×%4 in %5×%6")
                      .arg(rect.x())
                      .arg(rect.y())
                      .arg(rect.width())
                      .arg(rect.height())
                      .arg(inner.width())
                      .arg(inner.height());
  }
  return faults;
}

// Moves a span [start, end] into [low, high] by as much as a shift in [least, most] allows; a
// span longer than that is brought to its start.
qreal shiftInto(qreal start, qreal end, qreal low, qreal high, qreal least, qreal most) {
  qreal wanted = 0;
  if (start < low || end - start > high - low) {
    wanted = low - start;
  } else if (end > high) {
    wanted = high - end;
  }
  return std::clamp(wanted, least, most);
}

// How far the content of a scroll area can move, scrolled from where it is to either end.
std::pair<qreal, qreal> scrollRoom(const QScrollBar* bar) {
  return {qreal(bar->value() - bar->maximum()), qreal(bar->value() - bar->minimum())};
}

// The part of `widget` (in the window's coordinates) that a person can bring into the window:
// every scroll area scrolled as far as it goes and the widgets that slide what they hold moved
// along; an ancestor that does neither cuts it off.
QRectF reachablePart(const QWidget* widget, const QWidget* window) {
  constexpr qreal far = 1e7;
  QRectF part = widget->rect();
  for (const QWidget* w = widget; w && w != window; w = w->parentWidget()) {
    const QRectF bounds = w->rect();
    std::pair<qreal, qreal> sideways{0, 0};
    std::pair<qreal, qreal> upDown{0, 0};
    if (const QAbstractScrollArea* scroll = scrollAreaOf(w)) {
      sideways = scrollRoom(scroll->horizontalScrollBar());
      upDown = scrollRoom(scroll->verticalScrollBar());
    }
    const Qt::Orientations free = freeAxes(w, true);
    if (free & Qt::Horizontal) sideways = {-far, far};
    if (free & Qt::Vertical) upDown = {-far, far};
    part.translate(shiftInto(part.left(), part.right(), bounds.left(), bounds.right(),
                             sideways.first, sideways.second),
                   shiftInto(part.top(), part.bottom(), bounds.top(), bounds.bottom(),
                             upDown.first, upDown.second));
    part &= bounds;
    if (part.isEmpty()) return {};
    part.translate(w->pos());
  }
  return part & QRectF(window->rect());
}

bool isControl(const QWidget* widget) {
  return (qobject_cast<const QAbstractButton*>(widget) ||
          qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
          qobject_cast<const QAbstractSpinBox*>(widget) ||
          qobject_cast<const QAbstractSlider*>(widget)) &&
         !qobject_cast<const QScrollBar*>(widget);
}

// Controls that lie mostly where nothing brings them: beyond the window's edge with no scroll
// area to scroll them in, or cut off by a box that does not scroll.
QStringList unreachableControls(const QList<QWidget*>& widgets, QWidget* window,
                                const QList<Painted>& painted) {
  QStringList faults;
  for (QWidget* widget : widgets) {
    if (widget == window || !isControl(widget)) continue;
    const QRectF part = reachablePart(widget, window);
    if (part.width() * part.height() * 2 >= qreal(widget->width()) * widget->height()) continue;
    // Where nothing of what holds it can be brought in either, it is folded away (a closed
    // panel), not out of reach.
    if (reachablePart(widget->parentWidget(), window).isEmpty()) continue;
    const QPoint at = widget->mapTo(window, QPoint());
    faults << QStringLiteral("cannot be reached: ") + describe(widget, painted) +
                  QStringLiteral(" at %1,%2 %3×%4, in a window of %5×%6")
                      .arg(at.x())
                      .arg(at.y())
                      .arg(widget->width())
                      .arg(widget->height())
                      .arg(window->width())
                      .arg(window->height());
  }
  return faults;
}

// The relative luminance of a colour, as contrast between colours is measured for reading.
qreal luminance(QRgb colour) {
  auto linear = [](int value) {
    const qreal v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
         0.0722 * linear(qBlue(colour));
}

qreal contrastOf(qreal a, qreal b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// Below this, text and what lies behind it run together.
constexpr qreal kLeastContrast = 1.4;

// The pixels of `rect` in `picture`, one after another.
template <class Visit>
void eachPixel(const QImage& picture, const QRect& rect, Visit visit) {
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = rect.left(); x <= rect.right(); ++x) visit(row[x]);
  }
}

bool near(QRgb a, QRgb b) {
  constexpr int kTolerance = 40;
  return std::abs(qRed(a) - qRed(b)) <= kTolerance &&
         std::abs(qGreen(a) - qGreen(b)) <= kTolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

// Texts whose painted letters stand out too little from what lies behind them. In the window's
// picture, a line's commonest colour is its background and its strongest pixel against that its
// letters; a line none of whose pixels has the colour its letters are painted in (blended over
// that background) lies under something else and is not judged.
QStringList faintTexts(QWidget* window, const QImage& picture, const QList<Painted>& painted,
                       const QSet<const QWidget*>& told) {
  QStringList faults;
  QSet<const QWidget*> faint;
  for (const Painted& p : painted) {
    // Text of a control that is off may be dimmed to say so.
    if (told.contains(p.widget) || faint.contains(p.widget) || !p.widget->isEnabled()) continue;
    const QRect line = p.shown.toAlignedRect() & picture.rect();
    if (line.width() < 3 || line.height() < 3 || !seenAt(p.widget, window, line.center()))
      continue;
    QHash<QRgb, int> counts;
    eachPixel(picture, line, [&](QRgb pixel) { ++counts[pixel & 0xf0f0f0]; });
    const QRgb common =
        std::max_element(counts.cbegin(), counts.cend(), [](int a, int b) { return a < b; })
            .key();
    qreal red = 0, green = 0, blue = 0, count = 0;
    eachPixel(picture, line, [&](QRgb pixel) {
      if ((pixel & 0xf0f0f0) != common) return;
      red += qRed(pixel), green += qGreen(pixel), blue += qBlue(pixel), ++count;
    });
    const QColor behind(qRound(red / count), qRound(green / count), qRound(blue / count));
    const qreal alpha = p.colour.alphaF();
    const QRgb letters = qRgb(qRound(p.colour.red() * alpha + behind.red() * (1 - alpha)),
                              qRound(p.colour.green() * alpha + behind.green() * (1 - alpha)),
                              qRound(p.colour.blue() * alpha + behind.blue() * (1 - alpha)));
    bool present = false;
    qreal strongest = 1;
    const qreal background = luminance(behind.rgb());
    eachPixel(picture, line, [&](QRgb pixel) {
      present = present || near(pixel, letters);
      strongest = std::max(strongest, contrastOf(luminance(pixel), background));
    });
    if (!present || strongest >= kLeastContrast) continue;
    faint.insert(p.widget);
    faults << QStringLiteral("text is hard to read: ") + named(p.widget, plain(p.text)) +
                  QStringLiteral(" stands out %1:1 from what lies behind it")
                      .arg(strongest, 0, 'f', 1);
  }
  return faults;
}

// The texts kept to one line and cut with an ellipsis where they do not fit, by object name:
// the full player's title and its links, the up-next rows, the mini player and the lyrics page's
// header (the links of each of these are named like the full player's, but the mini player's).
const char* const kOneLineTexts[] = {"playerTitle",       "playerTrackLinks", "upNextRowTitle",
                                     "miniPlayerTitle",   "miniPlayerArtists",
                                     "lyricsTrackTitle"};

bool keepsToOneLine(const QWidget* widget) {
  const QString name = widget->objectName();
  return std::any_of(std::begin(kOneLineTexts), std::end(kOneLineTexts),
                     [&](const char* one) { return name == QLatin1String(one); });
}

// The whole text a one-line place is given, whatever of it shows: an eliding text's, a line of
// links', a label's (whose tooltip holds it where the label was given it shortened).
std::optional<QString> wholeTextOf(const QWidget* widget) {
  if (auto* elided = qobject_cast<const app::ElidedText*>(widget)) return elided->text();
  if (auto* links = qobject_cast<const app::InlineMetadataText*>(widget)) return links->plainText();
  if (auto* label = qobject_cast<const QLabel*>(widget)) {
    return plain(label->toolTip().isEmpty() ? label->text() : label->toolTip());
  }
  return std::nullopt;
}

QString withoutSpaces(QString text) {
  text.remove(QRegularExpression(QStringLiteral("\\s")));
  return text;
}

// Texts kept to one line that go on to a second, or show less than their whole text without
// ending in the ellipsis.
QStringList missingEllipses(const QList<QWidget*>& widgets, QWidget* window,
                            const QList<Painted>& painted, QSet<const QWidget*>& told) {
  QStringList faults;
  for (QWidget* widget : widgets) {
    if (told.contains(widget) || !keepsToOneLine(widget)) continue;
    QList<const Painted*> own;
    for (const Painted& p : painted) {
      if (p.widget == widget || widget->isAncestorOf(p.widget)) own << &p;
    }
    if (own.isEmpty() || !seenAt(widget, window, own.front()->shown.center())) continue;
    QString shown;
    bool oneLine = true;
    for (const Painted* p : own) {
      shown += p->text;
      oneLine = oneLine && std::abs(p->box.center().y() - own.front()->box.center().y()) <
                               own.front()->box.height() / 2;
    }
    QString why;
    const std::optional<QString> whole = wholeTextOf(widget);
    const QString bare = withoutSpaces(shown);
    if (!oneLine) {
      why = QStringLiteral("goes on to a second line");
    } else if (whole && bare != withoutSpaces(*whole) && !bare.endsWith(u'\u2026')) {
      why = QStringLiteral("shows \"%1\" of \"%2\" without an ellipsis").arg(shown, plain(*whole));
    }
    if (why.isEmpty()) continue;
    told.insert(widget);
    faults << QStringLiteral("text is cut without its ellipsis: ") + describe(widget, painted) +
                  u' ' + why;
  }
  return faults;
}

}  // namespace

QStringList textFitFaults(QWidget* window) {
  QList<QWidget*> widgets{window};
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (widget->isVisible() && !widget->isWindow() && !widget->size().isEmpty()) widgets << widget;
  }
  // A fade at its end paints its widget through a picture of it, which keeps none of its text
  // and leaves out the widget when only a part of the window is painted: at full opacity it
  // changes nothing, and the widgets are measured without it.
  QList<QGraphicsEffect*> faded;
  for (QWidget* widget : widgets) {
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (fade && fade->isEnabled() && fade->opacity() >= 0.999) faded << fade;
  }
  for (QGraphicsEffect* fade : faded) fade->setEnabled(false);
  const QList<Painted> painted = paintedTexts(widgets, window);
  QSet<const QWidget*> told;
  QStringList faults = labelFaults(widgets, window, painted, told);
  faults << cutTexts(window, painted, told);
  faults << cutLetters(window, painted, told);
  faults << missingEllipses(widgets, window, painted, told);
  faults << overlappingTexts(window, painted);
  faults << childrenOutside(widgets, window, painted);
  faults << unreachableControls(widgets, window, painted);
  // The picture in the window's own pixels, whatever the screen's scale.
  const QImage picture = window->grab()
                             .toImage()
                             .scaled(window->size())
                             .convertToFormat(QImage::Format_RGB32);
  faults << faintTexts(window, picture, painted, told);
  for (QGraphicsEffect* fade : faded) fade->setEnabled(true);
  return faults;
}

}  // namespace corvane::gallery
