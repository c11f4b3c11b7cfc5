#include "app/screens/library/import_media_from_platforms_view.h"
#include "app/core/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "app/screens/widgets/clickable.h"
#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/utils/user_files.h"
#include "app/plugins/blocs/import/content_import_cubit.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/utils/async_utils.h"
#include "app/navigation/navigator.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/file_pickers.h"
#include "app/services/m3u_processor.h"

namespace corvane::app {

namespace {

// Far more than the longest real playlist file (a hundred thousand entries); a file past it is
// refused unread, since it is read whole on the event loop.
constexpr qint64 kMaxM3UBytes = 32ll << 20;

// One action row: icon, title over an optional second line, forward chevron.
class ActionRow : public Clickable {
 public:
  ActionRow(Glyph icon, QString title, QString subtitle, std::function<void()> onTap,
            QWidget* parent)
      : Clickable(parent),
        icon_(icon),
        title_(std::move(title)),
        subtitle_(std::move(subtitle)),
        onTap_(std::move(onTap)) {
    setFixedHeight(subtitle_.isEmpty() ? 56 : 66);
    setAccessibleName(title_);
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (onTap_) onTap_();
    });
  }

 protected:
  void paintContent(QPainter& p) override {
    paintGlyph(p, icon_, QRectF(16, (height() - 24) / 2.0, 24, 24), AppColors::lightText);
    const int left = 56;
    const int w = width() - left - 48;
    p.setFont(pixelFont(AppTextSizes::body, QFont::DemiBold));
    p.setPen(AppColors::lightText);
    const int titleTop = subtitle_.isEmpty() ? 0 : 10;
    p.drawText(QRect(left, titleTop, w, subtitle_.isEmpty() ? height() : 24),
               Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(title_, Qt::ElideRight, w));
    if (!subtitle_.isEmpty()) {
      p.setFont(pixelFont(AppTextSizes::small));
      p.setPen(AppColors::mutedText);
      p.drawText(QRect(left, 34, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
                 QFontMetrics(p.font()).elidedText(subtitle_, Qt::ElideRight, w));
    }
    p.save();
    p.translate(width() - 28, height() / 2.0);
    p.rotate(180);
    paintGlyph(p, Glyph::back, QRectF(-9, -9, 18, 18), AppColors::mutedText);
    p.restore();
  }

 private:
  Glyph icon_;
  QString title_;
  QString subtitle_;
  std::function<void()> onTap_;
};

}  // namespace

ImportMediaFromPlatformsView::ImportMediaFromPlatformsView(ContentImportCubit& import,
                                                           Hooks hooks, QWidget* parent)
    : QWidget(parent), import_(&import), hooks_(std::move(hooks)) {
  if (!hooks_.pickM3UFile) {
    hooks_.pickM3UFile = [](QWidget* parent) -> std::optional<QString> {
      return file_pickers::openFile(QStringLiteral("M3U (*.m3u *.m3u8)"), parent);
    };
  }
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  const auto& texts = textsOf(this);
  // Back as the back keys go, from whatever is shown on top of the app.
  bar_ = new SettingsTopBar(texts.importSongsTitle(), texts.settingsBack(), [this] {
    if (Navigator* navigator = navigatorOf(this)) navigator->back();
  }, this);
  page->addWidget(bar_);
  auto* center = new QHBoxLayout;
  list_ = new QWidget(this);
  list_->setMaximumWidth(640);
  center->addWidget(list_, 1);
  page->addLayout(center, 1);
  rows_ = new QVBoxLayout(list_);
  rows_->setContentsMargins(AppSpacing::s, 0, AppSpacing::s, AppSpacing::l);
  rows_->setSpacing(0);
  rebuild();
}

void ImportMediaFromPlatformsView::setImporters(QList<ImporterEntry> importers) {
  // The plug-in state changes for many reasons (an operation starts, a message is shown): the
  // rows, and with them the keyboard's place, stay while the importers are the same.
  if (importers == importers_ && list_->layout()->count() > 0) return;
  importers_ = std::move(importers);
  rebuild();
}

