#include "app/screens/settings/plugin_repository_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/plugins/utils/async_utils.h"
#include "app/navigation/navigator.h"
#include "app/screens/settings/repository_detail_screen.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/settings/store_kit.h"
#include "app/screens/settings/tile_grid.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/overscroll_refresh.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"

namespace corvane::app {

namespace st = settings_style;
using plugins::PluginRepositoryCubit;
using plugins::PluginRepositoryModel;
using plugins::PluginRepositoryState;

namespace {

constexpr int kPluginRepositoryViewMaxContentWidth = 900;

// The square before a repository's name: the repository glyph on a tint of `tone`.
class RepoIcon : public QWidget {
 public:
  RepoIcon(Glyph glyph, QColor tone, QWidget* parent) : QWidget(parent), glyph_(glyph), tone_(tone) {
    setFixedSize(RepoCard::iconBox, RepoCard::iconBox);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(tone_, 0.15));
    p.drawRoundedRect(QRectF(rect()), AppRadii::large, AppRadii::large);
    paintGlyph(p, glyph_, QRectF(11, 11, 22, 22), tone_);
  }

 private:
  Glyph glyph_;
  QColor tone_;
};

// The strip with a repository's address; a click copies it.
class UrlStrip : public Clickable {
 public:
  UrlStrip(QString url, QWidget* parent) : Clickable(parent), url_(std::move(url)) {
    setObjectName(QStringLiteral("repoUrl"));
    setFixedHeight(32);
    setCursor(Qt::PointingHandCursor);
    setToolTip(url_);
    setFont(st::fontOf(this, AppTextSizes::caption));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::text, isHovered() ? 0.08 : 0.04));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    paintFocusRing(p, 10);
    paintGlyph(p, Glyph::link, QRectF(10, (height() - 14) / 2.0, 14, 14),
               withAlpha(AppColors::text, 0.6));
    p.setFont(font());
    p.setPen(withAlpha(AppColors::text, 0.7));
    const QRect room(32, 0, width() - 42, height());
    p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(url_, Qt::ElideRight, room.width()));
  }

 private:
  QString url_;
};

// Runs one of the holder's actions to its end, keeping the holder alive meanwhile: the manager
// may close while a fetch is still on its way.
void run(std::shared_ptr<PluginRepositoryCubit> cubit,
         std::function<QCoro::Task<void>(PluginRepositoryCubit&)> action) {
  plugins::startDetached(
      [](std::shared_ptr<PluginRepositoryCubit> holder,
         std::function<QCoro::Task<void>(PluginRepositoryCubit&)> step) -> QCoro::Task<void> {
        auto running = step(*holder);
        co_await running;
      }(std::move(cubit), std::move(action)));
}

// The snackbar text for an error of the holder.
QString errorText(const l10n::AppLocalizations& t, const QString& message) {
  if (message.startsWith(QStringLiteral("Failed to load repositories"))) {
    return t.pluginRepositoryErrorLoad();
  }
  if (message.startsWith(QStringLiteral("Invalid repository"))) {
    return t.pluginRepositoryErrorInvalid();
  }
  if (message.startsWith(QStringLiteral("Failed to remove repository"))) {
    return t.pluginRepositoryErrorRemove();
  }
  return message;
}

// The pull's reload: the list stays shown while the holder fetches the repositories afresh.
QCoro::Task<void> reload(std::shared_ptr<PluginRepositoryCubit> holder) {
  auto loading = holder->loadRepositories();
  co_await loading;
}

}  // namespace

RepoCard::RepoCard(const PluginRepositoryModel& repository, std::function<void()> onOpen,
                   std::function<void()> onCopy, std::function<void()> onRemove, QWidget* parent)
    : Clickable(parent), url_(repository.url), reachable_(true) {
  const auto& t = textsOf(parent);
  setObjectName(QStringLiteral("repoCard"));
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [onOpen] {
    if (onOpen) onOpen();
  });
  const QString date = repository.generatedAt ? repositoryDateText(*repository.generatedAt)
                                              : t.pluginRepositoryUnknownUpdate();
  const QColor badgeTone = withAlpha(AppColors::text, 0.75);
  build(repository.name,
        repository.description.isEmpty() ? t.pluginRepositoryNoDescription()
                                          : repository.description,
        {new StoreBadge(Glyph::plugin, t.pluginRepositoryPluginsCount(qint64(repository.plugins.size())),
                        badgeTone, this),
         new StoreBadge(Glyph::calendar, date, badgeTone, this)},
        std::move(onCopy), std::move(onRemove));
}

