#include "app/screens/player/player_views_kit.h"

#include <QEvent>
#include <QLabel>

#include "app/core/theme/app_theme.h"

namespace corvane::app::player_views {

namespace {

// Shortens the text of a one-line label to its width whenever either changes.
class Elider : public QObject {
 public:
  explicit Elider(QLabel* label) : QObject(label), label_(label) { label->installEventFilter(this); }
  void setText(const QString& text) {
    full_ = text;
    label_->setToolTip(text);
    apply();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) apply();
    return false;
  }

 private:
  void apply() {
    const QString shown = label_->fontMetrics().elidedText(full_, Qt::ElideRight,
                                                           std::max(0, label_->width()));
    if (shown != label_->text()) label_->setText(shown);
  }
  QLabel* label_;
  QString full_;
};

}  // namespace

QLabel* viewLabel(const QString& name, int pixelSize, QFont::Weight weight, const QColor& color,
                  QWidget* parent, bool elide) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFont(pixelFont(pixelSize, weight));
  // A style sheet, not the palette: the pages' style sheets would override a palette.
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
  if (elide) {
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    new Elider(label);
  }
  return label;
}

void setElidedText(QLabel* label, const QString& text) {
  for (QObject* child : label->children()) {
    if (auto* elider = dynamic_cast<Elider*>(child)) {
      elider->setText(text);
      return;
    }
  }
  label->setText(text);
}

}  // namespace corvane::app::player_views
