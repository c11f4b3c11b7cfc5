#include "app/screens/settings/setting_dropdown_tile.h"
#include "app/core/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/settings/settings_style.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace st = settings_style;

namespace {

// The accent pill at the end of a dropdown row: the chosen label and the up-and-down arrows.
class DropdownPill : public QWidget {
 public:
  DropdownPill(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
    setObjectName(QStringLiteral("dropdownPill"));
    setFixedSize(sizeHint());
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(st::fontOf(this, st::chipPx, QFont::Bold));
    return {metrics.horizontalAdvance(label_) + (label_.isEmpty() ? 0 : 8) + 44, 34};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withAlpha(st::accent, 0.5), 1));
    p.setBrush(withAlpha(st::accent, 0.15));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setFont(st::fontOf(this, st::chipPx, QFont::Bold));
    p.setPen(st::accent);
    p.drawText(QRect(14, 0, width() - 44, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
    paintGlyph(p, Glyph::unfold, QRectF(width() - 30, (height() - 16) / 2.0, 16, 16), st::accent);
  }

 private:
  QString label_;
};

}  // namespace

DropdownOption::DropdownOption(const QString& label, bool selected, std::function<void()> onTap,
                               QWidget* parent)
    : TappableWidget(std::move(onTap), parent), label_(label), selected_(selected) {
  setMinimumHeight(52);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DropdownOption::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(selected_ ? QPen(withAlpha(st::accent, 0.6), 1) : QPen(Qt::NoPen));
  p.setBrush(selected_ ? withAlpha(st::accent, 0.12) : st::faintFill());
  p.drawRoundedRect(box, 14, 14);
  paintHighlight(p, 14);
  p.setFont(st::fontOf(this, st::rowTitlePx - 1, selected_ ? QFont::Bold : QFont::Medium));
  p.setPen(selected_ ? st::text : withAlpha(st::text, 0.75));
  const QRect text(16, 0, width() - 16 - 48, height());
  p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
             p.fontMetrics().elidedText(label_, Qt::ElideRight, text.width()));
  const QRectF mark(width() - 16 - 22, (height() - 22) / 2.0, 22, 22);
  if (selected_) {
    p.setPen(Qt::NoPen);
    p.setBrush(st::accent);
    p.drawEllipse(mark);
    paintGlyph(p, Glyph::check, mark.adjusted(4, 4, -4, -4), st::text);
  } else {
    p.setPen(QPen(withAlpha(st::text, 0.3), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(mark.adjusted(1, 1, -1, -1));
  }
}

DropdownBottomSheet::DropdownBottomSheet(const QString& title, const QStringList& labels,
                                         int selected, std::function<void(int)> onChosen,
                                         QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("dropdownSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(AppSpacing::l, AppSpacing::s + AppSpacing::xxs, AppSpacing::l,
                             AppSpacing::l);
  column->setSpacing(AppSpacing::m);
  auto* handle = new QWidget(this);
  handle->setFixedSize(40, 4);
  handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                            .arg(withAlpha(st::text, 0.25).name(QColor::HexArgb)));
  column->addWidget(handle, 0, Qt::AlignHCenter);
  auto* heading = new QLabel(title, this);
  QFont font = st::fontOf(this, st::headerPx, QFont::Bold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  heading->setFont(font);
  heading->setStyleSheet(
      QStringLiteral("color: %1;").arg(withAlpha(st::text, 0.55).name(QColor::HexArgb)));
  column->addWidget(heading);

  QScrollArea* scroll = pageScrollArea(this);
  auto* list = new QWidget();
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(AppSpacing::xs);
  QPointer<DropdownBottomSheet> self(this);
  for (int i = 0; i < labels.size(); ++i) {
    auto* option = new DropdownOption(labels[i], i == selected, [self, i, onChosen] {
      if (onChosen) onChosen(i);
      if (self) {
        if (ModalRoute* route = ModalRoute::of(self)) route->pop();
      }
    }, list);
    option->setObjectName(QStringLiteral("dropdownOption%1").arg(i));
    options_ << option;
    rows->addWidget(option);
  }
  setPageContent(scroll, list);
  // As tall as its options; it scrolls when the window is shorter.
  scroll->setMinimumHeight(std::min<int>(labels.size() * 56, 360));
  column->addWidget(scroll, 1);
}

QSize DropdownBottomSheet::sizeHint() const {
  const QWidget* route = ModalRoute::of(this);
  const int width = route ? route->width() : 480;
  return {width, QWidget::sizeHint().height() + 24};
}

void DropdownBottomSheet::paintEvent(QPaintEvent*) {
  // The panel stands 12 px in from the window's sides and 24 px above its bottom edge.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF panel = QRectF(rect()).adjusted(12, 0, -12, -24);
  p.setPen(Qt::NoPen);
  for (int i = 3; i > 0; --i) {
    p.setBrush(withAlpha(AppColors::scrim, 18 * i / 255.0));
    p.drawRoundedRect(panel.adjusted(-i * 2, -i * 3, i * 2, 0), 24 + i * 2, 24 + i * 2);
  }
  p.setBrush(st::sheet);
  p.drawRoundedRect(panel, 24, 24);
}

SettingDropdownRow::SettingDropdownRow(Glyph icon, const QString& title, const QString& subtitle,
                                       QStringList labels, int selected,
                                       std::function<void(int)> onChosen, QWidget* parent)
    : SettingRow(new SettingIconBox(icon), title, subtitle,
                 new DropdownPill(selected >= 0 ? labels.value(selected) : QString(), nullptr),
                 [this] { open(); }, parent),
      title_(title),
      labels_(std::move(labels)),
      selected_(selected),
      onChosen_(std::move(onChosen)) {}

QString SettingDropdownRow::pillLabel() const {
  return selected_ >= 0 ? labels_.value(selected_) : QString();
}

void SettingDropdownRow::open() {
  auto* sheet = new DropdownBottomSheet(upperCased(this, title_), labels_, selected_, onChosen_);
  // Its margins sit inside the content; the sheet's own background is clear.
  sheet->setContentsMargins(AppSpacing::m, 0, AppSpacing::m, AppSpacing::xl);
  sheet_ = sheet;
  ModalRoute::Options options;
  options.placement = ModalRoute::Placement::bottom;
  options.sheet.draggable = true;
  options.entrance = ModalRoute::Entrance::fadeSlideUp;
  ModalRoute::push(this, sheet, options);
}

}  // namespace corvane::app