RepoCard::RepoCard(const plugins::UnreachableRepository& repository, std::function<void()> onCopy,
                   std::function<void()> onRemove, QWidget* parent)
    : Clickable(parent), url_(repository.url), reachable_(false) {
  const auto& t = textsOf(parent);
  setObjectName(QStringLiteral("repoCardUnreachable"));
  // Nothing to open: only its address is known.
  setFocusPolicy(Qt::NoFocus);
  const QUrl address(repository.url);
  const QString host = address.host().isEmpty() ? repository.url : address.host();
  build(host, t.pluginRepositoryUnreachableHint(),
        {new StoreBadge(Glyph::warning, t.pluginRepositoryUnreachable(), AppColors::error, this)},
        std::move(onCopy), std::move(onRemove));
}

void RepoCard::build(const QString& name, const QString& description, QList<StoreBadge*> badges,
                     std::function<void()> onCopy, std::function<void()> onRemove) {
  badges_ = badges;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 12, 12);
  column->setSpacing(10);

  auto* top = new QHBoxLayout();
  top->setSpacing(AppSpacing::m);
  top->addWidget(new RepoIcon(reachable_ ? Glyph::storage : Glyph::wifiOff,
                              reachable_ ? AppColors::accent : AppColors::error, this),
                 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(AppSpacing::xxs);
  name_ = new ElidedText(name, AppTextSizes::body, QFont::Bold, AppColors::text, 1, this);
  name_->setObjectName(QStringLiteral("repoName"));
  description_ = new ElidedText(description, AppTextSizes::caption, QFont::Normal,
                                withAlpha(AppColors::text, 0.6), 2, this);
  description_->setObjectName(QStringLiteral("repoDescription"));
  texts->addWidget(name_);
  texts->addWidget(description_);
  top->addLayout(texts, 1);
  if (reachable_) {
    auto* arrow = new QWidget(this);
    arrow->setFixedSize(20, RepoCard::iconBox);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    top->addWidget(arrow, 0, Qt::AlignTop);
    arrow->setObjectName(QStringLiteral("repoArrow"));
  }
  column->addLayout(top);

  auto* strip = new UrlStrip(url_, this);
  connect(strip, &QAbstractButton::clicked, this, [onCopy] {
    if (onCopy) onCopy();
  });
  urlStrip_ = strip;
  column->addWidget(strip);

  auto* bottom = new QHBoxLayout();
  bottom->setSpacing(AppSpacing::s);
  for (StoreBadge* badge : badges_) bottom->addWidget(badge, 0, Qt::AlignVCenter);
  bottom->addStretch(1);
  auto* remove = new IconButton(Glyph::trash, textsOf(this).tooltipRemoveRepository(), std::move(onRemove), this, 34,
                                AppColors::error);
  remove->setObjectName(QStringLiteral("repoRemove"));
  remove_ = remove;
  bottom->addWidget(remove, 0, Qt::AlignVCenter);
  column->addLayout(bottom);
}

int RepoCard::heightForWidth(int width) const {
  return layout() ? layout()->totalHeightForWidth(width) : sizeHint().height();
}

void RepoCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QColor edge = reachable_ ? withAlpha(AppColors::text, isHovered() ? 0.16 : 0.08)
                                 : withAlpha(AppColors::error, 0.45);
  p.setPen(QPen(edge, 1));
  p.setBrush(withAlpha(AppColors::text, isHovered() && reachable_ ? 0.06 : 0.04));
  p.drawRoundedRect(box, AppRadii::pill, AppRadii::pill);
  if (reachable_) {
    // The forward arrow at the end of the first row.
    const QRectF arrow(width() - 12 - 20, 14 + (RepoCard::iconBox - 20) / 2.0, 20, 20);
    paintGlyph(p, Glyph::chevronRight, arrow, withAlpha(AppColors::text, 0.5));
  }
  paintFocusRing(p, 18);
}

