#include "app/screens/settings/repository_detail_screen.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/core/utils/settle.h"
#include "app/plugins/utils/async_utils.h"
#include "app/navigation/navigator.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/settings/store_kit.h"
#include "app/screens/settings/tile_grid.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/plugin_bootstrap_service.h"
#include "app/utils/http_fetch.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace st = settings_style;
using plugins::RemotePluginModel;

namespace {

constexpr const char* kRepositoryDetailScreenLog = "RepositoryDetailScreen";
constexpr int kRepositoryDetailScreenMaxContentWidth = 900;
constexpr int kThumb = 56;

// The entry's picture: the thumbnail through the image cache, the plug-in glyph on a tint
// while there is none, while it loads and when it fails.
class RemoteThumb : public QWidget {
 public:
  RemoteThumb(const std::optional<QString>& url, QWidget* parent) : QWidget(parent) {
    setFixedSize(kThumb, kThumb);
    if (url && !url->trimmed().isEmpty()) {
      image_ = new LoadImageCached(url, std::nullopt, ImageFit::cover, kThumb, kThumb, this);
      image_->setGeometry(rect());
      image_->hide();
      connect(image_, &LoadImageCached::shownChanged, this, [this] {
        image_->setVisible(!showsDefault());
        update();
      });
    }
  }
  bool showsDefault() const {
    if (!image_) return true;
    using Kind = LoadImageCached::Shown::Kind;
    const Kind kind = image_->shown().kind;
    return (kind != Kind::network && kind != Kind::localFile) || image_->image().isNull();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!showsDefault()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::accent, 0.15));
    p.drawRoundedRect(QRectF(rect()), AppRadii::large, AppRadii::large);
    paintGlyph(p, Glyph::plugin, QRectF(16, 16, 24, 24), AppColors::accent);
  }

 private:
  LoadImageCached* image_ = nullptr;
};

struct Downloaded {
  QString folder;
  QString path;
};

// Fetches the package into a folder made afresh for it, that only this user can enter: a shared
// temporary folder under a name the repository picks would let another local user plant or
// swap the package before the install. Plug-in code comes only over TLS (a loopback address
// aside), and a redirect may not lower that.
QCoro::Task<Downloaded> fetchPackage(RemotePluginModel entry) {
  const QUrl address(entry.downloadUrl, QUrl::StrictMode);
  requireSecureAddress(address);
  QNetworkRequest request(address);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  auto getting = httpSend(request, std::nullopt, RepositoryDetailScreen::downloadTimeout);
  const HttpAnswer answer = co_await getting;
  if (answer.status != 200) throw std::runtime_error("HTTP " + std::to_string(answer.status));
  QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("corvane-package-XXXXXX")));
  if (!folder.isValid()) {
    throw std::runtime_error("Cannot create a folder for the package: " +
                             folder.errorString().toStdString());
  }
  QSaveFile file(plugins::PluginBootstrapService::packagePath(folder.path(), entry));
  if (!file.open(QIODevice::WriteOnly) || file.write(answer.body) != answer.body.size() ||
      !file.commit()) {
    throw std::runtime_error("Cannot write " + file.fileName().toStdString() + ": " +
                             file.errorString().toStdString());
  }
  folder.setAutoRemove(false);
  co_return Downloaded{folder.path(), file.fileName()};
}

QString actionLabel(const l10n::AppLocalizations& t, RemoteAction::Kind kind) {
  switch (kind) {
    case RemoteAction::Kind::busy: return QString();
    case RemoteAction::Kind::retry: return t.pluginRepositoryActionRetry();
    case RemoteAction::Kind::update: return t.buttonUpdate();
    case RemoteAction::Kind::installed: return t.pluginRepositoryActionInstalled();
    case RemoteAction::Kind::install: return t.pluginRepositoryActionInstall();
    case RemoteAction::Kind::outdated: return t.pluginRepositoryActionOutdated();
  }
  return QString();
}

}  // namespace

qint64 parseVersionInt(const QString& version) {
  const QString text = version.trimmed();
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  if (text.isEmpty() || !digits.match(text).hasMatch()) return 0;
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  return ok ? value : 0;
}

RemoteAction remoteActionFor(const RemotePluginModel& entry,
                             const std::optional<QString>& installedVersion,
                             RemoteInstallPhase phase) {
  using Kind = RemoteAction::Kind;
  const bool isInstalled = installedVersion.has_value();
  const qint64 remote = parseVersionInt(entry.version);
  const qint64 local = isInstalled ? parseVersionInt(*installedVersion) : 0;
  const bool compatible =
      plugins::PluginBootstrapService::parseManifestVersion(entry.manifestVersion) == 1;
  const bool updateAvailable = isInstalled && compatible && remote > local;
  const bool installable = !isInstalled && compatible;
  if (phase == RemoteInstallPhase::downloading || phase == RemoteInstallPhase::installing) {
    return {Kind::busy, false};
  }
  if (phase == RemoteInstallPhase::failed) return {Kind::retry, true};
  if (compatible || isInstalled) {
    if (updateAvailable) return {Kind::update, true};
    if (isInstalled || phase == RemoteInstallPhase::installed) return {Kind::installed, false};
    if (installable) return {Kind::install, true};
  }
  return {Kind::outdated, false};
}

