#include "app/screens/settings/settings_page.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/blocs/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/navigation/navigator.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/widgets/corvane_switch.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace st = settings_style;

SettingsPage::SettingsPage(const QString& objectName, QWidget* parent, int minHorizontal,
                           int vertical)
    : QWidget(parent), minHorizontal_(minHorizontal), vertical_(vertical) {
  setObjectName(objectName);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bar_ = new SettingsTopBar(QString(), textsOf(parent).settingsBack(), [this] {
    if (Navigator* navigator = navigatorOf(this)) navigator->pop();
  }, this);
  column->addWidget(bar_);
  scroll_ = pageScrollArea(this);
  scroll_->setObjectName(QStringLiteral("settingsPageList"));
  content_ = new QWidget();
  content_->setObjectName(QStringLiteral("settingsPageContent"));
  contentColumn_ = new QVBoxLayout(content_);
  contentColumn_->setSpacing(0);
  setPageContent(scroll_, content_);
  overlayVerticalScrollBar(scroll_);
  column->addWidget(scroll_, 1);
  updatePadding();
}

void SettingsPage::turnBackOffSoon(SettingsCubit& settings, void (SettingsCubit::*set)(bool)) {
  QTimer::singleShot(500, &settings, [&settings, set] { (settings.*set)(false); });
}

void SettingsPage::rebuild() {
  bar_->title()->setText(title());
  // The new column goes in before the old one leaves, so the list keeps its height and the
  // scroll position its place. The old column is deleted later: a row of it may be the one
  // whose tap led here.
  const int scrolled = scroll_->verticalScrollBar()->value();
  auto* next = new QWidget(content_);
  next->setObjectName(QStringLiteral("settingsPageBody"));
  auto* rows = new QVBoxLayout(next);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  // A row built again takes over its switch where the old row drew it, so a value that changed
  // (the page turned a choice back) slides there instead of jumping.
  QHash<QString, qreal> switchesShown;
  if (body_) {
    for (const SettingToggleTile* tile : body_->findChildren<SettingToggleTile*>()) {
      if (!tile->objectName().isEmpty())
        switchesShown.insert(tile->objectName(), tile->toggle()->position());
    }
  }
  buildBody(rows);
  for (SettingToggleTile* tile : next->findChildren<SettingToggleTile*>()) {
    const auto shown = switchesShown.constFind(tile->objectName());
    if (shown != switchesShown.cend()) tile->toggle()->slideFrom(*shown);
  }
  rows->addStretch(1);
  if (body_) {
    contentColumn_->removeWidget(body_);
    body_->hide();
    body_->setObjectName(QString());
    body_->deleteLater();
  }
  body_ = next;
  contentColumn_->addWidget(body_);
  body_->show();
  QTimer::singleShot(0, scroll_, [bar = scroll_->verticalScrollBar(), scrolled] {
    bar->setValue(scrolled);
  });
}

void SettingsPage::chooseFolder(const QString& caption,
                                std::function<void(std::optional<QString>)> done) {
  if (folderDialog_) {
    folderDialog_->raise();
    return;
  }
  auto* dialog = new QFileDialog(window(), caption);
  dialog->setObjectName(QStringLiteral("folderDialog"));
  // A window of its own takes nothing of the app's look; where Qt draws it, it is dark too.
  AppTheme().applyPaletteAndFont(dialog);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  folderDialog_ = dialog;
  QPointer<SettingsPage> self(this);
  connect(dialog, &QFileDialog::finished, this, [self, dialog, done = std::move(done)](int result) {
    if (!self) return;
    const QStringList chosen = dialog->selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty()) {
      done(std::nullopt);
      return;
    }
    done(chosen.first());
  });
  dialog->open();
}

void SettingsPage::updatePadding() {
  contentColumn_->setContentsMargins(settingsPagePadding(this, minHorizontal_, vertical_));
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
  updatePadding();
  QWidget::resizeEvent(event);
}

void SettingsPage::changeEvent(QEvent* event) {
  // Rebuilt after the event has reached every widget, not while the old rows still get it.
  if (event->type() == QEvent::LanguageChange && !rebuildPending_) {
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
      rebuildPending_ = false;
      bar_->backButton()->setToolTip(textsOf(this).settingsBack());
      rebuild();
    });
  }
  QWidget::changeEvent(event);
}

QWidget* addSettingSection(QVBoxLayout* column, const QString& header, const QList<QWidget*>& rows,
                           int spaceAfter) {
  QWidget* host = column->parentWidget();
  column->addWidget(new SettingSectionHeader(header, host));
  QList<QWidget*> children;
  for (QWidget* row : rows) {
    if (!children.isEmpty()) children << new SettingDivider(host);
    children << row;
  }
  auto* card = new SettingCard(children, host);
  column->addWidget(card);
  column->addSpacing(spaceAfter);
  return card;
}

QWidget* settingsNoticeRow(Glyph icon, const QString& text, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(AppSpacing::l, AppSpacing::l, AppSpacing::l, AppSpacing::l);
  line->setSpacing(14);
  line->addWidget(new SettingIconBox(icon, std::nullopt, row), 0, Qt::AlignTop);
  auto* words = new SettingInfoText(text, row);
  words->setContentsMargins(0, 0, 0, 0);
  line->addWidget(words, 1);
  return row;
}

}  // namespace corvane::app
