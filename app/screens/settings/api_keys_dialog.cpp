#include "app/screens/settings/api_keys_dialog.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/screens/settings/plugin_detail_sheet.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/widgets/modal_route.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/db/dao/plugin_storage_dao.h"
#include "app/core/utils/settle.h"
#include "app/services/plugin/plugin_key_secrets.h"

#include <algorithm>

namespace corvane::app {

namespace st = settings_style;
using plugins::KeySecretsError;
using plugins::PluginKeySecrets;

ApiKeysDialogContent::ApiKeysDialogContent(bridge::Manifest manifest, db::PluginStorageDao storage,
                                           QWidget* parent)
    : QWidget(parent), manifest_(std::move(manifest)), storage_(std::move(storage)) {
  setObjectName(QStringLiteral("apiKeysDialog"));
  for (const auto& [id, requirement] : *manifest_.keysRequired()) keys_ << Key{id, requirement};
  column_ = new QVBoxLayout(this);
  // The drag handle at the top keeps its own band above the title.
  column_->setContentsMargins(AppSpacing::xl, AppSpacing::xl, AppSpacing::xl, AppSpacing::xl);
  column_->setSpacing(AppSpacing::m);
  loading_ = new QWidget(this);
  loading_->setFixedHeight(200);
  auto* centre = new QVBoxLayout(loading_);
  centre->addWidget(new ProgressSpinner(st::accent, 28, 3, loading_), 0, Qt::AlignCenter);
  column_->addWidget(loading_);
  auto loading = load(this);
  (void)loading;
}

QSize ApiKeysDialogContent::sizeHint() const { return {640, QWidget::sizeHint().height()}; }

QLineEdit* ApiKeysDialogContent::field(const QString& keyId) const {
  for (const Key& key : keys_) {
    if (key.id == keyId) return key.field;
  }
  return nullptr;
}

QString ApiKeysDialogContent::problem() const { return problem_ ? problem_->text() : QString(); }

QString ApiKeysDialogContent::unavailableReason(const QString& keyId) const {
  for (const Key& key : keys_) {
    if (key.id == keyId) return key.unavailable;
  }
  return {};
}

QCoro::Task<> ApiKeysDialogContent::load(QPointer<ApiKeysDialogContent> self) {
  QList<std::optional<QString>> values;
  QString failure;
  try {
    // One key after another, in the manifest's order.
    const QList<Key> keys = self->keys_;
    const QString pluginId = self->manifest_.id();
    db::PluginStorageDao storage = self->storage_;
    // A keyring that failed once is not asked again for the other secret keys.
    QString keyringFault;
    for (int i = 0; i < keys.size(); ++i) {
      const Key& key = keys[i];
      std::optional<QString> value;
      if (key.requirement.isSecret()) {
        if (keyringFault.isNull()) {
          auto reading = settle(PluginKeySecrets::read(pluginId, key.id));
          auto read = co_await reading;
          if (!self) co_return;
          if (const auto* secrets = read.errorAs<KeySecretsError>()) {
            const auto& t = textsOf(self);
            keyringFault = secrets->noKeyring()
                               ? t.pluginManagerApiKeysSecretNeedsKeyring()
                               : t.pluginManagerApiKeysReadFailed(secrets->message());
          } else if (read.failed()) {
            std::rethrow_exception(read.error);
          } else {
            value = *read.value;
          }
        }
        if (!keyringFault.isNull()) self->keys_[i].unavailable = keyringFault;
      } else {
        auto reading = storage.getEntry(pluginId, key.id);
        const auto entry = co_await reading;
        if (!self) co_return;
        if (entry) value = entry->value;
      }
      values << value;
    }
  } catch (const std::exception&) {
    failure = log::describeError(std::current_exception());
  }
  if (!self) co_return;
  if (!failure.isNull()) {
    self->showProblem(textsOf(self).pluginManagerApiKeysReadFailed(failure));
  } else {
    self->showInputs(values);
  }
}

void ApiKeysDialogContent::showProblem(const QString& text) {
  loading_->hide();
  problem_ = new QLabel(text, this);
  problem_->setObjectName(QStringLiteral("keysProblem"));
  problem_->setWordWrap(true);
  problem_->setFont(st::fontOf(this, st::rowSubtitlePx + 1, QFont::Medium));
  setTextColor(problem_, st::destructive);
  problem_->setMinimumHeight(120);
  problem_->setAlignment(Qt::AlignCenter);
  column_->addWidget(problem_);
  ready_ = true;
}

void ApiKeysDialogContent::showInputs(const QList<std::optional<QString>>& values) {
  const auto& t = textsOf(this);
  loading_->hide();
  auto* title = new QLabel(t.pluginManagerApiKeysTitle(), this);
  title->setFont(st::fontOf(this, st::sheetTitlePx, QFont::Bold));
  setTextColor(title, st::text);
  column_->addWidget(title);
  for (int i = 0; i < keys_.size(); ++i) {
    Key& key = keys_[i];
    auto* field = new QLineEdit(values.value(i).value_or(QString()));
    field->setObjectName(QStringLiteral("keyField-") + key.id);
    field->setPlaceholderText(key.requirement.defaultValue().value_or(key.id));
    key.field = field;
    auto* tile = new SettingTextFieldTile(keyLabel(key.id), field, key.requirement.isSecret(), this);
    if (key.requirement.isSecret()) {
      field->addAction(glyphIcon(Glyph::key, withAlpha(st::text, 0.6), 18),
                       QLineEdit::TrailingPosition);
    }
    field->setEnabled(key.unavailable.isEmpty());
    column_->addWidget(tile);
    const auto addNote = [&](const QString& text, const QColor& colour, const QString& name) {
      auto* note = new QLabel(text, this);
      note->setObjectName(name);
      note->setWordWrap(true);
      note->setFont(st::fontOf(this, st::smallPx));
      note->setContentsMargins(AppSpacing::l, 0, AppSpacing::l, 0);
      setTextColor(note, colour);
      column_->addWidget(note);
    };
    if (!key.requirement.description().isEmpty()) {
      addNote(key.requirement.description(), withAlpha(st::text, 0.5), QString());
    }
    if (!key.unavailable.isEmpty()) {
      addNote(key.unavailable, st::destructive, QStringLiteral("keyUnavailable-") + key.id);
    }
  }
  // Nothing to save when no key can be entered.
  if (std::ranges::all_of(keys_, [](const Key& key) { return !key.unavailable.isEmpty(); })) {
    ready_ = true;
    return;
  }
  save_ = new SheetButton(t.pluginManagerSave(), [this] { save(); }, this);
  save_->setObjectName(QStringLiteral("saveKeys"));
  column_->addSpacing(AppSpacing::s);
  column_->addWidget(save_);
  ready_ = true;
  for (const Key& key : keys_) {
    if (key.field->isEnabled()) {
      key.field->setFocus();
      break;
    }
  }
}

void ApiKeysDialogContent::save() {
  if (!ready_ || saving_ || !save_) return;
  saving_ = true;
  save_->setBusy(true);
  auto storing = store(this);
  (void)storing;
}

QCoro::Task<> ApiKeysDialogContent::store(QPointer<ApiKeysDialogContent> self) {
  QString failure;
  try {
    const QString pluginId = self->manifest_.id();
    db::PluginStorageDao storage = self->storage_;
    QList<std::pair<Key, QString>> entries;
    for (const Key& key : self->keys_) {
      if (key.unavailable.isEmpty()) entries.append({key, key.field->text().trimmed()});
    }
    for (const auto& [key, value] : entries) {
      if (key.requirement.isSecret()) {
        if (value.isEmpty()) {
          auto removing = PluginKeySecrets::remove(pluginId, key.id);
          co_await removing;
        } else {
          auto writing = PluginKeySecrets::write(pluginId, key.id, value);
          co_await writing;
        }
      } else if (value.isEmpty()) {
        auto removing = storage.deleteEntry(pluginId, key.id);
        co_await removing;
      } else {
        auto writing = storage.putEntry(pluginId, key.id, value);
        co_await writing;
      }
    }
  } catch (const KeySecretsError& e) {
    failure = e.noKeyring() && self ? textsOf(self).pluginManagerApiKeysNoKeyring() : e.message();
  } catch (const std::exception&) {
    failure = log::describeError(std::current_exception());
  }
  if (!self) co_return;
  const auto& t = textsOf(self);
  if (!failure.isNull()) {
    self->saving_ = false;
    self->save_->setBusy(false);
    SnackbarService::showMessage(t.pluginManagerApiKeysSaveFailed(failure));
    co_return;
  }
  const QString saved = t.pluginManagerApiKeysSaved();
  if (ModalRoute* route = ModalRoute::of(self)) route->pop();
  SnackbarService::showMessage(saved);
}

void ApiKeysDialogContent::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  const QRectF box = QRectF(rect());
  shape.addRoundedRect(box.adjusted(0, 0, 0, 28), 28, 28);
  p.setPen(QPen(st::faintBorder(), 1));
  p.setBrush(st::sheet);
  p.drawPath(shape);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(st::text, 0.25));
  p.drawRoundedRect(QRectF(width() / 2.0 - 20, 6, 40, 4), 2, 2);
}

void showApiKeysDialog(QWidget* context, const bridge::Manifest& manifest,
                       db::PluginStorageDao storage) {
  ModalRoute::Options options;
  options.barrierColor = Qt::transparent;
  options.placement = ModalRoute::Placement::bottom;
  options.sheet.draggable = true;
  options.entrance = ModalRoute::Entrance::fadeSlideUp;
  // Parented for its texts until the route takes it over: the stored values can be read before
  // the constructor returns.
  ModalRoute::push(context, new ApiKeysDialogContent(manifest, std::move(storage), context),
                   options);
}

}  // namespace corvane::app