RemotePluginTile::RemotePluginTile(RemotePluginModel entry, std::function<void()> onAction,
                                   QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)) {
  const auto& t = textsOf(parent);
  setObjectName(QStringLiteral("remotePlugin-") + entry_.id);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(14);
  row->addWidget(new RemoteThumb(entry_.thumbnailUrl, this), 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(AppSpacing::xs);
  auto* nameRow = new QHBoxLayout();
  nameRow->setSpacing(6);
  name_ = new ElidedText(entry_.name, AppTextSizes::body, QFont::DemiBold, AppColors::text, 1,
                         this);
  name_->setObjectName(QStringLiteral("remoteName"));
  nameRow->addWidget(name_, 1);
  outdated_ = new OutdatedManifestSign(t.pluginRepositoryOutdatedManifest(), this);
  outdated_->hide();
  nameRow->addWidget(outdated_, 0, Qt::AlignVCenter);
  texts->addLayout(nameRow);
  auto* description = new ElidedText(
      entry_.description.isEmpty() ? t.pluginRepositoryNoDescription() : entry_.description,
      AppTextSizes::caption, QFont::Normal, withAlpha(AppColors::text, 0.6), 2, this);
  description->setObjectName(QStringLiteral("remoteDescription"));
  texts->addWidget(description);
  auto* chipRow = new QHBoxLayout();
  chipRow->setSpacing(6);
  const QColor chipTone = withAlpha(AppColors::text, 0.75);
  chips_ << new StoreBadge(std::nullopt, QStringLiteral("v") + entry_.version, chipTone, this)
         << new StoreBadge(std::nullopt,
                           entry_.publisherName.value_or(t.pluginRepositoryUnknownPublisher()),
                           chipTone, this);
  for (StoreBadge* chip : chips_) chipRow->addWidget(chip);
  chipRow->addStretch(1);
  texts->addLayout(chipRow);
  row->addLayout(texts, 1);

  button_ = new StoreButton(QString(), AppColors::accent, std::nullopt, std::move(onAction), this);
  button_->setObjectName(QStringLiteral("remoteAction"));
  button_->setFixedSize(105, 36);
  row->addWidget(button_, 0, Qt::AlignVCenter);
}

void RemotePluginTile::setState(const std::optional<bridge::Manifest>& installed,
                                RemoteInstallPhase phase,
                                const std::optional<QString>& lastFailure) {
  const auto& t = textsOf(this);
  const RemoteAction action = remoteActionFor(
      entry_, installed ? std::optional<QString>(installed->version()) : std::nullopt, phase);
  using Kind = RemoteAction::Kind;
  QColor tone = AppColors::accent;
  if (action.kind == Kind::retry) tone = AppColors::warning;
  button_->setLook(actionLabel(t, action.kind), tone, action.kind == Kind::busy, !action.enabled);
  button_->setToolTip(action.kind == Kind::retry
                          ? lastFailure.value_or(t.pluginRepositoryInstallFailed())
                          : QString());
  outdated_->setVisible(installed && installed->manifestVersion() != 1);
}

int RemotePluginTile::heightForWidth(int width) const {
  return layout()->totalHeightForWidth(width);
}

void RemotePluginTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(withAlpha(AppColors::text, 0.08), 1));
  p.setBrush(withAlpha(AppColors::text, 0.04));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AppRadii::pill, AppRadii::pill);
}

