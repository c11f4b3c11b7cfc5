#include "app/screens/utility/notification_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/blocs/notification/notification_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/l10n/localization_scope.h"
#include "app/blocs/state_providers.h"
#include "app/plugins/utils/async_utils.h"
#include "app/navigation/navigator.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/utility/check_update_view.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/overscroll_refresh.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/provided_page.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/utils/launch_url.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace st = settings_style;

namespace {

QColor tinted(QColor color, qreal alpha) {
  color.setAlphaF(alpha);
  return color;
}

QLocale notificationViewFeedLocale(const QWidget* place) {
  if (const auto* scope = l10n::LocalizationScope::of(place)) {
    const auto& locale = scope->effectiveLocale();
    return QLocale(locale.countryCode.isEmpty() ? locale.languageCode
                                                : locale.languageCode + u'_' + locale.countryCode);
  }
  return QLocale();
}

QLabel* cardLabel(const QString& text, int px, QColor color, QWidget* parent,
                  QFont::Weight weight = QFont::Normal) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setWordWrap(true);
  label->setFont(st::fontOf(parent, px, weight));
  // Ignored across, so that a long word never widens the card; its height still follows its
  // width, or the card gives its wrapped lines the height of fewer.
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  label->setSizePolicy(policy);
  setTextColor(label, QColor(color));
  return label;
}

// A small label on a tint of its colour.
class FeedTag : public QWidget {
 public:
  FeedTag(QString label, QColor color, QWidget* parent) : QWidget(parent), label_(std::move(label)), color_(color) {
    setFont(st::fontOf(parent, AppTextSizes::tiny, QFont::Bold));
    setFixedSize(sizeHint());
  }
  QSize sizeHint() const override {
    return {QFontMetrics(font()).horizontalAdvance(label_) + 14, 20};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tinted(color_, 0.15));
    p.drawRoundedRect(QRectF(rect()), AppRadii::small, AppRadii::small);
    p.setPen(color_);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, label_);
  }

 private:
  QString label_;
  QColor color_;
};

// The item's picture at 2 : 1; a pale box while it loads, nothing when it cannot be had.
class FeedImage : public QWidget {
 public:
  FeedImage(const QString& url, QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    loader_ = new LoadImageCached(url, std::nullopt, ImageFit::cover, 1000, 500, this);
    loader_->hide();
    connect(loader_, &LoadImageCached::shownChanged, this, [this] {
      // The app's placeholder is no picture of the item: the card closes up instead.
      const bool failed = loader_->shown().kind == LoadImageCached::Shown::Kind::placeholder &&
                          !loader_->image().isNull();
      setVisible(!failed);
      update();
    });
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width / 2; }
  QSize sizeHint() const override { return {400, 200}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), AppRadii::large, AppRadii::large);
    p.setClipPath(clip);
    const QImage& image = loader_->image();
    if (loader_->shown().kind != LoadImageCached::Shown::Kind::network || image.isNull()) {
      p.fillRect(rect(), tinted(AppColors::text, 0.05));
      return;
    }
    p.drawImage(fittedImageRect(QSizeF(image.size()) / image.devicePixelRatio(), QRectF(rect()),
                                ImageFit::cover),
                image);
  }

 private:
  LoadImageCached* loader_;
};

// A forced fetch of the feed; one already on its way is waited for instead of a second.
QCoro::Task<> refreshInbox(QPointer<NotificationCubit> inbox) {
  if (!inbox) co_return;
  auto refreshing = inbox->refresh(true);
  co_await refreshing;
}

}  // namespace