QList<ImporterEntry> ImportMediaFromPlatformsView::importersOf(const plugins::PluginState& state) {
  QList<ImporterEntry> entries;
  for (const auto& info : state.loadedContentImporters()) {
    const auto& manifest = info->manifest();
    entries << ImporterEntry{manifest.id(), manifest.name(), manifest.description()};
  }
  return entries;
}

void ImportMediaFromPlatformsView::followPlugins(plugins::PluginBloc& bloc) {
  setImporters(importersOf(bloc.state()));
  QPointer<ImportMediaFromPlatformsView> self(this);
  plugins_ = bloc.listen([self](const plugins::PluginState& state) {
    if (self) self->setImporters(importersOf(state));
  });
}

void ImportMediaFromPlatformsView::rebuild() {
  while (auto* item = rows_->takeAt(0)) delete item;
  for (auto* child : list_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->hide();
    child->deleteLater();
  }
  const auto& texts = textsOf(this);
  noPlugins_ = importers_.isEmpty();
  if (noPlugins_) {
    auto* empty = new QLabel(texts.importNoPluginsLoaded(), list_);
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    empty->setMinimumHeight(120);
    setTextColor(empty, AppColors::mutedText);
    rows_->addWidget(empty);
  }
  for (const auto& importer : importers_) {
    rows_->addWidget(new ActionRow(Glyph::link, importer.name, importer.description,
                                   [this, importer] { openImporter(importer); }, list_));
  }
  auto* divider = new QWidget(list_);
  divider->setFixedHeight(1);
  divider->setStyleSheet(
      QStringLiteral("background: %1;").arg(cssColor(AppColors::onBackground, 0.12)));
  rows_->addWidget(divider);
  rows_->addWidget(new ActionRow(Glyph::file, texts.importCorvaneFiles(), QString(),
                                 [this] { importCorvaneFile(); }, list_));
  rows_->addWidget(new ActionRow(Glyph::playlist, texts.importM3UFiles(), QString(), [this] {
    plugins::startDetached(importM3UFile());
  }, list_));
  rows_->addStretch(1);
}

void ImportMediaFromPlatformsView::openImporter(const ImporterEntry& importer) {
  openImportProcess(importer.id);
}

void ImportMediaFromPlatformsView::openImportProcess(const QString& pluginId) {
  Navigator* navigator = navigatorOf(this);
  if (!navigator) return;
  // Replaces the location, so a back from the import returns to the library.
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("pluginId"), pluginId);
  navigator->go(QStringLiteral("/Library/ImportProcess?") + query.toString(QUrl::FullyEncoded));
}

void ImportMediaFromPlatformsView::importCorvaneFile() {
  const auto& texts = textsOf(this);
  QPointer<ImportMediaFromPlatformsView> self(this);
  pushCorvaneDialog(this, texts.importNoteTitle(), texts.importNoteMessage(),
                    glyphIcon(Glyph::info, dialog_colors::accent),
                    QList<CorvaneDialogAction>{
                        {texts.buttonCancel(), {}},
                        {texts.buttonOk(),
                         [self] {
                           if (self && self->hooks_.openBackupImport) {
                             self->hooks_.openBackupImport(self);
                           }
                         },
                         false, true},
                    });
}

