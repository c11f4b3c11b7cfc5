#include "app/screens/browse/song_info_screen.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>

#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/plugins/utils/async_utils.h"
#include "app/navigation/navigator.h"
#include "app/screens/browse/browse_header.h"
#include "app/screens/browse/browse_kit.h"
#include "app/screens/browse/track_metadata_links.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/corvane_music_player.h"
#include "app/services/song_metadata_refresh_service.h"

namespace corvane::app {

using namespace browse_kit;

namespace {

// The row of the back button, which floats over the page's top.
constexpr int kBackRow = 56;
// Room under the actions for the player that floats over the page's bottom; a single column
// keeps more, its last button being full width.
constexpr int kEndWide = 80;
constexpr int kEndNarrow = 100;

// The page's lines wrap only where it says so.
QLabel* plainLabel(QFont f, QColor color, QWidget* parent) {
  QLabel* label = textLabel(std::move(f), color, parent);
  label->setWordWrap(false);
  return label;
}

// A rounded, faintly tinted card of rows.
// Keeps a value of one line ended with an ellipsis where it is wider than its row.
class OneLineElision : public QObject {
 public:
  OneLineElision(QLabel* label, QString value)
      : QObject(label), label_(label), value_(std::move(value)) {
    label->setText(value_);
    label->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      label_->setText(
          label_->fontMetrics().elidedText(value_, Qt::ElideRight, label_->contentsRect().width()));
    }
    return false;
  }

 private:
  QLabel* label_;
  QString value_;
};

class GlassCard : public QWidget {
 public:
  explicit GlassCard(QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(AppSpacing::m, AppSpacing::s, AppSpacing::m, AppSpacing::s);
    column_->setSpacing(0);
  }
  void add(QWidget* row) { column_->addWidget(row); }
  void addDivider() {
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setObjectName(QStringLiteral("detailDivider"));
    auto* box = new QHBoxLayout;
    box->setContentsMargins(64, 0, 0, 0);
    box->addWidget(line);
    column_->addLayout(box);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, withAlpha(AppColors::text, 0.08));
    line->setPalette(palette);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(AppColors::text, 0.08), 1));
    p.setBrush(withAlpha(AppColors::text, 0.04));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
  }

 private:
  QVBoxLayout* column_;
};

// The accent-tinted square with the row's glyph.
class GlyphBox : public QWidget {
 public:
  GlyphBox(Glyph glyph, QWidget* parent) : QWidget(parent), glyph_(glyph) { setFixedSize(42, 42); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::accent, 0.12));
    p.drawRoundedRect(QRectF(rect()), AppRadii::large, AppRadii::large);
    paintGlyph(p, glyph_, QRectF(11, 11, 20, 20), AppColors::accent);
  }

 private:
  Glyph glyph_;
};

}  // namespace

SongInfoActionButton::SongInfoActionButton(Glyph glyph, QString label, bool fullWidth, bool accent,
                                           QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), fullWidth_(fullWidth), accent_(accent) {
  setText(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
  spinner_ = new ProgressSpinner(accent_ ? AppColors::accent : AppColors::text, 18, 2, this);
  spinner_->hide();
}

void SongInfoActionButton::setLoading(bool loading) {
  loading_ = loading;
  spinner_->setVisible(loading);
  update();
}

QSize SongInfoActionButton::sizeHint() const {
  const QFontMetrics metrics(pixelFont(AppTextSizes::body, QFont::Bold));
  const int pad = fullWidth_ ? 18 : 16;
  return {20 + 10 + metrics.horizontalAdvance(text()) + 40,
          std::max(20, metrics.height()) + 2 * pad};
}

void SongInfoActionButton::resizeEvent(QResizeEvent*) {
  const QFontMetrics metrics(pixelFont(AppTextSizes::body, QFont::Bold));
  const int content = 20 + 10 + metrics.horizontalAdvance(text());
  spinner_->move((width() - content) / 2 + 1, (height() - 18) / 2);
}

void SongInfoActionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor tone = accent_ ? AppColors::accent : AppColors::text;
  p.setPen(QPen(withAlpha(tone, accent_ ? 0.45 : 0.14), 1));
  p.setBrush(withAlpha(tone, (accent_ ? 0.14 : 0.06) + (hovered_ && !loading_ ? 0.06 : 0)));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  const QFont f = pixelFont(AppTextSizes::body, accent_ ? QFont::Bold : QFont::DemiBold);
  const QFontMetrics metrics(f);
  const int room = width() - 40 - 30;
  const QString label = metrics.elidedText(text(), Qt::ElideRight, room);
  const int content = 20 + 10 + metrics.horizontalAdvance(label);
  const int left = (width() - content) / 2;
  if (!loading_) paintGlyph(p, glyph_, QRectF(left, (height() - 20) / 2.0, 20, 20), tone);
  p.setFont(f);
  p.setPen(accent_ ? AppColors::accent : withAlpha(AppColors::text, 0.9));
  p.drawText(QRect(left + 30, 0, width() - left - 30, height()), Qt::AlignLeft | Qt::AlignVCenter,
             label);
}

void SongInfoActionButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void SongInfoActionButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

SongInfoScreen::SongInfoScreen(BrowseServices services, bridge::Track track, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), song_(std::move(track)) {
  setObjectName(QStringLiteral("songInfoScreen"));
  backdrop_ = new PageBackdrop(0.75, 0.90, 0.5, this);
  scroll_ = pageScrollArea(this);
  back_ = new PremiumCircularButton(Glyph::back, textsOf(this).settingsBack(), this);
  back_->setObjectName(QStringLiteral("backButton"));
  connect(back_, &QAbstractButton::clicked, this, [this] {
    if (Navigator* navigator = navigatorOf(this)) navigator->back();
  });
  build();
}

QWidget* SongInfoScreen::page(const RouteMatch& route) {
  const auto track = extraAs<bridge::Track>(route.extra);
  if (!track) return placeholderPage(route);
  return browsePage(route, [track = *track](BrowseServices services, QWidget* parent) {
    return new SongInfoScreen(std::move(services), track, parent);
  });
}

QString SongInfoScreen::sourceName(const QString& trackId) {
  const QStringList parts = trackId.split(QStringLiteral("::"));
  return parts.size() < 2 ? QStringLiteral("Unknown") : parts.first();
}

void SongInfoScreen::build() {
  // The whole page follows `song_`: a refreshed track builds it anew.
  const auto& texts = textsOf(this);
  if (content_) content_->deleteLater();
  headings_.clear();
  content_ = new BrowseHeader(QSize(300, 300), 24, BrowseHeader::Lines::atTop);
  content_->setObjectName(QStringLiteral("songInfoContent"));

  const auto& art = song_.thumbnail();
  const QString artwork = firstAddress({art.urlHigh(), art.url()});
  backdrop_->setImage(artwork, art.urlLow() ? art.urlLow() : std::optional<QString>(art.url()));
  content_->artwork()->setUrl(artwork.isEmpty() ? std::nullopt
                                                : std::optional<QString>(artwork));
  // The details run on under the title and links, beside the artwork when wide.
  details_ = content_->column();
  detailBox_ = details_->parentWidget();
  title_ = content_->addLine(pixelFont(AppTextSizes::title, QFont::Bold), AppColors::lightText);
  title_->setObjectName(QStringLiteral("songTitle"));
  title_->setText(song_.title());
  details_->addSpacing(AppSpacing::m);
  links_ = trackMetadataLinks(services_, song_, true,
                              {pixelFont(AppTextSizes::large, QFont::DemiBold),
                               withAlpha(AppColors::text, 0.8), 2, Qt::AlignLeft},
                              detailBox_);
  links_->setObjectName(QStringLiteral("songLinks"));
  content_->addAligned(links_);
  details_->addSpacing(AppSpacing::xl);

  auto heading = [&](const QString& text) {
    auto* label = plainLabel(pixelFont(AppTextSizes::caption, QFont::Bold),
                            withAlpha(AppColors::text, 0.55), detailBox_);
    QFont f = label->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    label->setFont(f);
    label->setText(upperCased(this, text));
    headings_ << label;
    details_->addWidget(label);
    details_->addSpacing(AppSpacing::l);
  };
  const QString source = sourceName(song_.id());

  heading(texts.songInfoSectionDetails());
  auto* card = new GlassCard(detailBox_);
  card->add(detailRow(Glyph::musicNote, texts.songInfoLabelTitle(), song_.title(), nullptr, false,
                      2, [this] { search(song_.title()); }, texts.songInfoSearchTitle(), card));
  card->addDivider();
  const InlineMetadataText::Look valueLook{pixelFont(AppTextSizes::body, QFont::DemiBold),
                                           withAlpha(AppColors::text, 0.92), 2, Qt::AlignLeft};
  const auto& artists = song_.artists().get();
  std::function<void()> artistSearch;
  if (!artists.isEmpty()) {
    artistSearch = [this, name = artists.first().name()] { search(name); };
  }
  card->add(detailRow(Glyph::globe, texts.songInfoLabelArtist(), QString(),
                      artistListLinks(services_, artists, valueLook, card), false, 2, artistSearch,
                      texts.songInfoSearchArtist(), card));
  if (song_.album()) {
    const bridge::AlbumSummary album = *song_.album();
    card->addDivider();
    card->add(detailRow(Glyph::playlist, texts.songInfoLabelAlbum(), album.title(),
                        albumLinkText(services_, album, valueLook, card), false, 2,
                        [this, title = album.title()] { search(title); },
                        texts.songInfoSearchAlbum(), card));
  }
  card->addDivider();
  card->add(detailRow(Glyph::replay, texts.songInfoLabelDuration(),
                      formatDuration(song_.durationMs()), nullptr, false, 1, {}, {}, card));
  card->addDivider();
  card->add(detailRow(Glyph::plugin, texts.songInfoLabelSource(), source, nullptr, false, 1, {}, {},
                      card));
  details_->addWidget(card);
  details_->addSpacing(28);

  heading(texts.songInfoSectionTechnical());
  auto* technical = new GlassCard(detailBox_);
  technical->add(detailRow(Glyph::key, texts.songInfoLabelMediaId(), song_.id(), nullptr, true, 1,
                           {}, {}, technical));
  technical->addDivider();
  technical->add(detailRow(Glyph::plugin, texts.songInfoLabelPluginId(), source, nullptr, true, 1,
                           {}, {}, technical));
  details_->addWidget(technical);
  details_->addSpacing(28);

  heading(texts.songInfoSectionActions());
  refresh_ = new SongInfoActionButton(Glyph::refresh, texts.songInfoUpdateMetadata(), true, false,
                                      detailBox_);
  refresh_->setLoading(refreshing_);
  connect(refresh_, &QAbstractButton::clicked, this, [this] { refreshMetadata(); });
  details_->addWidget(refresh_);
  details_->addSpacing(AppSpacing::l);
  auto* pair = new QHBoxLayout;
  pair->setSpacing(AppSpacing::l);
  auto* copyIdButton =
      new SongInfoActionButton(Glyph::file, texts.songInfoCopyId(), false, true, detailBox_);
  connect(copyIdButton, &QAbstractButton::clicked, this, [this] { copyId(); });
  auto* copyLinkButton =
      new SongInfoActionButton(Glyph::link, texts.songInfoCopyLink(), false, true, detailBox_);
  connect(copyLinkButton, &QAbstractButton::clicked, this, [this] { copyLink(); });
  pair->addWidget(copyIdButton, 1);
  pair->addWidget(copyLinkButton, 1);
  details_->addLayout(pair);
  if (song_.url() && !song_.url()->isEmpty()) {
    details_->addSpacing(AppSpacing::l);
    auto* open =
        new SongInfoActionButton(Glyph::globe, texts.songInfoOpenBrowser(), true, true, detailBox_);
    connect(open, &QAbstractButton::clicked, this, [this] { openInBrowser(); });
    details_->addWidget(open);
  }
  details_->addStretch(1);
  setPageContent(scroll_, content_);
  relayout();
}