FeedCard::FeedCard(Values values, QWidget* parent) : QWidget(parent), values_(std::move(values)) {
  setObjectName(QStringLiteral("feedCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(AppSpacing::l, AppSpacing::m + AppSpacing::xxs, AppSpacing::m,
                             AppSpacing::l);
  column->setSpacing(AppSpacing::s);
  auto* head = new QHBoxLayout();
  head->setSpacing(AppSpacing::s);
  head->addWidget(new FeedIcon(values_.style, 26, values_.iconUrl, this));
  auto* kind = new QLabel(this);
  kind->setTextFormat(Qt::PlainText);
  QFont kindFont = st::fontOf(this, AppTextSizes::tiny, QFont::Bold);
  kindFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  kind->setFont(kindFont);
  kind->setText(upperCased(this, values_.style.label));
  kind->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  kind->setMinimumWidth(30);
  setTextColor(kind, QColor(values_.style.color));
  head->addWidget(kind, 1);
  const auto& t = textsOf(parent);
  if (values_.isNew) {
    auto* tag = new FeedTag(t.feedNew(), AppColors::accent, this);
    tag->setObjectName(QStringLiteral("feedNewTag"));
    head->addWidget(tag);
  }
  if (values_.draft) {
    auto* tag = new FeedTag(t.feedDraft(), AppColors::lightText, this);
    tag->setObjectName(QStringLiteral("feedDraftTag"));
    head->addWidget(tag);
  }
  if (values_.dismiss) {
    dismiss_ = new IconButton(Glyph::close, t.feedDismiss(), values_.dismiss, this, 32);
    dismiss_->setObjectName(QStringLiteral("feedDismiss"));
    head->addWidget(dismiss_);
  } else {
    head->addSpacing(AppSpacing::xxl);
  }
  column->addLayout(head);
  auto* title = cardLabel(values_.title, AppTextSizes::large, AppColors::lightText, this, QFont::Bold);
  title->setObjectName(QStringLiteral("feedTitle"));
  column->addWidget(title);
  if (values_.body) {
    column->addWidget(cardLabel(*values_.body, AppTextSizes::subtitle,
                                tinted(AppColors::lightText, 0.7), this));
  }
  if (values_.imageUrl && !values_.imageUrl->isEmpty()) {
    column->addWidget(new FeedImage(*values_.imageUrl, this));
  }
  if (values_.actionLabel && values_.action) {
    action_ = new FeedActionButton(*values_.actionLabel, values_.style.color, values_.externalLink,
                                   values_.action, this);
    column->addSpacing(AppSpacing::xs);
    column->addWidget(action_, 0, Qt::AlignLeft);
  }
}

FeedCard* FeedCard::item(QWidget* place, NotificationCubit& inbox, const feed::FeedItem& item,
                         bool isNew, std::function<void(const QString&)> opener, QWidget* parent) {
  const QLocale locale = notificationViewFeedLocale(place);
  Values values{FeedStyle::of(item.kind, place), item.title.resolve(locale)};
  if (item.body) values.body = item.body->resolve(locale);
  values.imageUrl = item.image;
  values.iconUrl = item.icon;
  if (inbox.actionUrl(item)) {
    QString label = item.actionLabel ? item.actionLabel->resolve(locale) : QString();
    if (label.trimmed().isEmpty()) label = textsOf(place).feedOpen();
    values.actionLabel = label;
    QPointer<NotificationCubit> holder(&inbox);
    values.action = [holder, item, opener] {
      if (!holder) return;
      const auto url = holder->actionUrl(item);
      if (!url) return;
      opener(*url);
      // A followed link has done the home card's work as well.
      if (holder->state().homeCard && holder->state().homeCard->id == item.id) {
        plugins::startDetached(holder->closeHomeCard(item));
      }
    };
  }
  QPointer<NotificationCubit> holder(&inbox);
  values.dismiss = [holder, item] {
    if (holder) plugins::startDetached(holder->dismiss(item));
  };
  values.isNew = isNew;
  values.urgent = item.urgent;
  values.draft = item.draft;
  auto* card = new FeedCard(std::move(values), parent);
  card->setProperty("itemId", item.id);
  return card;
}

void FeedCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (values_.urgent) {
    p.setBrush(tinted(values_.style.color, 0.08));
    p.setPen(QPen(tinted(values_.style.color, 0.35), 1));
  } else {
    p.setBrush(tinted(AppColors::lightText, 0.045));
    p.setPen(QPen(tinted(AppColors::lightText, 0.07), 1));
  }
  p.drawRoundedRect(box, 16, 16);
}