RepositoryDetailScreen::RepositoryDetailScreen(plugins::PluginRepositoryModel repository,
                                               plugins::PluginBloc& bloc, QWidget* parent)
    : QWidget(parent), repository_(std::move(repository)), bloc_(bloc) {
  setObjectName(QStringLiteral("repositoryDetailScreen"));
  const auto& t = textsOf(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bar_ = new SettingsTopBar(repository_.name, t.settingsBack(), [this] {
    if (Navigator* navigator = navigatorOf(this)) navigator->pop();
  });
  column->addWidget(bar_);

  auto* scroll = pageScrollArea(this);
  scroll->setObjectName(QStringLiteral("remotePluginScroll"));
  // Inside the scroll area from the start: the tiles look up the texts through it.
  auto* content = new QWidget(scroll);
  QVBoxLayout* inner = centredColumn(content, kRepositoryDetailScreenMaxContentWidth,
                                     {AppSpacing::l, AppSpacing::s, AppSpacing::l, AppSpacing::xl});
  QWidget* holder = inner->parentWidget();
  inner->setSpacing(AppSpacing::l);

  auto* summary = new QHBoxLayout();
  summary->setSpacing(AppSpacing::s);
  auto* count = new StoreBadge(Glyph::plugin,
                               t.pluginRepositoryAvailableCount(qint64(repository_.plugins.size())),
                               AppColors::text, holder);
  count->setObjectName(QStringLiteral("availableCount"));
  summary->addWidget(count);
  summary->addStretch(1);
  if (repository_.generatedAt) {
    auto* updated = new StoreBadge(
        Glyph::calendar, t.pluginRepositoryUpdatedOn(repositoryDateText(*repository_.generatedAt)),
        withAlpha(AppColors::text, 0.75), holder);
    updated->setObjectName(QStringLiteral("updatedOn"));
    summary->addWidget(updated);
  }
  inner->addLayout(summary);

  grid_ = new TileGrid({gridThreshold, maxTileWidth, tileHeight, 16, 12}, holder);
  grid_->setObjectName(QStringLiteral("remotePluginGrid"));
  QList<QWidget*> tiles;
  for (const RemotePluginModel& entry : repository_.plugins) {
    auto* tile = new RemotePluginTile(entry, [this, entry] { downloadAndInstall(entry); }, grid_);
    tiles_ << tile;
    tiles << tile;
  }
  grid_->setTiles(tiles);
  inner->addWidget(grid_);
  inner->addStretch(1);
  setPageContent(scroll, content);
  column->addWidget(scroll, 1);

  refresh();
  // Installs, updates and deletions made elsewhere change the buttons at once.
  subscription_ = bloc_.listen([self = QPointer<RepositoryDetailScreen>(this)](
                                   const plugins::PluginState&) {
    if (self) self->refresh();
  });
}

RepositoryDetailScreen::~RepositoryDetailScreen() { subscription_.cancel(); }

RemotePluginTile* RepositoryDetailScreen::tile(const QString& id) const {
  for (RemotePluginTile* t : tiles_) {
    if (t->entry().id == id) return t;
  }
  return nullptr;
}

std::optional<QString> RepositoryDetailScreen::lastFailure(const QString& id) const {
  const auto it = failures_.constFind(id);
  if (it == failures_.constEnd()) return std::nullopt;
  return *it;
}

std::optional<bridge::Manifest> RepositoryDetailScreen::installedManifest(const QString& id) const {
  for (const auto& info : bloc_.state().availablePlugins) {
    bridge::Manifest manifest = info->manifest();
    if (manifest.id() == id) return manifest;
  }
  return std::nullopt;
}

void RepositoryDetailScreen::refresh() {
  for (RemotePluginTile* t : tiles_) {
    const QString& id = t->entry().id;
    t->setState(installedManifest(id), phase(id), lastFailure(id));
  }
}

void RepositoryDetailScreen::downloadAndInstall(const RemotePluginModel& entry) {
  const RemoteInstallPhase now = phase(entry.id);
  if (now == RemoteInstallPhase::downloading || now == RemoteInstallPhase::installing) return;
  phases_.insert(entry.id, RemoteInstallPhase::downloading);
  waiting_.removeAll(entry.id);
  waiting_ << entry.id;
  failures_.remove(entry.id);
  refresh();
  plugins::startDetached(download(QPointer<RepositoryDetailScreen>(this), entry));
}

QCoro::Task<void> RepositoryDetailScreen::download(QPointer<RepositoryDetailScreen> self,
                                                   RemotePluginModel entry) {
  auto fetching = settle(fetchPackage(entry));
  auto fetched = co_await fetching;
  if (fetched.failed()) {
    log::warning(kRepositoryDetailScreenLog, QStringLiteral("Error downloading plugin ") +
                                                 entry.id + QStringLiteral(": ") +
                                                 fetched.errorText());
    if (!self) co_return;
    self->phases_.insert(entry.id, RemoteInstallPhase::failed);
    self->waiting_.removeAll(entry.id);
    self->failures_.insert(entry.id, fetched.errorText());
    self->refresh();
    SnackbarService::showMessage(textsOf(self).pluginRepositoryDownloadFailed(entry.name));
    co_return;
  }
  const Downloaded downloaded = *fetched.value;
  if (!self) {
    // Closed meanwhile: nothing is installed, and nothing of the download is left behind.
    QDir(downloaded.folder).removeRecursively();
    co_return;
  }
  self->phases_.insert(entry.id, RemoteInstallPhase::installing);
  self->refresh();
  const QString id = entry.id;
  self->bloc_.add(plugins::InstallPlugin{
      downloaded.path, true, [self, id, folder = downloaded.folder](const plugins::InstallReport& r) {
        QDir(folder).removeRecursively();
        if (self) self->onReport(id, r);
      }});
}

void RepositoryDetailScreen::onReport(const QString& id, const plugins::InstallReport& report) {
  if (!waiting_.contains(id)) return;
  waiting_.removeAll(id);
  if (report.succeeded && report.pluginId == id) {
    phases_.insert(id, RemoteInstallPhase::installed);
    failures_.remove(id);
  } else {
    phases_.insert(id, RemoteInstallPhase::failed);
    // A package that installed a plug-in of another id did not install this entry.
    failures_.insert(id, report.succeeded && report.pluginId
                             ? textsOf(this).pluginRepositoryWrongPlugin(*report.pluginId)
                             : report.message);
  }
  refresh();
}

}  // namespace corvane::app