QWidget* SongInfoScreen::detailRow(Glyph glyph, const QString& label, const QString& value,
                                   QWidget* control, bool mono, int lines,
                                   std::function<void()> action, const QString& tooltip,
                                   QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("detailRow"));
  row->setProperty("label", label);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 10, 0, 10);
  line->setSpacing(14);
  line->addWidget(new GlyphBox(glyph, row), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(AppSpacing::xxs);
  auto* name = plainLabel(pixelFont(AppTextSizes::caption), withAlpha(AppColors::text, 0.55), row);
  name->setText(label);
  texts->addWidget(name);
  if (control) {
    control->setParent(row);
    row->setProperty("value", static_cast<InlineMetadataText*>(control)->plainText());
    texts->addWidget(control);
  } else {
    QFont f = pixelFont(AppTextSizes::body, QFont::DemiBold);
    if (mono) f.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    auto* shown = plainLabel(f, withAlpha(AppColors::text, 0.92), row);
    shown->setWordWrap(lines > 1);
    if (lines > 1) {
      shown->setText(value);
    } else {
      new OneLineElision(shown, value);
    }
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (lines > 1) shown->setMaximumHeight(QFontMetrics(f).lineSpacing() * lines);
    shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    shown->setToolTip(value);
    row->setProperty("value", value);
    texts->addWidget(shown);
  }
  line->addLayout(texts, 1);
  if (action) {
    auto* button = new IconButton(Glyph::search, tooltip, std::move(action), row, 36,
                                  withAlpha(AppColors::text, 0.7));
    button->setObjectName(QStringLiteral("searchAction"));
    line->addWidget(button, 0, Qt::AlignVCenter);
  }
  return row;
}

QStringList SongInfoScreen::rowLabels() const {
  QStringList labels;
  for (auto* row : content_->findChildren<QWidget*>(QStringLiteral("detailRow"))) {
    labels << row->property("label").toString();
  }
  return labels;
}

QString SongInfoScreen::valueOf(const QString& label) const {
  for (auto* row : content_->findChildren<QWidget*>(QStringLiteral("detailRow"))) {
    if (row->property("label").toString() == label) return row->property("value").toString();
  }
  return {};
}

