#include "app/screens/widgets/corvane_dialog.h"
#include "app/core/theme/app_theme.h"

#include <QGraphicsDropShadowEffect>
#include <algorithm>
#include <cmath>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/core/theme/motion.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/rounded_image.h"

namespace corvane::app {

using namespace dialog_colors;

namespace {

// The accent-tinted square that holds the dialog's icon.
class IconBadge : public QWidget {
 public:
  IconBadge(QIcon icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) {
    setFixedSize(40, 40);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(accent, 0.12));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    icon_.paint(&p, QRect(10, 10, 20, 20));
  }

 private:
  QIcon icon_;
};

// The note box of a tile without artwork.
class NoteBox : public QWidget {
 public:
  explicit NoteBox(QWidget* parent) : QWidget(parent) { setFixedSize(44, 44); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(accent, 0.10));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    paintGlyph(p, Glyph::musicNote, QRectF(12, 12, 20, 20), withAlpha(accent, 0.70));
  }
};

QLabel* corvaneDialogTextLabel(const QString& text, const QFont& font, const QColor& color,
                               qreal lineHeight, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::RichText);
  // Line height through the rich-text engine; the text itself is escaped, its line breaks kept.
  label->setText(QStringLiteral("<p style=\"line-height:%1%\">%2</p>")
                     .arg(int(lineHeight * 100))
                     .arg(text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))));
  label->setFont(font);
  setTextColor(label, color);
  label->setAccessibleName(text);
  return label;
}

}  // namespace

int corvaneDialogMaxWidth(int windowWidth) {
  const int widest = windowWidth > 560 ? 480 : int(windowWidth * 0.9);
  return std::max(0, std::min(widest, windowWidth - 40));
}

// --- buttons ---

CorvaneDialogButton::CorvaneDialogButton(CorvaneDialogAction action, QWidget* parent)
    : Clickable(parent), action_(std::move(action)) {
  setAccessibleName(action_.label);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // Close first; the callback must not rely on the dialog (nor this button) being there.
    const auto onPressed = action_.onPressed;
    if (auto* route = ModalRoute::of(this)) route->pop();
    if (onPressed) onPressed();
  });
}

QFont CorvaneDialogButton::labelFont() const {
  return pixelFont(AppTextSizes::subtitle, action_.isPrimary ? QFont::Bold : QFont::DemiBold);
}

QColor CorvaneDialogButton::textColor() const {
  if (!action_.isPrimary) return withAlpha(secondary, 0.72);
  return action_.isDestructive ? destructive : accent;
}

QColor CorvaneDialogButton::fillColor() const {
  if (!action_.isPrimary) return Qt::transparent;
  return withAlpha(action_.isDestructive ? destructive : accent, 0.14);
}

QSize CorvaneDialogButton::sizeHint() const {
  const QFontMetrics metrics(labelFont());
  const int padX = action_.isPrimary ? 20 : 16;
  return {metrics.horizontalAdvance(action_.label) + 2 * padX, metrics.height() + 20};
}

void CorvaneDialogButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  QColor fill = fillColor();
  if (isHovered()) {
    fill = action_.isPrimary ? withAlpha(textColor(), 0.22) : withAlpha(secondary, 0.06);
  }
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), 12, 12);
  p.setPen(textColor());
  p.setFont(labelFont());
  p.drawText(rect(), Qt::AlignCenter, action_.label);
  paintFocusRing(p, 12);
}

// --- surface ---

CorvaneDialogSurface::CorvaneDialogSurface(QString title, QString message, QIcon icon,
                                           QWidget* body,
                                           std::optional<QList<CorvaneDialogAction>> actions,
                                           QWidget* parent)
    : QWidget(parent), body_(body) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(20, 20, 20, 12);
  header->setSpacing(14);
  header->addWidget(new IconBadge(std::move(icon), this), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  texts->addWidget(corvaneDialogTextLabel(title, pixelFont(AppTextSizes::large, QFont::Bold),
                                          dialog_colors::title, 1.3, this));
  texts->addWidget(corvaneDialogTextLabel(message, pixelFont(AppTextSizes::small, QFont::Normal),
                                          withAlpha(secondary, 0.62), 1.4, this));
  header->addLayout(texts, 1);
  column->addLayout(header);

  if (body_) {
    auto* bodyBox = new QVBoxLayout;
    bodyBox->setContentsMargins(20, 8, 20, 0);
    bodyBox->addWidget(body_);
    column->addLayout(bodyBox, 1);
  }
  if (actions && !actions->isEmpty()) {
    actionBar_ = new QWidget(this);
    auto* row = new QHBoxLayout(actionBar_);
    row->setContentsMargins(12, 4, 12, 14);
    row->setSpacing(8);
    row->addStretch(1);
    for (auto& action : *actions) row->addWidget(new CorvaneDialogButton(action, actionBar_));
    column->addWidget(actionBar_);
  } else {
    column->addSpacing(8);
  }

  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(withAlpha(AppColors::scrim, 0.4));
  shadow->setBlurRadius(32);
  shadow->setOffset(0, 8);
  setGraphicsEffect(shadow);
}