NotificationView::NotificationView(NotificationCubit& inbox, QWidget* parent, Opener opener)
    : QWidget(parent), inbox_(inbox), opener_(std::move(opener)) {
  setObjectName(QStringLiteral("notificationView"));
  if (!opener_) opener_ = [](const QString& url) { launch_Url(QUrl(url)); };
  const auto& t = textsOf(parent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bar_ = new SettingsTopBar(t.notificationsTitle(), t.settingsBack(), [this] {
    if (Navigator* navigator = navigatorOf(this)) navigator->pop();
  }, this);
  column->addWidget(bar_);
  // Beside pulling the list, the bar's refresh button fetches the feed anew.
  auto* actions = new QWidget(this);
  auto* actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(0, 0, AppSpacing::s, 0);
  actionRow->setSpacing(AppSpacing::xs);
  spinner_ = new ProgressSpinner(st::accent, 22, 2.5, actions);
  spinner_->setObjectName(QStringLiteral("feedRefreshing"));
  spinner_->hide();
  actionRow->addWidget(spinner_, 0, Qt::AlignVCenter);
  refresh_ = new IconButton(Glyph::refresh, t.exploreRefresh(), [this] { refreshFeed(); }, actions, 40);
  refresh_->setObjectName(QStringLiteral("feedRefresh"));
  actionRow->addWidget(refresh_);
  if (inbox_.canPreview()) {
    preview_ = new IconButton(Glyph::edit, t.feedPreview(),
                              [this] { inbox_.setPreview(!inbox_.state().preview); }, actions, 40);
    preview_->setObjectName(QStringLiteral("feedPreview"));
    actionRow->addWidget(preview_);
  }
  bar_->setActions({actions});

  scroll_ = pageScrollArea(this);
  scroll_->setObjectName(QStringLiteral("notificationList"));
  column->addWidget(scroll_, 1);
  // Made once, inside the list so that the cards find the catalogue; each state then updates
  // its rows in place, so the list keeps its scroll position and the cards it still shows.
  auto* content = new QWidget(scroll_);
  content->setObjectName(QStringLiteral("notificationContent"));
  rows_ = centredColumn(content, st::maxPageWidth);
  list_ = rows_->parentWidget();
  rows_->setContentsMargins(AppSpacing::l, AppSpacing::m, AppSpacing::l, AppSpacing::xl);
  rows_->setSpacing(AppSpacing::s + AppSpacing::xxs);
  setPageContent(scroll_, content);
  overlayVerticalScrollBar(scroll_);
  pull_ = new OverscrollRefresh(
      scroll_, [inbox = QPointer<NotificationCubit>(&inbox_)] { return refreshInbox(inbox); });

  const QList<QString> ids = inbox_.state().newIds;
  newOnOpen_ = QSet<QString>(ids.begin(), ids.end());
  changed_ = connect(&inbox_, &StateHolderBase::stateChanged, this, &NotificationView::build);
  build();
  plugins::startDetached(inbox_.markAllSeen());
}

NotificationView::~NotificationView() { disconnect(changed_); }

bool NotificationView::isRefreshing() const { return refreshing_ || pull_->isRefreshing(); }

QList<FeedCard*> NotificationView::cards() const {
  QList<FeedCard*> shown;
  for (const Row& row : shown_) shown << row.card;
  return shown;
}

QWidget* NotificationView::emptyState() const { return empty_; }

void NotificationView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::background);
}

QWidget* NotificationView::makeEmptyState() {
  const auto& t = textsOf(this);
  auto* empty = new QWidget(list_);
  empty->setObjectName(QStringLiteral("feedEmptyState"));
  auto* emptyColumn = new QVBoxLayout(empty);
  emptyColumn->setContentsMargins(AppSpacing::xl, 0, AppSpacing::xl, 0);
  emptyColumn->setSpacing(AppSpacing::s);
  emptyColumn->addStretch(1);
  auto* badge = new SettingIconBox(Glyph::bell, st::accent, empty);
  emptyColumn->addWidget(badge, 0, Qt::AlignHCenter);
  emptyColumn->addSpacing(AppSpacing::s);
  auto* title =
      cardLabel(t.feedEmpty(), AppTextSizes::heading, AppColors::lightText, empty, QFont::Bold);
  title->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(title);
  auto* subtitle = cardLabel(t.feedEmptySubtitle(), AppTextSizes::subtitle,
                             tinted(AppColors::lightText, 0.6), empty);
  subtitle->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(subtitle);
  emptyColumn->addStretch(1);
  return empty;
}