QList<bridge::ImportTrackItem> ImportMediaFromPlatformsView::itemsFromParsedM3U(
    const QVariantMap& parsed) {
  QList<bridge::ImportTrackItem> items;
  for (const QVariant& value : parsed.value(QStringLiteral("mediaItems")).toList()) {
    if (value.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap map = value.toMap();
    const QString title = map.value(QStringLiteral("title")).toString();
    if (title.isEmpty()) continue;
    const QString artist = map.value(QStringLiteral("artist")).toString();
    auto text = [&](const char* key) -> std::optional<QString> {
      const QVariant v = map.value(QString::fromLatin1(key));
      if (!v.isValid() || v.isNull()) return std::nullopt;
      return v.toString();
    };
    const std::optional<quint64> duration = m3uDurationMs(map.value(QStringLiteral("duration")));
    items << bridge::ImportTrackItem(
        title, bridge::SharedList<QString>(artist.isEmpty() ? QStringList{} : QStringList{artist}),
        text("artURL"), text("album"), duration, false, text("streamingURL"), std::nullopt);
  }
  return items;
}

QCoro::Task<std::optional<QString>> ImportMediaFromPlatformsView::askPlaylistName() {
  const auto& texts = textsOf(this);
  auto* field = new QLineEdit;
  field->setPlaceholderText(texts.importM3UNameHint());
  field->setStyleSheet(
      QStringLiteral("QLineEdit { background: %1; color: %2; border: none; "
                     "border-radius: 10px; padding: 8px 10px; }")
          .arg(cssColor(AppColors::onBackground, 0.05), cssColor(AppColors::lightText)));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(field);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(texts.buttonCancel(), body);
  auto* ok = new QPushButton(texts.buttonOk(), body);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setEnabled(false);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  column->addLayout(buttons);
  auto* surface = new CorvaneDialogSurface(texts.importM3UNameDialogTitle(), QString(),
                                           glyphIcon(Glyph::edit, dialog_colors::accent), body);
  auto* route = ModalRoute::push(this, surface);
  auto result = std::make_shared<std::optional<QString>>();
  QObject::connect(field, &QLineEdit::textChanged, ok,
                   [ok](const QString& text) { ok->setEnabled(!text.trimmed().isEmpty()); });
  auto accept = [route, field, result] {
    const QString name = field->text().trimmed();
    if (name.isEmpty()) return;
    *result = name;
    route->pop();
  };
  QObject::connect(ok, &QPushButton::clicked, route, accept);
  QObject::connect(field, &QLineEdit::returnPressed, route, accept);
  QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->pop(); });
  QTimer::singleShot(0, field, [field] { field->setFocus(); });
  co_await route->untilPopped();
  co_return *result;
}

QCoro::Task<> ImportMediaFromPlatformsView::importM3UFile() {
  QPointer<ImportMediaFromPlatformsView> self(this);
  const auto& texts = textsOf(this);
  const QString processing = texts.snackbarProcessingFile();
  const QString invalid = texts.snackbarInvalidFileFormat();
  const QString noTracks = texts.importM3UNoTracks();
  const auto path = hooks_.pickM3UFile ? hooks_.pickM3UFile(this) : std::nullopt;
  if (!path || !self) co_return;
  SnackbarService::showMessage(processing);
  QVariantMap parsed;
  try {
    const auto bytes = readUserFile(*path, kMaxM3UBytes);
    if (!bytes) throw std::runtime_error(bytes.error().message.toStdString());
    parsed = parseM3UToJson(QString::fromUtf8(*bytes));
  } catch (...) {
    // An unreadable or malformed file: the user is told and nothing is imported.
    log::warning("ImportM3U", QStringLiteral("Failed to parse M3U: ") +
                                  log::describeError(std::current_exception()));
    if (self) SnackbarService::showMessage(invalid);
    co_return;
  }
  QString name = parsed.value(QStringLiteral("playlistName")).toString().trimmed();
  if (name.isEmpty()) {
    if (!self) co_return;
    auto asking = self->askPlaylistName();
    const auto chosen = co_await asking;
    if (!chosen || !self) co_return;
    name = *chosen;
  }
  const auto items = itemsFromParsedM3U(parsed);
  if (items.isEmpty()) {
    if (self) SnackbarService::showMessage(noTracks);
    co_return;
  }
  if (!self || !self->import_) co_return;
  const bridge::ImportCollectionSummary summary(name, bridge::ImportCollectionType::playlist,
                                                std::nullopt, std::nullopt, std::nullopt,
                                                quint32(items.size()));
  plugins::startDetached(self->import_->loadFromM3U(items, summary));
  self->openImportProcess(QString());
}

void ImportMediaFromPlatformsView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::background);
}

}  // namespace corvane::app