QList<CorvaneDialogButton*> CorvaneDialogSurface::buttons() const {
  return actionBar_ ? actionBar_->findChildren<CorvaneDialogButton*>() : QList<CorvaneDialogButton*>{};
}

int CorvaneDialogSurface::availableWidth() const {
  const QWidget* host = parentWidget();
  const int windowWidth = host ? host->width() : 800;
  return corvaneDialogMaxWidth(windowWidth);
}

QSize CorvaneDialogSurface::sizeHint() const {
  const int w = availableWidth();
  const int hostHeight = parentWidget() ? parentWidget()->height() : 600;
  const int h = layout()->hasHeightForWidth() ? layout()->heightForWidth(w)
                                              : layout()->sizeHint().height();
  return {w, std::min(h, hostHeight - 48)};
}

void CorvaneDialogSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(border, 1));
  p.setBrush(surface);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

// --- tile ---

CorvaneDialogTile::CorvaneDialogTile(QString title, QString subtitle, QString imageUrl,
                                     QWidget* trailing, std::function<void()> onTap,
                                     bool selected, QWidget* parent)
    : Clickable(parent),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      onTap_(std::move(onTap)),
      selected_(selected),
      selection_(selected ? 1.0 : 0.0),
      trailing_(trailing) {
  setAccessibleName(title_);
  if (!onTap_) {
    // A tile without a choice behind it is only shown: no pointer, no stop for Tab.
    unsetCursor();
    setFocusPolicy(Qt::NoFocus);
  }
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onTap_) onTap_();
  });
  if (imageUrl.isEmpty()) {
    noteBox_ = new NoteBox(this);
  } else {
    image_ = new RoundedImage(imageUrl, QSize(44, 44), 10, this);
  }
  if (trailing_) trailing_->setParent(this);
  animation_ = new QVariantAnimation(this);
  animation_->setDuration(150);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    selection_ = v.toReal();
    update();
  });
}

void CorvaneDialogTile::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  animation_->stop();
  animation_->setStartValue(selection_);
  animation_->setEndValue(selected ? 1.0 : 0.0);
  startAnimation(animation_);
}

QSize CorvaneDialogTile::sizeHint() const { return {320, 64}; }

bool CorvaneDialogTile::event(QEvent* event) {
  // The trailing part asks for another size when its content changes.
  if (event->type() == QEvent::LayoutRequest) placeChildren();
  return Clickable::event(event);
}

void CorvaneDialogTile::resizeEvent(QResizeEvent* event) {
  Clickable::resizeEvent(event);
  placeChildren();
}

void CorvaneDialogTile::placeChildren() {
  QWidget* lead = image_ ? static_cast<QWidget*>(image_) : noteBox_;
  lead->move(12, (height() - lead->height()) / 2);
  if (!trailing_) return;
  // The title keeps all the room it needs; the trailing part, whose badges may shorten, takes
  // what is left, up to what it asks for and down to the least it can show.
  const int room = width() - (12 + 44 + 12) - 8 - 12;
  // Rounded up, with a pixel to spare: eliding measures the text a little wider than its advance.
  const int title = int(std::ceil(QFontMetricsF(pixelFont(AppTextSizes::subtitle, QFont::DemiBold))
                                      .horizontalAdvance(title_))) +
                    1;
  const QSize wanted = trailing_->sizeHint();
  const int least = std::min(trailing_->minimumSizeHint().width(), wanted.width());
  const int width = std::clamp(room - title, least, wanted.width());
  trailing_->setGeometry(this->width() - 12 - width, (height() - wanted.height()) / 2, width,
                         wanted.height());
}

