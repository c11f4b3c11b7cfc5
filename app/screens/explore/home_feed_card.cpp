#include "app/screens/explore/home_feed_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include "app/blocs/notification/notification_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/l10n/localization_scope.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/explore/home_layout.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/utils/load_image.h"
#include "app/utils/launch_url.h"

namespace corvane::app {

namespace {

// The locale the item's texts are resolved for: the app's language, with its country.
QLocale feedLocale(const QWidget* place) {
  if (const auto* scope = l10n::LocalizationScope::of(place)) {
    const auto& locale = scope->effectiveLocale();
    return QLocale(locale.countryCode.isEmpty() ? locale.languageCode
                                                : locale.languageCode + u'_' + locale.countryCode);
  }
  return QLocale();
}

}  // namespace

FeedStyle FeedStyle::of(feed::FeedKind kind, const QWidget* place) {
  const auto& texts = textsOf(place);
  switch (kind) {
    case feed::FeedKind::app: return {Glyph::plugin, AppColors::accent, texts.feedKindApp()};
    case feed::FeedKind::form: return {Glyph::edit, AppColors::chartNewEntry, texts.feedKindForm()};
    case feed::FeedKind::notice: return {Glyph::warning, AppColors::feedNotice, texts.feedKindNotice()};
    case feed::FeedKind::announcement:
    default: return {Glyph::globe, AppColors::secondAccent, texts.feedKindAnnouncement()};
  }
}

FeedStyle FeedStyle::update(const QWidget* place) {
  return {Glyph::download, AppColors::secondAccent, textsOf(place).feedKindUpdate()};
}

FeedIcon::FeedIcon(FeedStyle style, int size, std::optional<QString> url, QWidget* parent)
    : QWidget(parent), style_(std::move(style)), size_(size) {
  setFixedSize(size, size);
  if (url && !url->isEmpty()) {
    loader_ = new LoadImageCached(*url, std::nullopt, ImageFit::cover, size * 3, size * 3, this);
    loader_->hide();
    connect(loader_, &LoadImageCached::shownChanged, this, qOverload<>(&QWidget::update));
  }
}

bool FeedIcon::showsImage() const {
  return loader_ && loader_->shown().kind == LoadImageCached::Shown::Kind::network &&
         !loader_->image().isNull();
}

void FeedIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  if (showsImage()) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 0.24 * size_, 0.24 * size_);
    p.setClipPath(clip);
    const QImage& image = loader_->image();
    p.drawImage(fittedImageRect(QSizeF(image.size()) / image.devicePixelRatio(), QRectF(rect()),
                                ImageFit::cover),
                image);
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(style_.color, 0.16));
  p.drawEllipse(QRectF(rect()));
  const qreal glyph = 0.55 * size_;
  paintGlyph(p, style_.icon, QRectF((size_ - glyph) / 2, (size_ - glyph) / 2, glyph, glyph),
             style_.color);
}

FeedActionButton::FeedActionButton(QString label, QColor color, bool externalLink,
                                   std::function<void()> onTap, QWidget* parent)
    : Clickable(parent), label_(std::move(label)), color_(std::move(color)), external_(externalLink) {
  setObjectName(QStringLiteral("feedAction"));
  setAccessibleName(label_);
  if (onTap) connect(this, &QAbstractButton::clicked, this, std::move(onTap));
  setFixedHeight(32);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize FeedActionButton::sizeHint() const {
  const QFontMetrics metrics(pixelFont(AppTextSizes::cardTitle, QFont::Bold));
  // A few pixels spare: the advance is rounded, the eliding measures exactly.
  return {std::min(220, metrics.horizontalAdvance(label_) + 4 + 14 + 6 + 28), 32};
}

void FeedActionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(color_, 0.16));
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  const QFont font = pixelFont(AppTextSizes::cardTitle, QFont::Bold);
  p.setFont(font);
  p.setPen(color_);
  const int textWidth = width() - 14 - 14 - 6 - 14;
  p.drawText(QRect(14, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(font).elidedText(label_, Qt::ElideRight, textWidth));
  paintGlyph(p, external_ ? Glyph::link : Glyph::chevronRight,
             QRectF(width() - 14 - 14, (height() - 14) / 2.0, 14, 14), color_);
  paintFocusRing(p, height() / 2.0);
}