AddRepositoryDialog::AddRepositoryDialog(const QString& draft,
                                         std::function<void(const QString&)> onDraft,
                                         std::function<void(const QString&)> onSubmit,
                                         QWidget* parent)
    : QWidget(parent) {
  const auto& t = textsOf(parent);
  setObjectName(QStringLiteral("addRepositoryDialog"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 22, 24, 22);
  column->setSpacing(10);
  auto* title = new ElidedText(t.pluginRepositoryAddTitle(), AppTextSizes::heading, QFont::Bold,
                               AppColors::text, 2, this);
  title->setObjectName(QStringLiteral("addTitle"));
  column->addWidget(title);
  auto* subtitle = new ElidedText(t.pluginRepositoryAddSubtitle(), AppTextSizes::small,
                                  QFont::Normal, withAlpha(AppColors::text, 0.65), 4, this);
  subtitle->setObjectName(QStringLiteral("addSubtitle"));
  column->addWidget(subtitle);
  column->addSpacing(6);
  field_ = new QLineEdit(draft, this);
  field_->setObjectName(QStringLiteral("repositoryUrlField"));
  field_->setPlaceholderText(QStringLiteral("https://..."));
  field_->setFixedHeight(46);
  field_->setFont(st::fontOf(this, AppTextSizes::body));
  field_->setStyleSheet(
      QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                     "border-radius: 12px; padding: 0 12px; }"
                     "QLineEdit:focus { border-color: %4; }")
          .arg(withAlpha(AppColors::text, 0.05).name(QColor::HexArgb),
               AppColors::text.name(), withAlpha(AppColors::text, 0.12).name(QColor::HexArgb),
               AppColors::accent.name()));
  connect(field_, &QLineEdit::textChanged, this, [onDraft](const QString& text) {
    if (onDraft) onDraft(text);
  });
  column->addWidget(field_);
  column->addSpacing(6);
  submit_ = new StoreButton(t.pluginRepositoryAddAction(), AppColors::accent, Glyph::plus,
                            [this, onSubmit] {
                              const QString text = field_->text();
                              // Closing first: the submit may show a snackbar over the window.
                              if (ModalRoute* route = ModalRoute::of(this)) route->pop();
                              if (onSubmit) onSubmit(text);
                            },
                            this);
  submit_->setObjectName(QStringLiteral("addSubmit"));
  column->addWidget(submit_);
}

QSize AddRepositoryDialog::sizeHint() const {
  const int width = 420;
  return {width, layout()->totalHeightForWidth(width)};
}

void AddRepositoryDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  field_->setFocus(Qt::PopupFocusReason);
}

void AddRepositoryDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(withAlpha(AppColors::text, 0.08), 1));
  p.setBrush(AppColors::surfaceContainerHighest);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
}

PluginRepositoryView::PluginRepositoryView(std::shared_ptr<PluginRepositoryCubit> cubit,
                                           plugins::PluginBloc& bloc, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)), bloc_(bloc) {
  setObjectName(QStringLiteral("pluginRepositoryView"));
  build();
  render(cubit_->state());
  subscription_ =
      cubit_->listen([self = QPointer<PluginRepositoryView>(this)](const PluginRepositoryState& s) {
        if (!self) return;
        if (const auto* error = std::get_if<plugins::PluginRepositoryError>(&s)) {
          self->showError(error->message);
        }
        self->render(s);
      });
  run(cubit_, [](PluginRepositoryCubit& c) { return c.loadRepositories(); });
}

PluginRepositoryView::~PluginRepositoryView() { subscription_.cancel(); }

void PluginRepositoryView::build() {
  const auto& t = textsOf(this);
  QVBoxLayout* column = centredColumn(this, kPluginRepositoryViewMaxContentWidth);
  QWidget* holder = column->parentWidget();
  column->setContentsMargins(AppSpacing::l, AppSpacing::m, AppSpacing::l, 0);
  column->setSpacing(14);
  auto* header = new QHBoxLayout();
  header->setSpacing(AppSpacing::l);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(AppSpacing::xxs);
  auto* title = new ElidedText(t.pluginRepositoryTitle(), AppTextSizes::large, QFont::DemiBold,
                               AppColors::text, 2, holder);
  title->setObjectName(QStringLiteral("storeTitle"));
  auto* subtitle = new ElidedText(t.pluginRepositorySubtitle(), AppTextSizes::caption,
                                  QFont::Normal, withAlpha(AppColors::text, 0.6), 3, holder);
  subtitle->setObjectName(QStringLiteral("storeSubtitle"));
  titles->addWidget(title);
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  add_ = new StoreButton(t.pluginRepositoryAddAction(), AppColors::accent, Glyph::plus,
                         [this] { openAddDialog(); }, holder);
  add_->setObjectName(QStringLiteral("addRepository"));
  add_->setFixedHeight(38);
  add_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  header->addWidget(add_, 0, Qt::AlignVCenter);
  column->addLayout(header);

  body_ = new QStackedWidget(holder);
  nothing_ = new QWidget(body_);
  loading_ = new QWidget(body_);
  {
    auto* box = new QVBoxLayout(loading_);
    box->addWidget(new ProgressSpinner(AppColors::accent, 32, 3, loading_), 0, Qt::AlignCenter);
  }
  empty_ = new SignBoardWidget(t.pluginRepositoryEmpty(), Glyph::storage, body_);
  empty_->setObjectName(QStringLiteral("repositoriesEmpty"));
  auto* scroll = pageScrollArea(body_);
  scroll->setObjectName(QStringLiteral("repositoryScroll"));
  // Inside the scroll area from the start: the tiles look up the texts through it.
  auto* content = new QWidget(scroll);
  auto* contentColumn = new QVBoxLayout(content);
  contentColumn->setContentsMargins(0, 0, 0, AppSpacing::l);
  grid_ = new TileGrid({gridThreshold, maxTileWidth, tileHeight, tileGap, columnGap}, content);
  grid_->setObjectName(QStringLiteral("repositoryGrid"));
  contentColumn->addWidget(grid_);
  contentColumn->addStretch(1);
  setPageContent(scroll, content);
  list_ = scroll;
  // Only the loaded list can be pulled; the empty, loading and error states cannot.
  pull_ = new OverscrollRefresh(scroll, [cubit = cubit_] { return reload(cubit); });
  pull_->setEnabled(false);
  body_->addWidget(nothing_);
  body_->addWidget(loading_);
  body_->addWidget(empty_);
  body_->addWidget(list_);
  column->addWidget(body_, 1);
}

