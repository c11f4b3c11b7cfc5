#include "app/screens/settings/settings_top_bar.h"

#include <QHBoxLayout>

#include "app/screens/settings/settings_style.h"
#include "app/screens/widgets/elided_text.h"
#include "app/screens/widgets/icon_button.h"

namespace corvane::app {

namespace st = settings_style;

SettingsTopBar::SettingsTopBar(const QString& title, const QString& backTooltip,
                               std::function<void()> onBack, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("settingsTopBar"));
  setFixedHeight(56);
  back_ = new IconButton(Glyph::back, backTooltip, std::move(onBack), this, 40, st::text);
  back_->setObjectName(QStringLiteral("backButton"));
  // A title longer than the room between the buttons ends in an ellipsis.
  title_ = new ElidedText(title, st::pageTitlePx, QFont::Bold, st::text, 1, this);
  title_->setObjectName(QStringLiteral("pageTitle"));
  title_->setAlignment(Qt::AlignHCenter);
  actions_ = new QWidget(this);
  actionsRow_ = new QHBoxLayout(actions_);
  actionsRow_->setContentsMargins(0, 0, 0, 0);
  actionsRow_->setSpacing(AppSpacing::xs);
}

void SettingsTopBar::setActions(QList<QWidget*> actions) {
  while (QLayoutItem* item = actionsRow_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  for (QWidget* action : actions) {
    actionsRow_->addWidget(action);
    action->show();
  }
  actions_->adjustSize();
  resizeEvent(nullptr);
}

void SettingsTopBar::resizeEvent(QResizeEvent*) {
  back_->move(8, (height() - back_->height()) / 2);
  const QSize actions = actions_->sizeHint();
  actions_->setGeometry(width() - 8 - actions.width(), (height() - actions.height()) / 2,
                        actions.width(), actions.height());
  // The title stays centred on the bar, clear of the buttons on both sides.
  const int side = std::max(back_->width() + 16, actions.width() + 16);
  title_->setGeometry(side, 0, std::max(0, width() - 2 * side), height());
}

}  // namespace corvane::app
