#include "app/screens/widgets/field_clear_button.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QVariantAnimation>

#include "app/core/theme/motion.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace {
constexpr int kFadeMs = 150;
}

FieldClearButton::FieldClearButton(QLineEdit* field, Shows shows)
    : IconButton(Glyph::close, textsOf(field).tooltipClearText(), {}, field, side,
                 AppColors::mutedText),
      field_(field),
      shows_(shows) {
  setFocusPolicy(Qt::TabFocus);
  connect(this, &QAbstractButton::clicked, field, [field] {
    field->clear();
    field->setFocus();
  });
  // The field is at least as tall as the button, and its text keeps clear of it.
  field->setMinimumHeight(std::max(field->minimumHeight(), side));
  QMargins margins = field->textMargins();
  margins.setRight(margins.right() + side);
  field->setTextMargins(margins);
  auto* effect = new QGraphicsOpacityEffect(this);
  setGraphicsEffect(effect);
  auto* fade = new QVariantAnimation(this);
  fade->setObjectName(QStringLiteral("clearFade"));
  fade->setDuration(kFadeMs);
  connect(fade, &QVariantAnimation::valueChanged, effect,
          [effect](const QVariant& v) { effect->setOpacity(v.toReal()); });
  connect(fade, &QVariantAnimation::finished, this, [this, fade] {
    if (fade->endValue().toReal() == 0) hide();
  });
  connect(field, &QLineEdit::textChanged, this, [this] { follow(true); });
  field->installEventFilter(this);
  follow(false);
  place();
}

bool FieldClearButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::Resize) place();
  return IconButton::eventFilter(watched, event);
}

void FieldClearButton::place() {
  // At the field's end, inside its padding, centred on its height.
  const int right = field_->width() - side - std::max(0, (field_->height() - side) / 2);
  move(std::max(0, right), (field_->height() - side) / 2);
}

void FieldClearButton::follow(bool animated) {
  const QString text = field_->text();
  const bool shown = shows_ == Shows::whileText ? !text.isEmpty() : !text.trimmed().isEmpty();
  auto* effect = static_cast<QGraphicsOpacityEffect*>(graphicsEffect());
  auto* fade = findChild<QVariantAnimation*>(QStringLiteral("clearFade"));
  const qreal target = shown ? 1.0 : 0.0;
  if (!animated) {
    fade->stop();
    fade->setEndValue(target);
    effect->setOpacity(target);
    setVisible(shown);
    return;
  }
  if (fade->endValue().toReal() == target) return;
  fade->stop();
  fade->setStartValue(effect->opacity());
  fade->setEndValue(target);
  if (shown) show();
  startAnimation(fade);
}

}  // namespace corvane::app