QRect CorvaneDialogTile::textRect() const {
  const int left = 12 + 44 + 12;
  const int right = trailing_ ? trailing_->geometry().left() - 8 : width() - 12;
  return QRect(left, 10, std::max(0, right - left), height() - 20);
}

QString CorvaneDialogTile::elidedTitle() const {
  return QFontMetrics(pixelFont(AppTextSizes::subtitle, QFont::DemiBold))
      .elidedText(title_, Qt::ElideRight, textRect().width());
}

QString CorvaneDialogTile::elidedSubtitle() const {
  return QFontMetrics(pixelFont(AppTextSizes::caption, QFont::Normal))
      .elidedText(subtitle_, Qt::ElideRight, textRect().width());
}

void CorvaneDialogTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  auto mix = [](const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
  };
  QColor fill = mix(withAlpha(tile, 0.60), withAlpha(accent, 0.08), selection_);
  const QColor edge = mix(withAlpha(border, 0.50), withAlpha(accent, 0.35), selection_);
  p.setPen(QPen(edge, 1));
  p.setBrush(fill);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.drawRoundedRect(box, 14, 14);
  if (isDown() && onTap_) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(accent, 0.08));
    p.drawRoundedRect(box, 14, 14);
  }
  const QRect texts = textRect();
  const QFont titleFont = pixelFont(AppTextSizes::subtitle, QFont::DemiBold);
  const QFont subtitleFont = pixelFont(AppTextSizes::caption, QFont::Normal);
  const int titleHeight = QFontMetrics(titleFont).height();
  const int subtitleHeight = QFontMetrics(subtitleFont).height();
  const int top = texts.top() + (texts.height() - titleHeight - 3 - subtitleHeight) / 2;
  p.setFont(titleFont);
  p.setPen(dialog_colors::title);
  p.drawText(QRect(texts.left(), top, texts.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
             elidedTitle());
  p.setFont(subtitleFont);
  p.setPen(withAlpha(secondary, 0.58));
  p.drawText(QRect(texts.left(), top + titleHeight + 3, texts.width(), subtitleHeight),
             Qt::AlignLeft | Qt::AlignVCenter, elidedSubtitle());
  paintFocusRing(p, 14);
}

// --- badge ---

CorvaneDialogBadge::CorvaneDialogBadge(QString label, QWidget* parent)
    : QWidget(parent), label_(std::move(label)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont CorvaneDialogBadge::font_() const { return pixelFont(AppTextSizes::tiny, QFont::Bold); }

QSize CorvaneDialogBadge::sizeHint() const {
  const QFontMetrics metrics(font_());
  return {metrics.horizontalAdvance(label_) + 16, metrics.height() + 6};
}

QSize CorvaneDialogBadge::minimumSizeHint() const {
  // Shortened, a badge keeps its first letter and the ellipsis.
  const QFontMetrics metrics(font_());
  const int shortest = metrics.horizontalAdvance(label_.left(1) + QChar(0x2026)) + 16;
  return {std::min(shortest, sizeHint().width()), sizeHint().height()};
}

void CorvaneDialogBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(accent, 0.14));
  const qreal r = height() / 2.0;
  p.drawRoundedRect(QRectF(rect()), r, r);
  p.setPen(accent);
  p.setFont(font_());
  const bool whole = width() >= sizeHint().width();
  p.drawText(rect(), Qt::AlignCenter,
             whole ? label_
                   : QFontMetrics(font_()).elidedText(label_, Qt::ElideRight, width() - 16));
}

// --- showing ---

ModalRoute* pushCorvaneDialog(QWidget* context, QString title, QString message, QIcon icon,
                              std::optional<QList<CorvaneDialogAction>> actions) {
  auto* surface = new CorvaneDialogSurface(std::move(title), std::move(message), std::move(icon),
                                           nullptr, std::move(actions));
  return ModalRoute::push(context, surface);
}

QCoro::Task<> showCorvaneDialog(QWidget* context, QString title, QString message, QIcon icon,
                                std::optional<QList<CorvaneDialogAction>> actions) {
  auto* route = pushCorvaneDialog(context, std::move(title), std::move(message), std::move(icon),
                                  std::move(actions));
  co_await route->untilPopped();
}

}  // namespace corvane::app