void NotificationView::build() {
  const NotificationState& state = inbox_.state();
  const auto& t = textsOf(this);
  if (preview_) {
    preview_->setGlyph(Glyph::edit, state.preview ? st::accent
                                                  : tinted(AppColors::lightText, 0.5));
  }
  // What each row shows; a card whose entry is unchanged is kept as it is.
  QList<Row> wanted;
  if (state.update) {
    Row row;
    row.id = NotificationCubit::updateId;
    row.update = state.update;
    row.isNew = newOnOpen_.contains(row.id);
    wanted << row;
  }
  for (const feed::FeedItem& item : state.items) {
    Row row;
    row.id = item.id;
    row.item = item;
    row.isNew = newOnOpen_.contains(item.id);
    wanted << row;
  }
  QList<Row> kept = std::move(shown_);
  shown_.clear();
  for (Row& row : wanted) {
    const auto same = std::find_if(kept.begin(), kept.end(), [&](const Row& old) {
      return old.card && old.id == row.id && old.item == row.item && old.update == row.update &&
             old.isNew == row.isNew;
    });
    if (same != kept.end()) {
      row.card = same->card;
      kept.erase(same);
    } else if (row.update) {
      FeedCard::Values update{FeedStyle::update(this), t.feedUpdateTitle(*row.update),
                              t.feedUpdateBody()};
      update.actionLabel = t.feedUpdateAction();
      update.externalLink = false;
      update.action = [self = QPointer<NotificationView>(this)] {
        if (self) self->openUpdateCheck();
      };
      update.isNew = row.isNew;
      row.card = new FeedCard(std::move(update), list_);
      row.card->setProperty("itemId", row.id);
    } else {
      row.card = FeedCard::item(this, inbox_, *row.item, row.isNew, opener_, list_);
    }
    shown_ << row;
  }
  // Later, as the dismiss button that asked for it may still be on the stack.
  for (const Row& gone : kept) {
    gone.card->hide();
    gone.card->deleteLater();
  }
  // Laid out again in the state's order; the widgets themselves stay.
  while (QLayoutItem* item = rows_->takeAt(0)) delete item;
  for (const Row& row : shown_) {
    rows_->addWidget(row.card);
    row.card->show();
  }
  if (shown_.isEmpty()) {
    if (!empty_) empty_ = makeEmptyState();
    rows_->addWidget(empty_, 1);
    empty_->show();
  } else {
    delete empty_;
    empty_ = nullptr;
    rows_->addStretch(1);
  }
}

void NotificationView::refreshFeed() {
  if (refreshing_) return;
  refreshing_ = true;
  spinner_->show();
  refresh_->hide();
  QPointer<NotificationView> self(this);
  QPointer<NotificationCubit> inbox(&inbox_);
  plugins::startDetached([](QPointer<NotificationView> self,
                            QPointer<NotificationCubit> inbox) -> QCoro::Task<> {
    try {
      auto refreshing = refreshInbox(inbox);
      co_await refreshing;
    } catch (...) {
      // The feed service logs its failures; the list stays as it was.
    }
    if (!self) co_return;
    self->refreshing_ = false;
    self->spinner_->hide();
    self->refresh_->show();
  }(self, inbox));
}

void NotificationView::openUpdateCheck() {
  Navigator* navigator = navigatorOf(this);
  if (!navigator) return;
  RouteMatch route;
  route.name = QStringLiteral("CheckUpdate");
  navigator->push(new CheckUpdateView(navigator), route);
}

QWidget* notificationPage() {
  return new ProvidedPage([](StateProviders& providers, QWidget* parent) -> QWidget* {
    return new NotificationView(providers.notificationCubit(), parent);
  });
}

}  // namespace corvane::app
