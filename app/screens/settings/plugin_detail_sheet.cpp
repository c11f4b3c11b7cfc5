#include "app/screens/settings/plugin_detail_sheet.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "app/screens/settings/api_keys_dialog.h"
#include "app/screens/settings/plugin_card.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace st = settings_style;
using bridge::PluginType;
using plugins::PluginState;

namespace {

QLabel* text(const QString& value, int px, QFont::Weight weight, const QColor& color,
             QWidget* parent) {
  auto* label = new QLabel(value, parent);
  label->setFont(st::fontOf(parent, px, weight));
  setTextColor(label, color);
  return label;
}

QString kindLabel(const l10n::AppLocalizations& t, PluginType type) {
  switch (type) {
    case PluginType::contentResolver: return t.pluginManagerTypeContentResolver();
    case PluginType::chartProvider: return t.pluginManagerTypeChartProvider();
    case PluginType::lyricsProvider: return t.pluginManagerTypeLyricsProvider();
    case PluginType::searchSuggestionProvider: return t.pluginManagerTypeSearchSuggestionProvider();
    case PluginType::contentImporter: return t.pluginManagerTypeContentImporter();
  }
  return QString();
}

// The small handle at the top of a sheet.
class DragHandle : public QWidget {
 public:
  explicit DragHandle(QWidget* parent) : QWidget(parent) { setFixedHeight(20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(st::text, 0.25));
    p.drawRoundedRect(QRectF(width() / 2.0 - 20, 8, 40, 4), 2, 2);
  }
};

// A box of label-value rows with thin dividers between them.
class DetailBox : public QWidget {
 public:
  explicit DetailBox(QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(AppSpacing::l, AppSpacing::xs, AppSpacing::l, AppSpacing::xs);
    column_->setSpacing(0);
  }
  void addRow(const QString& name, const QString& label, const QString& value) {
    if (column_->count() > 0) {
      auto* divider = new QWidget(this);
      divider->setFixedHeight(1);
      divider->setStyleSheet(
          QStringLiteral("background: %1;").arg(st::faintBorder().name(QColor::HexArgb)));
      column_->addWidget(divider);
    }
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("detail-") + name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 10, 0, 10);
    line->addWidget(text(label, st::rowSubtitlePx, QFont::Normal, withAlpha(st::text, 0.55), row));
    line->addStretch(1);
    auto* shown = text(value, st::rowSubtitlePx, QFont::DemiBold, st::text, row);
    shown->setObjectName(QStringLiteral("value"));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    shown->setWordWrap(true);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(shown, 2);
    column_->addWidget(row);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(st::faintBorder(), 1));
    p.setBrush(st::faintFill());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  }

 private:
  QVBoxLayout* column_;
};

}  // namespace

QString formatManifestDate(const QString& value) {
  const QString trimmed = value.trimmed();
  auto format = [](const QDate& d) {
    return QString::number(d.year()) + u'-' + QStringLiteral("%1").arg(d.month(), 2, 10, QChar(u'0')) +
           u'-' + QStringLiteral("%1").arg(d.day(), 2, 10, QChar(u'0'));
  };
  const QDateTime moment = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
  if (moment.isValid() && trimmed.contains(u'T')) {
    return format(moment.timeSpec() == Qt::LocalTime ? moment.date() : moment.toUTC().date());
  }
  const QDate date = QDate::fromString(trimmed, Qt::ISODate);
  if (date.isValid()) return format(date);
  return value;
}

QString keyLabel(const QString& keyId) {
  QStringList words;
  for (const QString& word : QString(keyId).replace(u'_', u' ').split(u' ', Qt::SkipEmptyParts)) {
    words << word.left(1).toUpper() + word.mid(1);
  }
  return words.join(u' ');
}

SheetButton::SheetButton(QString label, std::function<void()> onTap, QWidget* parent)
    : Clickable(parent), label_(std::move(label)) {
  setMinimumHeight(48);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (onTap) connect(this, &QAbstractButton::clicked, this, std::move(onTap));
  ring_ = new ProgressSpinner(st::text, 20, 2.2, this);
  ring_->hide();
}

void SheetButton::setLabel(const QString& label) {
  label_ = label;
  setAccessibleName(label);
  update();
}

void SheetButton::setBusy(bool busy) {
  busy_ = busy;
  setEnabled(!busy);
  ring_->setVisible(busy);
  ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2);
  update();
}

void SheetButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2);
  p.setPen(Qt::NoPen);
  p.setBrush(isEnabled() || busy_ ? st::accent : withAlpha(st::accent, 0.4));
  p.drawRoundedRect(QRectF(rect()), 14, 14);
  if (!busy_) {
    // Cut to the room as the label's own font measures it, not the widget's.
    const QFont font = st::fontOf(this, st::rowTitlePx, QFont::Bold);
    const QRect room = rect().adjusted(12, 0, -12, 0);
    p.setFont(font);
    p.setPen(st::text);
    p.drawText(room, Qt::AlignCenter,
               QFontMetrics(font).elidedText(label_, Qt::ElideRight, room.width()));
  }
  paintFocusRing(p, 14);
}

PluginDetailSheet::PluginDetailSheet(plugins::PluginBloc& bloc,
                                     std::shared_ptr<bridge::PluginInfo> info,
                                     std::optional<db::PluginStorageDao> keyStore, QWidget* parent)
    : QWidget(parent), bloc_(bloc), info_(std::move(info)), keyStore_(std::move(keyStore)) {
  setObjectName(QStringLiteral("pluginDetailSheet"));
  const bridge::Manifest manifest = info_->manifest();
  id_ = manifest.id();
  name_ = manifest.name();
  type_ = info_->pluginType();
  hasKeys_ = !manifest.keysRequired()->isEmpty();
  const auto& t = textsOf(parent);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(AppSpacing::xl, 0, AppSpacing::xl, AppSpacing::xl);
  column->setSpacing(AppSpacing::l);
  column->addWidget(new DragHandle(this));

  auto* header = new QHBoxLayout();
  header->setSpacing(AppSpacing::l);
  picture_ = new PluginPicture(manifest, type_, 64, this);
  header->addWidget(picture_, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(6);
  auto* name = text(name_, st::sheetTitlePx, QFont::Bold, st::text, this);
  name->setObjectName(QStringLiteral("pluginName"));
  name->setWordWrap(true);
  titles->addWidget(name);
  auto* byline = new QHBoxLayout();
  byline->setSpacing(10);
  const QString publisher = manifest.publisher().name();
  if (!publisher.isEmpty()) {
    byline->addWidget(text(publisher, st::rowSubtitlePx, QFont::Normal,
                           withAlpha(st::text, 0.6), this));
  }
  status_ = text(QString(), st::smallPx, QFont::Bold, st::accent, this);
  status_->setObjectName(QStringLiteral("statusBadge"));
  byline->addWidget(status_);
  byline->addStretch(1);
  titles->addLayout(byline);
  header->addLayout(titles, 1);
  column->addLayout(header);

  if (!manifest.description().isEmpty()) {
    auto* description = text(manifest.description(), st::rowSubtitlePx + 1, QFont::Normal,
                             withAlpha(st::text, 0.75), this);
    description->setObjectName(QStringLiteral("description"));
    description->setWordWrap(true);
    column->addWidget(description);
  }

  auto* details = new DetailBox(this);
  details->addRow(QStringLiteral("version"), t.pluginManagerDetailVersion(), manifest.version());
  details->addRow(QStringLiteral("type"), t.pluginManagerDetailType(), kindLabel(t, type_));
  if (!publisher.isEmpty()) {
    details->addRow(QStringLiteral("publisher"), t.pluginManagerDetailPublisher(), publisher);
  }
  if (manifest.lastUpdated() && !manifest.lastUpdated()->isEmpty()) {
    details->addRow(QStringLiteral("lastUpdated"), t.pluginManagerDetailLastUpdated(),
                    formatManifestDate(*manifest.lastUpdated()));
  }
  if (manifest.createdAt() && !manifest.createdAt()->isEmpty()) {
    details->addRow(QStringLiteral("created"), t.pluginManagerDetailCreated(),
                    formatManifestDate(*manifest.createdAt()));
  }
  if (!manifest.homepage().isEmpty()) {
    details->addRow(QStringLiteral("homepage"), t.pluginManagerDetailHomepage(),
                    manifest.homepage());
  }
  column->addWidget(details);

  auto* actions = new QHBoxLayout();
  actions->setSpacing(AppSpacing::m);
  main_ = new SheetButton(QString(), [this] {
    if (busy_) return;
    if (loaded_) {
      bloc_.add(plugins::UnloadPlugin{id_, type_});
    } else {
      bloc_.add(plugins::LoadPlugin{id_, type_});
    }
  }, this);
  main_->setObjectName(QStringLiteral("mainAction"));
  actions->addWidget(main_, 1);
  if (hasKeys_ && keyStore_) {
    auto* keys = new IconButton(
        Glyph::key, t.pluginManagerApiKeysTitle(),
        [this, manifest] { showApiKeysDialog(this, manifest, *keyStore_); }, this, 48, st::text);
    keys->setObjectName(QStringLiteral("keysButton"));
    keys_ = keys;
    actions->addWidget(keys_);
  }
  auto* remove = new IconButton(Glyph::trash, t.pluginManagerDeleteConfirm(),
                                [this] { confirmDelete(); }, this, 48, st::destructive);
  remove->setObjectName(QStringLiteral("deleteButton"));
  delete_ = remove;
  actions->addWidget(delete_);
  column->addLayout(actions);

  render(bloc_.state());
  subscription_ = bloc_.listen([self = QPointer<PluginDetailSheet>(this)](const PluginState& s) {
    if (self) self->render(s);
  });
}

PluginDetailSheet::~PluginDetailSheet() { subscription_.cancel(); }

void PluginDetailSheet::render(const PluginState& state) {
  const auto& t = textsOf(this);
  loaded_ = state.isPluginLoaded(id_);
  busy_ = state.operationFor(id_).has_value();
  picture_->setLoaded(loaded_);
  status_->setText(loaded_ ? t.pluginManagerStatusActive() : t.pluginManagerStatusInactive());
  setTextColor(status_, loaded_ ? st::accent : withAlpha(st::text, 0.45));
  main_->setBusy(busy_);
  main_->setLabel(loaded_ ? t.pluginManagerUnloadPlugin() : t.pluginManagerEnablePlugin());
  delete_->setEnabled(!busy_);
  static_cast<IconButton*>(delete_)->setGlyph(
      Glyph::trash, busy_ ? withAlpha(st::destructive, 0.35) : st::destructive);
}

void PluginDetailSheet::confirmDelete() {
  if (busy_) return;
  const auto& t = textsOf(this);
  QPointer<PluginDetailSheet> self(this);
  QList<CorvaneDialogAction> actions = {
      {t.pluginManagerDeleteCancel(), {}, false, false},
      {t.pluginManagerDeleteConfirm(),
       [self] {
         if (!self) return;
         if (!self->hasKeys_) {
           self->sendDelete(true);
           return;
         }
         const auto& texts = textsOf(self);
         pushCorvaneDialog(self, texts.pluginManagerDeleteStorageTitle(),
                           texts.pluginManagerDeleteStorageMessage(self->name_),
                           glyphIcon(Glyph::storage, st::destructive),
                           QList<CorvaneDialogAction>{
                               {texts.pluginManagerDeleteStorageKeep(),
                                [self] {
                                  if (self) self->sendDelete(false);
                                },
                                false, false},
                               {texts.pluginManagerDeleteStorageRemove(),
                                [self] {
                                  if (self) self->sendDelete(true);
                                },
                                true, true}});
       },
       true, true}};
  pushCorvaneDialog(this, t.pluginManagerDeleteTitle(), t.pluginManagerDeleteMessage(name_),
                    glyphIcon(Glyph::trash, st::destructive), actions);
}

void PluginDetailSheet::sendDelete(bool removeData) {
  plugins::PluginBloc& bloc = bloc_;
  const plugins::DeletePlugin event{id_, type_, removeData};
  close();
  bloc.add(event);
}

void PluginDetailSheet::close() {
  if (ModalRoute* route = ModalRoute::of(this)) route->pop();
}

void PluginDetailSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  const QRectF box = QRectF(rect());
  const qreal r = 28;
  shape.moveTo(0, box.bottom());
  shape.lineTo(0, r);
  shape.quadTo(0, 0, r, 0);
  shape.lineTo(box.right() - r, 0);
  shape.quadTo(box.right(), 0, box.right(), r);
  shape.lineTo(box.right(), box.bottom());
  shape.closeSubpath();
  p.setPen(QPen(st::faintBorder(), 1));
  p.setBrush(st::sheet);
  p.drawPath(shape);
}

}  // namespace corvane::app