void PluginRepositoryView::render(const PluginRepositoryState& state) {
  if (std::holds_alternative<plugins::PluginRepositoryLoading>(state)) {
    // A pulled list stays in view under its own indicator until the answer replaces it.
    if (pull_->isRefreshing() && body_->currentWidget() == list_) return;
    pull_->setEnabled(false);
    body_->setCurrentWidget(loading_);
    return;
  }
  pull_->setEnabled(false);
  const auto* loaded = std::get_if<plugins::PluginRepositoryLoaded>(&state);
  if (!loaded) {
    body_->setCurrentWidget(nothing_);
    return;
  }
  if (loaded->repositories.isEmpty() && loaded->unreachable.isEmpty()) {
    grid_->setTiles({});
    body_->setCurrentWidget(empty_);
    return;
  }
  QList<QWidget*> tiles;
  for (const PluginRepositoryModel& repository : loaded->repositories) {
    const QString url = repository.url;
    tiles << new RepoCard(
        repository, [this, repository] { open(repository); }, [this, url] { copy(url); },
        [this, url] { start(&PluginRepositoryCubit::removeRepository, url); }, grid_);
  }
  for (const plugins::UnreachableRepository& repository : loaded->unreachable) {
    const QString url = repository.url;
    tiles << new RepoCard(
        repository, [this, url] { copy(url); },
        [this, url] { start(&PluginRepositoryCubit::removeRepository, url); }, grid_);
  }
  grid_->setTiles(tiles);
  body_->setCurrentWidget(list_);
  pull_->setEnabled(true);
}

void PluginRepositoryView::showError(const QString& message) {
  SnackbarService::showMessage(errorText(textsOf(this), message));
}

void PluginRepositoryView::start(QCoro::Task<void> (PluginRepositoryCubit::*action)(QString),
                                 QString url) {
  run(cubit_, [action, url](PluginRepositoryCubit& c) { return (c.*action)(url); });
}

void PluginRepositoryView::openAddDialog() {
  QPointer<PluginRepositoryView> self(this);
  auto* dialog = new AddRepositoryDialog(
      draft_,
      [self](const QString& text) {
        if (self) self->draft_ = text;
      },
      [self](const QString& text) {
        if (!self) return;
        self->draft_.clear();
        const QString url = text.trimmed();
        if (url.isEmpty()) return;
        self->start(&PluginRepositoryCubit::addRepository, url);
      },
      this);
  ModalRoute::push(this, dialog);
}

void PluginRepositoryView::copy(const QString& url) {
  QGuiApplication::clipboard()->setText(url);
  SnackbarService::showMessage(textsOf(this).pluginRepositoryUrlCopied());
}

void PluginRepositoryView::open(const PluginRepositoryModel& repository) {
  Navigator* navigator = navigatorOf(this);
  if (!navigator) return;
  auto* page = new RepositoryDetailScreen(repository, bloc_, navigator);
  RouteMatch route;
  route.name = QStringLiteral("RepositoryDetailScreen");
  navigator->push(page, route);
}

QList<RepoCard*> PluginRepositoryView::cards() const {
  QList<RepoCard*> out;
  for (const auto& tile : grid_->tiles()) {
    if (auto* card = qobject_cast<RepoCard*>(tile.data())) out << card;
  }
  return out;
}

RepoCard* PluginRepositoryView::card(const QString& url) const {
  for (RepoCard* c : cards()) {
    if (c->url() == url) return c;
  }
  return nullptr;
}

QString PluginRepositoryView::shownBody() const {
  QWidget* shown = body_->currentWidget();
  if (shown == loading_) return QStringLiteral("loading");
  if (shown == empty_) return QStringLiteral("empty");
  if (shown == list_) return QStringLiteral("list");
  return QStringLiteral("none");
}

}  // namespace corvane::app