IconButton* SongInfoScreen::searchActionOf(const QString& label) const {
  for (auto* row : content_->findChildren<QWidget*>(QStringLiteral("detailRow"))) {
    if (row->property("label").toString() == label) {
      return row->findChild<IconButton*>(QStringLiteral("searchAction"));
    }
  }
  return nullptr;
}

SongInfoActionButton* SongInfoScreen::button(const QString& label) const {
  for (auto* b : content_->findChildren<SongInfoActionButton*>()) {
    if (b->text() == label) return b;
  }
  return nullptr;
}

void SongInfoScreen::search(const QString& query) {
  if (Navigator* navigator = navigatorOf(this)) {
    navigator->pushNamed(QStringLiteral("Search"), {{QStringLiteral("query"), query}});
  }
}

void SongInfoScreen::refreshMetadata() {
  if (refreshing_) return;
  refreshing_ = true;
  if (refresh_) refresh_->setLoading(true);
  plugins::startDetached([](QPointer<SongInfoScreen> self, bridge::Track track,
                            player::CorvaneMusicPlayer* player,
                            plugins::PluginService* service, QString updated,
                            QString unavailableText, QString failedText) -> QCoro::Task<> {
    SongMetadataRefreshService::QueueReplacer replace = [player](bridge::Track refreshed,
                                                                 bridge::Track original)
        -> QCoro::Task<> {
      if (player) co_await player->replaceTrackInQueue(std::move(refreshed), std::move(original));
    };
    std::optional<SongMetadataRefreshResult> result;
    try {
      result = co_await SongMetadataRefreshService::refreshTrack(track, replace, service);
    } catch (const std::exception&) {
      result.reset();
    }
    const auto finish = [&] {
      if (!self) return;
      self->refreshing_ = false;
      if (self->refresh_) self->refresh_->setLoading(false);
    };
    if (!result || result->status != SongMetadataRefreshStatus::success || !result->track) {
      const bool unavailable =
          result && (result->status == SongMetadataRefreshStatus::invalidMediaId ||
                     result->status == SongMetadataRefreshStatus::pluginUnavailable);
      SnackbarService::showMessage(unavailable ? unavailableText : failedText);
      finish();
      co_return;
    }
    // After the page has closed the service has stored and queued the track already.
    if (!self) co_return;
    self->song_ = *result->track;
    self->refreshing_ = false;
    self->build();
    SnackbarService::showMessage(updated);
  }(this, song_, services_.player, services_.pluginService, textsOf(this).songInfoMetadataUpdated(),
    textsOf(this).songInfoMetadataUnavailable(), textsOf(this).songInfoMetadataUpdateFailed()));
}

void SongInfoScreen::copyId() {
  QGuiApplication::clipboard()->setText(song_.id());
  SnackbarService::showMessage(textsOf(this).songInfoIdCopied());
}

void SongInfoScreen::copyLink() {
  const auto& texts = textsOf(this);
  const QString url = song_.url().value_or(QString());
  if (url.isEmpty()) {
    SnackbarService::showMessage(texts.songInfoNoLink());
    return;
  }
  QGuiApplication::clipboard()->setText(url);
  SnackbarService::showMessage(texts.songInfoLinkCopied());
}

void SongInfoScreen::openInBrowser() {
  const QString url = song_.url().value_or(QString());
  if (url.isEmpty()) return;
  try {
    services_.openLink(url);
  } catch (const std::exception&) {
    SnackbarService::showMessage(textsOf(this).songInfoOpenFailed());
  }
}

void SongInfoScreen::relayout() {
  const int width = this->width();
  desktop_ = width >= kDesktopFrom;
  QBoxLayout* columns = content_->box();
  if (desktop_) {
    columns->setContentsMargins(AppSpacing::xxxl, AppSpacing::xl + kBackRow, AppSpacing::xxxl,
                                kEndWide);
  } else {
    columns->setContentsMargins(AppSpacing::xl, AppSpacing::l + kBackRow, AppSpacing::xl,
                                kEndNarrow);
  }
  // Four parts to six: the artwork takes 0.9 of its column (0.85 of the page's on one column).
  const int inner = width - (desktop_ ? 96 + 48 : 48);
  const int column = desktop_ ? inner * 4 / 10 : inner;
  const int side = std::clamp(int(column * (desktop_ ? 0.9 : 0.85)), 200, 500);
  content_->setCompact(!desktop_, QSize(side, side), desktop_ ? AppSpacing::xxxl : AppSpacing::xxl);
  columns->setStretch(0, desktop_ ? 4 : 0);
  columns->setStretch(1, desktop_ ? 6 : 1);
}

void SongInfoScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  backdrop_->setGeometry(rect());
  scroll_->setGeometry(rect());
  back_->move(13, 13);
  back_->raise();
  relayout();
}

}  // namespace corvane::app