HomeFeedCard::HomeFeedCard(NotificationCubit* inbox, QWidget* parent, Opener opener)
    : QWidget(parent), inbox_(inbox), opener_(std::move(opener)) {
  setObjectName(QStringLiteral("homeFeedCard"));
  if (!opener_) opener_ = [](const QString& url) { launch_Url(QUrl(url)); };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(AppSpacing::m, 0, AppSpacing::m, 0);
  if (inbox_) connect(inbox_, &StateHolderBase::stateChanged, this, &HomeFeedCard::follow);
  follow();
}

FeedActionButton* HomeFeedCard::actionButton() const {
  return findChild<FeedActionButton*>(QStringLiteral("feedAction"));
}

IconButton* HomeFeedCard::closeButton() const {
  return findChild<IconButton*>(QStringLiteral("feedClose"));
}

void HomeFeedCard::follow() {
  const std::optional<feed::FeedItem> next =
      inbox_ ? inbox_->state().homeCard : std::optional<feed::FeedItem>();
  // Only a different item rebuilds the card.
  if (next == shown_ && (body_ != nullptr) == next.has_value()) return;
  shown_ = next;
  build();
}

void HomeFeedCard::build() {
  delete body_;
  body_ = nullptr;
  if (!shown_) {
    layout()->setContentsMargins(AppSpacing::m, 0, AppSpacing::m, 0);
    setFixedHeight(0);
    update();
    return;
  }
  setMinimumHeight(0);
  setMaximumHeight(QWIDGETSIZE_MAX);
  layout()->setContentsMargins(AppSpacing::m, AppSpacing::m, AppSpacing::m, 0);
  const feed::FeedItem& item = *shown_;
  const QLocale locale = feedLocale(this);
  const FeedStyle style = FeedStyle::of(item.kind, this);
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("home-") + item.id);
  auto* row = new QHBoxLayout(body_);
  row->setContentsMargins(14, 12, 8, 12);
  row->setSpacing(AppSpacing::m);
  row->addWidget(new FeedIcon(style, 36, item.icon, body_), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(AppSpacing::xxs);
  auto* title = new QLabel(body_);
  title->setObjectName(QStringLiteral("feedTitle"));
  title->setTextFormat(Qt::PlainText);
  title->setFont(pixelFont(AppTextSizes::body, QFont::Bold));
  const QString titleText = item.title.resolve(locale);
  title->setText(titleText);
  title->setToolTip(titleText);
  title->setMinimumWidth(40);
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(title);
  if (item.body) {
    auto* body = new QLabel(body_);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setFont(pixelFont(AppTextSizes::cardTitle));
    body->setText(item.body->resolve(locale));
    body->setMaximumHeight(QFontMetrics(body->font()).lineSpacing() * 2 + 2);
    body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextColor(body, withAlpha(AppColors::lightText, 0.7));
    texts->addWidget(body);
  }
  row->addLayout(texts, 1);
  if (inbox_ && inbox_->actionUrl(item)) {
    QString label = item.actionLabel ? item.actionLabel->resolve(locale) : QString();
    if (label.trimmed().isEmpty()) label = textsOf(this).feedOpen();
    row->addWidget(new FeedActionButton(label, style.color, true, [this] { openAction(); }, body_),
                   0, Qt::AlignVCenter);
  }
  auto* close = new IconButton(
      Glyph::close, textsOf(this).feedDismiss(),
      [this] {
        if (inbox_ && shown_) plugins::startDetached(inbox_->closeHomeCard(*shown_));
      },
      body_, 32);
  close->setObjectName(QStringLiteral("feedClose"));
  row->addWidget(close, 0, Qt::AlignVCenter);
  layout()->addWidget(body_);
  body_->show();
  update();
}

void HomeFeedCard::openAction() {
  if (!inbox_ || !shown_) return;
  const feed::FeedItem item = *shown_;
  const auto url = inbox_->actionUrl(item);
  if (!url) return;
  opener_(*url);
  // The home card has done its work once its link was followed.
  if (inbox_->state().homeCard && inbox_->state().homeCard->id == item.id) {
    plugins::startDetached(inbox_->closeHomeCard(item));
  }
}

void HomeFeedCard::paintEvent(QPaintEvent*) {
  if (!body_ || !shown_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor color = FeedStyle::of(shown_->kind, this).color;
  const QRectF box = QRectF(body_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(box.topLeft(), box.topRight());
  fill.setColorAt(0, withAlpha(color, 0.14));
  fill.setColorAt(1, withAlpha(AppColors::lightText, 0.035));
  p.setBrush(fill);
  p.setPen(QPen(withAlpha(color, 0.22), 1));
  p.drawRoundedRect(box, 16, 16);
}

}  // namespace corvane::app
