#include "app/screens/chart/chart_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/core/models/playlist.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/my_app.h"
#include "app/plugins/blocs/chart/chart_bloc.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/routes/navigator.h"
#include "app/screens/explore/browse_navigation.h"
#include "app/screens/explore/home_layout.h"
#include "app/screens/player/ambient_artwork_texture.h"
#include "app/screens/widgets/icon_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/services/meta_resolver/chart_item_resolver.h"
#include "app/services/meta_resolver/cross_plugin_resolver.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace {

constexpr double kAcceptConfidence = 65.0;

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setFont(font);
  setLabelColor(l, color);
  return l;
}

QString joinedNames(const bridge::SharedList<bridge::ArtistSummary>& artists) {
  QStringList names;
  for (const auto& a : artists.get()) names << a.name();
  return names.join(QStringLiteral(", "));
}

QString bestAddress(const std::optional<bridge::Artwork>& art) {
  if (!art) return {};
  if (art->urlHigh() && !art->urlHigh()->isEmpty()) return *art->urlHigh();
  return art->url();
}

QString itemKind(const bridge::MediaItem& item) {
  if (item.is<bridge::MediaItem_Track>()) return QStringLiteral("track:");
  if (item.is<bridge::MediaItem_Album>()) return QStringLiteral("album:");
  if (item.is<bridge::MediaItem_Artist>()) return QStringLiteral("artist:");
  return QStringLiteral("playlist:");
}

QString itemId(const bridge::MediaItem& item) {
  if (item.is<bridge::MediaItem_Track>()) return item.as<bridge::MediaItem_Track>().field0().id();
  if (item.is<bridge::MediaItem_Album>()) return item.as<bridge::MediaItem_Album>().field0().id();
  if (item.is<bridge::MediaItem_Artist>()) return item.as<bridge::MediaItem_Artist>().field0().id();
  return item.as<bridge::MediaItem_Playlist>().field0().id();
}

QString playKey(const bridge::ChartItem& entry) {
  return chartItemActionIdentity(entry) + QStringLiteral(":play");
}
QString addKey(const bridge::ChartItem& entry) {
  return chartItemActionIdentity(entry) + QStringLiteral(":add");
}

// A round button with the fill and border of the page's top bar.
class TopBarButton : public IconButton {
 public:
  using IconButton::IconButton;

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(withAlpha(AppColors::scrim, 0.5));
      p.setPen(QPen(withAlpha(AppColors::onBackground, 0.15), 1));
      p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    IconButton::paintEvent(event);
  }
};

// The masthead's background: the artwork blurred, a shade, a fade into the page and a large "1".
class MastheadBackdrop : public QWidget {
 public:
  MastheadBackdrop(const QString& artwork, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!artwork.isEmpty()) {
      texture_ = new AmbientArtworkTexture(artwork, std::nullopt, this);
      texture_->lower();
    }
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (texture_) texture_->setGeometry(rect());
  }

 private:
  AmbientArtworkTexture* texture_ = nullptr;
};

// The shade, fade and numeral, painted above the blurred artwork and below the content.
class MastheadShade : public QWidget {
 public:
  explicit MastheadShade(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  bool compact = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), withAlpha(AppColors::scrim, 0.35));
    QLinearGradient fade(0, 0, 0, height());
    QColor bg = AppColors::background;
    bg.setAlphaF(0.05);
    fade.setColorAt(0, bg);
    bg.setAlphaF(0.85);
    fade.setColorAt(0.65, bg);
    fade.setColorAt(1, AppColors::background);
    p.fillRect(rect(), fade);
    QFont numeral;
    numeral.setPixelSize(compact ? AppTextSizes::chartNumeralCompact : AppTextSizes::chartNumeral);
    numeral.setWeight(QFont::Black);
    p.setFont(numeral);
    p.setPen(withAlpha(AppColors::onBackground, 0.06));
    p.drawText(rect().adjusted(0, 0, -12, numeral.pixelSize() / 5), Qt::AlignRight | Qt::AlignBottom,
               QStringLiteral("1"));
  }
};

// The pinned bar: the chart's title centred.
class TitleBar : public QWidget {
 public:
  TitleBar(QString title, QWidget* parent) : QWidget(parent), title_(std::move(title)) {
    setFixedHeight(80);
    setObjectName(QStringLiteral("chartTitleBar"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), AppColors::background);
    const QFont font = pixelFont(AppTextSizes::pageBarTitle, QFont::Black);
    p.setFont(font);
    p.setPen(AppColors::lightText);
    const QRect box = rect().adjusted(24, 0, -24, -16);
    p.drawText(box, Qt::AlignCenter, QFontMetrics(font).elidedText(title_, Qt::ElideRight, box.width()));
  }

 private:
  QString title_;
};

// A statistics chip: the label upper-cased beside the value.
QWidget* statChip(const QString& name, const QString& value, QWidget* parent) {
  auto* chip = new QWidget(parent);
  auto* row = new QHBoxLayout(chip);
  row->setContentsMargins(10, 4, 10, 4);
  row->setSpacing(6);
  row->addWidget(label(name.toUpper(), pixelFont(AppTextSizes::micro, QFont::Bold), withAlpha(AppColors::onBackground, 0.4), chip));
  row->addWidget(label(value, pixelFont(AppTextSizes::cardTitle, QFont::Bold), withAlpha(AppColors::onBackground, 0.85), chip));
  return chip;
}

}  // namespace

QString chartItemActionIdentity(const bridge::ChartItem& entry) {
  return itemKind(entry.item()) + itemId(entry.item()) + u':' + QString::number(entry.rank());
}

ChartItemInfo extractItemInfo(const bridge::ChartItem& entry) {
  const bridge::MediaItem& item = entry.item();
  ChartItemInfo info;
  if (item.is<bridge::MediaItem_Track>()) {
    const auto& t = item.as<bridge::MediaItem_Track>().field0();
    info = {t.title(), joinedNames(t.artists()), t.thumbnail().urlHigh().value_or(t.thumbnail().url())};
  } else if (item.is<bridge::MediaItem_Album>()) {
    const auto& a = item.as<bridge::MediaItem_Album>().field0();
    info = {a.title(), joinedNames(a.artists()), bestAddress(a.thumbnail())};
  } else if (item.is<bridge::MediaItem_Artist>()) {
    const auto& a = item.as<bridge::MediaItem_Artist>().field0();
    info = {a.name(), a.subtitle().value_or(QString()), bestAddress(a.thumbnail())};
  } else {
    const auto& pl = item.as<bridge::MediaItem_Playlist>().field0();
    info = {pl.title(), pl.owner().value_or(QString()),
            pl.thumbnail().urlHigh().value_or(pl.thumbnail().url())};
  }
  return info;
}

ChartActionButton::ChartActionButton(bool play, int size, QWidget* parent)
    : QAbstractButton(parent), play_(play), size_(size) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(sizeHint());
  spinner_ = new ProgressSpinner(play ? AppColors::accent : withAlpha(AppColors::onBackground, 0.7), 18, 2, this);
  spinner_->hide();
}

void ChartActionButton::setLabels(QStringList labels) {
  labels_ = std::move(labels);
  setFixedSize(sizeHint());
  update();
}

QSize ChartActionButton::sizeHint() const {
  if (labels_.isEmpty()) return {size_, size_};
  const QFontMetrics metrics(pixelFont(AppTextSizes::subtitle, QFont::Bold));
  int widest = 0;
  for (const QString& l : labels_) widest = std::max(widest, metrics.horizontalAdvance(l));
  return {20 + 18 + 8 + widest + 24, size_};
}

void ChartActionButton::setStatus(ChartResolveActionStatus status) {
  if (status == status_) return;
  status_ = status;
  setEnabled(status != ChartResolveActionStatus::resolving);
  spinner_->setVisible(status == ChartResolveActionStatus::resolving);
  update();
}

void ChartActionButton::resizeEvent(QResizeEvent*) {
  const int left = labels_.isEmpty() ? (width() - 18) / 2 : 20;
  spinner_->setGeometry(left, (height() - 18) / 2, 18, 18);
}

void ChartActionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool pill = !labels_.isEmpty();
  QColor fill = pill ? AppColors::accent : withAlpha(AppColors::onBackground, underMouse() ? 0.09 : 0.04);
  if (pill) fill.setAlphaF(underMouse() ? 0.26 : 0.18);
  QColor border = pill ? AppColors::accent : withAlpha(AppColors::onBackground, 0.08);
  if (pill) border.setAlphaF(0.4);
  p.setBrush(fill);
  p.setPen(QPen(border, 1));
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  const QColor ink = pill ? AppColors::lightText : withAlpha(AppColors::onBackground, 0.7);
  const int glyphSize = pill ? 18 : 20;
  const QRectF glyphBox = pill ? QRectF(20, (height() - glyphSize) / 2.0, glyphSize, glyphSize)
                               : QRectF((width() - glyphSize) / 2.0, (height() - glyphSize) / 2.0,
                                        glyphSize, glyphSize);
  if (status_ != ChartResolveActionStatus::resolving) {
    const Glyph glyph = status_ == ChartResolveActionStatus::success ? Glyph::check
                        : play_                                      ? Glyph::play
                                                                     : Glyph::plus;
    paintGlyph(p, glyph, glyphBox, ink);
  }
  if (pill) {
    p.setFont(pixelFont(AppTextSizes::subtitle, QFont::Bold));
    p.setPen(ink);
    const int index = static_cast<int>(status_);
    p.drawText(QRectF(glyphBox.right() + 8, 0, width() - glyphBox.right() - 8, height()),
               Qt::AlignLeft | Qt::AlignVCenter, labels_.value(index));
  }
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(AppColors::accent, 2));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  }
}

ChartListTile::ChartListTile(bridge::ChartItem entry, QWidget* parent)
    : QAbstractButton(parent), entry_(std::move(entry)), info_(extractItemInfo(entry_)) {
  setObjectName(QStringLiteral("chartRow:") + chartItemActionIdentity(entry_));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setAccessibleName(info_.title);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (!info_.artwork.isEmpty()) {
    loader_ = new LoadImageCached(info_.artwork, info_.artwork, ImageFit::cover, 64, 64, this);
    loader_->hide();
    connect(loader_, &LoadImageCached::shownChanged, this, qOverload<>(&QWidget::update));
  }
  play_ = new ChartActionButton(true, 36, this);
  add_ = new ChartActionButton(false, 36, this);
  const auto& texts = textsOf(parent);
  play_->setToolTip(texts.chartPlay());
  add_->setToolTip(texts.menuAddToPlaylist());
  setFixedHeight(sizeHint().height());
}

QSize ChartListTile::sizeHint() const { return {600, (width() > 0 && isCompact() ? 54 : 64) + 16}; }

QColor ChartListTile::rankColor(quint32 rank) {
  if (rank >= 1 && rank <= 3) return AppColors::chartTierTop;
  if (rank >= 4 && rank <= 10) return AppColors::chartTierHigh;
  return AppColors::chartTierRest;
}

void ChartListTile::setStatuses(ChartResolveActionStatus play, ChartResolveActionStatus add) {
  play_->setStatus(play);
  add_->setStatus(add);
  // The row plays too: it takes no click while its play action resolves.
  setEnabled(true);
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  setProperty("resolving", play == ChartResolveActionStatus::resolving);
}

void ChartListTile::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  const int h = (isCompact() ? 54 : 64) + 16;
  if (height() != h) setFixedHeight(h);
  const int y = (height() - 36) / 2;
  add_->move(width() - 12 - 36, y);
  play_->move(width() - 12 - 36 - 10 - 36, y);
}

void ChartListTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const bool compact = isCompact();
  const int art = compact ? 54 : 64;
  if (underMouse()) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::onBackground, 0.03));
    p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 10, 10);
  }
  int x = 12;
  // Rank, right-aligned in its slot, shrunk to fit.
  const int rankSlot = compact ? 38 : 50;
  QFont rankFont = pixelFont(compact ? AppTextSizes::title : AppTextSizes::rankLarge, QFont::Black);
  rankFont.setStyleHint(QFont::Monospace);
  const QString rank = QString::number(entry_.rank());
  while (QFontMetrics(rankFont).horizontalAdvance(rank) > rankSlot && rankFont.pixelSize() > 8)
    rankFont.setPixelSize(rankFont.pixelSize() - 1);
  p.setFont(rankFont);
  p.setPen(rankColor(entry_.rank()));
  p.drawText(QRect(x, 0, rankSlot, height()), Qt::AlignRight | Qt::AlignVCenter, rank);
  x += rankSlot + 14;

  // Movement.
  const QRect tag(x, (height() - art) / 2, 26, art);
  const QString change = entry_.change() ? QString::number(*entry_.change()) : QStringLiteral("-");
  switch (entry_.trend()) {
    case bridge::Trend::up:
    case bridge::Trend::down: {
      const bool up = entry_.trend() == bridge::Trend::up;
      p.setPen(up ? AppColors::chartRise : AppColors::accent);
      p.setFont(pixelFont(AppTextSizes::large, QFont::Bold));
      p.drawText(tag.adjusted(0, 0, 0, -tag.height() / 2), Qt::AlignHCenter | Qt::AlignBottom,
                 up ? QStringLiteral("\u2191") : QStringLiteral("\u2193"));
      p.setFont(pixelFont(AppTextSizes::tiny, QFont::Bold));
      p.drawText(tag.adjusted(0, tag.height() / 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop, change);
      break;
    }
    case bridge::Trend::same:
      p.setPen(withAlpha(AppColors::onBackground, 0.4));
      p.setFont(pixelFont(AppTextSizes::large, QFont::Bold));
      p.drawText(tag, Qt::AlignCenter, QStringLiteral("\u2014"));
      break;
    case bridge::Trend::newEntry:
    case bridge::Trend::reEntry: {
      p.save();
      p.translate(tag.center());
      p.rotate(-90);
      const QString text =
          entry_.trend() == bridge::Trend::newEntry ? QStringLiteral("NEW") : QStringLiteral("RE");
      const QFont badge = pixelFont(AppTextSizes::micro, QFont::Black);
      p.setFont(badge);
      const int w = QFontMetrics(badge).horizontalAdvance(text) + 8;
      const QRectF box(-w / 2.0, -8, w, 16);
      QColor fill = AppColors::chartNewEntry;
      fill.setAlphaF(0.15);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(box, 4, 4);
      p.setPen(AppColors::chartNewEntry);
      p.drawText(box, Qt::AlignCenter, text);
      p.restore();
      break;
    }
    case bridge::Trend::unknown:
      break;
  }
  x += 26 + 14;

  // Artwork.
  const QRectF artBox(x, (height() - art) / 2.0, art, art);
  QPainterPath clip;
  clip.addRoundedRect(artBox, 2, 2);
  p.fillPath(clip, AppColors::artworkBox);
  if (loader_ && !loader_->image().isNull()) {
    p.save();
    p.setClipPath(clip);
    const QImage& image = loader_->image();
    p.drawImage(fittedImageRect(QSizeF(image.size()) / image.devicePixelRatio(), artBox,
                                ImageFit::cover),
                image);
    p.restore();
  } else {
    paintGlyph(p, Glyph::musicNote, artBox.adjusted(art / 3.0, art / 3.0, -art / 3.0, -art / 3.0),
               withAlpha(AppColors::onBackground, 0.25));
  }
  p.setPen(QPen(withAlpha(AppColors::onBackground, 0.06), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(clip);
  x += art + 16;

  // Texts, then the statistics when wide, then the buttons (child widgets).
  const int buttons = 12 + 36 + 10 + 36 + 16;
  const int stats = compact ? 0 : 75 + 16;
  const int textWidth = std::max(10, width() - x - buttons - stats);
  const QFont titleFont = pixelFont(compact ? AppTextSizes::body : AppTextSizes::bodyLarge, QFont::Bold);
  const QFont subFont = pixelFont(compact ? AppTextSizes::caption : AppTextSizes::subtitle);
  const QFontMetrics tm(titleFont);
  const QFontMetrics sm(subFont);
  const int block = tm.height() + 4 + sm.height();
  const int top = (height() - block) / 2;
  p.setFont(titleFont);
  p.setPen(AppColors::lightText);
  p.drawText(QRect(x, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             tm.elidedText(info_.title, Qt::ElideRight, textWidth));
  p.setFont(subFont);
  p.setPen(withAlpha(AppColors::onBackground, 0.5));
  p.drawText(QRect(x, top + tm.height() + 4, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             sm.elidedText(info_.subtitle, Qt::ElideRight, textWidth));
  if (!compact) {
    const int sx = x + textWidth + 16;
    const auto& texts = textsOf(this);
    const QFont statFont = pixelFont(AppTextSizes::tiny, QFont::Bold);
    p.setFont(statFont);
    const int line = QFontMetrics(statFont).height();
    const QString peak = entry_.peakRank() ? u'#' + QString::number(*entry_.peakRank()) : QStringLiteral("-");
    const QString weeks = entry_.weeksOnChart() ? QString::number(*entry_.weeksOnChart()) : QStringLiteral("-");
    const int sy = (height() - 2 * line - 4) / 2;
    p.setPen(withAlpha(AppColors::onBackground, 0.4));
    p.drawText(QRect(sx, sy, 75, line), Qt::AlignLeft, texts.chartStatPeak().toUpper());
    p.drawText(QRect(sx, sy + line + 4, 75, line), Qt::AlignLeft, texts.chartStatWeeks().toUpper());
    p.setPen(withAlpha(AppColors::onBackground, 0.85));
    p.drawText(QRect(sx, sy, 75, line), Qt::AlignRight, peak);
    p.drawText(QRect(sx, sy + line + 4, 75, line), Qt::AlignRight, weeks);
  }
}

ChartScreen::ChartScreen(ChartScreenServices services, QString pluginId, QString chartId,
                         QString chartTitle, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      pluginId_(std::move(pluginId)),
      chartId_(std::move(chartId)),
      chartTitle_(std::move(chartTitle)) {
  setObjectName(QStringLiteral("chartScreen"));
  const auto& texts = textsOf(parent ? parent : this);
  chart_ = std::make_unique<ChartBloc>(*services_.pluginService);
  resolver_ = std::make_shared<plugins::ChartItemResolver>(
      plugins::CrossPluginResolver(*services_.pluginService, std::chrono::seconds(10), 12));

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  body_ = new QWidget(this);
  bodyColumn_ = new QVBoxLayout(body_);
  bodyColumn_->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(body_);

  // The top bar floats over the content.
  auto* back = new TopBarButton(Glyph::back, texts.settingsBack(),
                                [this] { goBack(); },
                                this, 40, AppColors::lightText);
  back->setObjectName(QStringLiteral("chartBack"));
  back->move(16, 16);
  refreshButton_ = new TopBarButton(Glyph::refresh, texts.exploreRefresh(),
                                    [this] { chart_->add(ForceRefreshChartDetails{pluginId_, chartId_}); },
                                    this, 40, AppColors::lightText);
  refreshButton_->setObjectName(QStringLiteral("chartRefresh"));
  refreshSpinner_ = new ProgressSpinner(AppColors::accent, 18, 2, refreshButton_);
  refreshSpinner_->setGeometry(11, 11, 18, 18);
  refreshSpinner_->hide();

  connect(chart_.get(), &StateHolderBase::stateChanged, this, &ChartScreen::drawBody);
  if (services_.plugins) {
    pluginWasLoaded_ = services_.plugins->state().isPluginLoaded(pluginId_);
    pluginSubscription_ = services_.plugins->listen([this](const plugins::PluginState& state) {
      const bool loaded = state.isPluginLoaded(pluginId_);
      const bool was = pluginWasLoaded_;
      pluginWasLoaded_ = loaded;
      // The chart's plug-in went away: this page has nothing left to show.
      if (was && !loaded && isVisible()) goBack();
    });
  }
  chart_->add(LoadChartDetails{pluginId_, chartId_});
  drawBody();
}

ChartScreen::~ChartScreen() { chart_->close(); }

void ChartScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::background);
}

void ChartScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refreshButton_->move(width() - 16 - 40, 16);
  if (pinnedBar_) pinnedBar_->setGeometry(0, 0, width(), 80);
  // The masthead is laid out anew when the width crosses the compact limit.
  const bool compact = width() < kCompactMasthead;
  if (masthead_ && compact != mastheadCompact_) drawBody();
}

QList<ChartListTile*> ChartScreen::rows() const {
  QList<ChartListTile*> result;
  for (const auto& row : rows_) {
    if (row) result << row;
  }
  return result;
}

void ChartScreen::drawBody() {
  const ChartState& state = chart_->state();
  const auto& texts = textsOf(this);
  const bool loading = state.chartDetailStatus == ChartStatus::loading ||
                       state.chartDetailStatus == ChartStatus::initial;
  refreshButton_->setGlyph(loading ? Glyph::refresh : Glyph::refresh,
                           loading ? Qt::transparent : AppColors::lightText);
  refreshSpinner_->setVisible(loading);
  refreshButton_->setEnabled(!loading);
  auto* top = findChild<QWidget*>(QStringLiteral("chartBack"));

  // Rebuilt from the state; what is shown now goes.
  QLayoutItem* item;
  while ((item = bodyColumn_->takeAt(0))) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  rows_.clear();
  masthead_ = nullptr;
  heroPlay_ = heroAdd_ = nullptr;
  pinnedBar_ = nullptr;
  area_ = nullptr;
  mastheadIdentity_.clear();

  if (loading) {
    auto* spinner = new ProgressSpinner(AppColors::accent, 36, 3, body_);
    bodyColumn_->addWidget(spinner, 0, Qt::AlignCenter);
  } else if (state.chartDetailStatus == ChartStatus::error) {
    auto* board = new SignBoardWidget(state.error.value_or(texts.chartLoadFailed()), Glyph::warning, body_);
    board->setObjectName(QStringLiteral("chartBoard"));
    bodyColumn_->addWidget(board);
  } else if (state.chartItems.isEmpty()) {
    auto* board = new SignBoardWidget(texts.chartNoItems(), Glyph::chart, body_);
    board->setObjectName(QStringLiteral("chartBoard"));
    bodyColumn_->addWidget(board);
  } else {
    area_ = new QScrollArea(body_);
    area_->setObjectName(QStringLiteral("chartScroll"));
    area_->setFrameShape(QFrame::NoFrame);
    area_->setWidgetResizable(true);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(area_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    area_->setWidget(content);
    seeThrough(area_);
    bodyColumn_->addWidget(area_);

    // The masthead: the first entry.
    const bridge::ChartItem first = state.chartItems.first();
    const ChartItemInfo info = extractItemInfo(first);
    mastheadIdentity_ = chartItemActionIdentity(first);
    auto* hero = new QWidget(content);
    hero->setObjectName(QStringLiteral("chartMasthead"));
    masthead_ = hero;
    auto* backdrop = new MastheadBackdrop(info.artwork, hero);
    auto* shade = new MastheadShade(hero);
    auto* heroLayout = new QHBoxLayout(hero);
    const bool compact = width() < kCompactMasthead;
    mastheadCompact_ = compact;
    shade->compact = compact;
    heroLayout->setContentsMargins(compact ? 20 : 48, compact ? 80 : 100, compact ? 20 : 48,
                                   compact ? 28 : 44);
    heroLayout->setSpacing(40);
    auto* art = new RoundedImage(info.artwork.isEmpty() ? std::nullopt : std::optional(info.artwork),
                                 QSize(compact ? 220 : 240, compact ? 220 : 240), 6, hero);
    auto* textBox = new QWidget(hero);
    auto* textColumn = new QVBoxLayout(textBox);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(0);
    auto* badge = label(texts.chartNumberOne(), pixelFont(AppTextSizes::tiny, QFont::Bold), AppColors::accent, textBox);
    QFont spaced = badge->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2.5);
    badge->setFont(spaced);
    textColumn->addWidget(badge);
    textColumn->addSpacing(compact ? 10 : 12);
    auto* title = label(info.title,
                        pixelFont(compact ? AppTextSizes::mastheadTitleCompact : AppTextSizes::mastheadTitle,
                               QFont::Black),
                        AppColors::lightText, textBox);
    title->setObjectName(QStringLiteral("mastheadTitle"));
    title->setWordWrap(true);
    title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 2 + 4);
    textColumn->addWidget(title);
    if (!info.subtitle.isEmpty()) {
      textColumn->addSpacing(6);
      auto* sub = label(info.subtitle, pixelFont(compact ? AppTextSizes::large : AppTextSizes::sectionTitle),
                        withAlpha(AppColors::onBackground, 0.7), textBox);
      textColumn->addWidget(sub);
    }
    auto* stats = new QHBoxLayout();
    stats->setSpacing(8);
    if (first.peakRank()) stats->addWidget(statChip(texts.chartStatPeak(), u'#' + QString::number(*first.peakRank()), textBox));
    if (first.weeksOnChart()) stats->addWidget(statChip(texts.chartStatWeeks(), QString::number(*first.weeksOnChart()), textBox));
    if (first.change()) stats->addWidget(statChip(texts.chartStatChange(), QString::number(*first.change()), textBox));
    if (stats->count() > 0) {
      stats->addStretch(1);
      textColumn->addSpacing(compact ? 18 : 20);
      textColumn->addLayout(stats);
    } else {
      delete stats;
    }
    textColumn->addSpacing(compact ? 18 : 20);
    auto* actions = new QHBoxLayout();
    actions->setSpacing(12);
    heroPlay_ = new ChartActionButton(true, 44, textBox);
    heroPlay_->setObjectName(QStringLiteral("heroPlay"));
    heroPlay_->setLabels({texts.chartPlay(), texts.chartResolving(), texts.chartReady()});
    heroAdd_ = new ChartActionButton(false, 44, textBox);
    heroAdd_->setObjectName(QStringLiteral("heroAdd"));
    heroAdd_->setToolTip(texts.menuAddToPlaylist());
    connect(heroPlay_, &QAbstractButton::clicked, this, [this, first] { play(first); });
    connect(heroAdd_, &QAbstractButton::clicked, this, [this, first] { addToPlaylist(first); });
    actions->addWidget(heroPlay_);
    actions->addWidget(heroAdd_);
    actions->addStretch(1);
    textColumn->addLayout(actions);
    if (compact) {
      // A column: the artwork centred above the texts.
      delete heroLayout;
      auto* v = new QVBoxLayout(hero);
      v->setContentsMargins(20, 80, 20, 28);
      v->setSpacing(0);
      v->addSpacing(8);
      v->addWidget(art, 0, Qt::AlignHCenter);
      v->addSpacing(24);
      v->addWidget(textBox);
    } else {
      heroLayout->addWidget(art, 0, Qt::AlignBottom);
      heroLayout->addWidget(textBox, 1, Qt::AlignBottom);
    }
    // The backdrop layers follow the masthead's size.
    class Follower : public QObject {
     public:
      Follower(QWidget* hero, QWidget* a, QWidget* b) : QObject(hero), a_(a), b_(b) {
        hero->installEventFilter(this);
      }
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
          const QRect r = static_cast<QWidget*>(watched)->rect();
          a_->setGeometry(r);
          b_->setGeometry(r);
        }
        return false;
      }
      QWidget* a_;
      QWidget* b_;
    };
    new Follower(hero, backdrop, shade);
    backdrop->lower();
    shade->stackUnder(art);
    column->addWidget(hero);

    titleBar_ = new TitleBar(chartTitle_, content);
    column->addWidget(titleBar_);
    for (int i = 1; i < state.chartItems.size(); ++i) {
      auto* row = new ChartListTile(state.chartItems[i], content);
      const bridge::ChartItem entry = state.chartItems[i];
      connect(row, &QAbstractButton::clicked, this, [this, row, entry] {
        if (row->property("resolving").toBool()) return;
        play(entry);
      });
      connect(row->playButton(), &QAbstractButton::clicked, this, [this, entry] { play(entry); });
      connect(row->addButton(), &QAbstractButton::clicked, this,
              [this, entry] { addToPlaylist(entry); });
      column->addWidget(row);
      rows_ << row;
    }
    column->addSpacing(100);
    column->addStretch(1);

    // The title bar stays at the top once scrolled to.
    pinnedBar_ = new TitleBar(chartTitle_, this);
    pinnedBar_->setObjectName(QStringLiteral("chartPinnedBar"));
    pinnedBar_->hide();
    connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
      if (!pinnedBar_ || !titleBar_) return;
      const bool pin = value >= titleBar_->y();
      pinnedBar_->setGeometry(0, 0, width(), 80);
      pinnedBar_->setVisible(pin);
      if (pin) pinnedBar_->raise();
      if (auto* back = findChild<QWidget*>(QStringLiteral("chartBack"))) back->raise();
      refreshButton_->raise();
    });
  }
  if (top) top->raise();
  refreshButton_->move(width() - 16 - 40, 16);
  refreshButton_->raise();
  refreshStatuses();
}

void ChartScreen::refreshStatuses() {
  for (const auto& row : rows_) {
    if (!row) continue;
    row->setStatuses(status(playKey(row->entry())), status(addKey(row->entry())));
  }
  if (heroPlay_ && !chart_->state().chartItems.isEmpty()) {
    const auto& first = chart_->state().chartItems.first();
    heroPlay_->setStatus(status(playKey(first)));
    heroAdd_->setStatus(status(addKey(first)));
  }
  if (refreshButton_) refreshButton_->move(width() - 16 - 40, 16);
}

std::optional<int> ChartScreen::beginAction(const QString& key) {
  if (status(key) == ChartResolveActionStatus::resolving) return std::nullopt;
  const int generation = generations_.value(key, 0) + 1;
  generations_[key] = generation;
  statuses_[key] = ChartResolveActionStatus::resolving;
  refreshStatuses();
  return generation;
}

void ChartScreen::resetAction(const QString& key, int generation) {
  if (generations_.value(key) != generation) return;
  statuses_.remove(key);
  refreshStatuses();
}

void ChartScreen::completeAction(const QString& key, int generation, int holdMs) {
  if (generations_.value(key) != generation) return;
  statuses_[key] = ChartResolveActionStatus::success;
  refreshStatuses();
  QTimer::singleShot(holdMs, this, [this, key, generation] { resetAction(key, generation); });
}

bool ChartScreen::isShown(const QString& identity) const {
  if (identity == mastheadIdentity_ && masthead_) return true;
  for (const auto& row : rows_) {
    if (row && row->identity() == identity) return true;
  }
  return false;
}

QStringList ChartScreen::candidates() const {
  if (!services_.plugins) return {};
  QStringList loaded;
  for (const auto& info : services_.plugins->state().loadedContentResolvers())
    loaded << info->manifest().id();
  QStringList ordered;
  if (services_.settings) {
    for (const QString& id : services_.settings->state().resolverPriority) {
      if (loaded.contains(id) && !ordered.contains(id)) ordered << id;
    }
  }
  for (const QString& id : loaded) {
    if (!ordered.contains(id)) ordered << id;
  }
  return ordered;
}

void ChartScreen::message(const QString& text) {
  if (services_.showMessage) services_.showMessage(text);
}

void ChartScreen::goBack() {
  if (Navigator* navigator = navigatorOf(this)) navigator->back();
}

void ChartScreen::fallbackSearch(const bridge::ChartItem& entry) {
  const auto query = resolver_->fallbackQuery(entry);
  if (Navigator* navigator = navigatorOf(this)) {
    navigator->pushLocation(searchLocation(query.value_or(extractItemInfo(entry).title)));
  }
}

void ChartScreen::play(const bridge::ChartItem& entry) {
  plugins::startDetached(runPlay(QPointer<ChartScreen>(this), entry));
}

void ChartScreen::addToPlaylist(const bridge::ChartItem& entry) {
  plugins::startDetached(runAdd(QPointer<ChartScreen>(this), entry));
}

QCoro::Task<std::optional<bridge::Track>> ChartScreen::resolveItem(QPointer<ChartScreen> self,
                                                                   bridge::ChartItem entry,
                                                                   QString noMatch,
                                                                   QString noResolver,
                                                                   bool fallbackOnNoResolver) {
  const QStringList ids = self->candidates();
  if (ids.isEmpty()) {
    self->message(noResolver);
    if (fallbackOnNoResolver) self->fallbackSearch(entry);
    co_return std::nullopt;
  }
  // The resolver outlives the page while it works; the page may not.
  const auto resolver = self->resolver_;
  const QString identity = chartItemActionIdentity(entry);
  const auto answer = co_await resolver->resolve(entry, ids);
  if (!self || !self->isShown(identity)) co_return std::nullopt;
  if (answer && (answer->confidence >= kAcceptConfidence ||
                 resolver->isStrongTrackMatch(entry, answer->track))) {
    co_return answer->track;
  }
  self->message(noMatch);
  self->fallbackSearch(entry);
  co_return std::nullopt;
}

QCoro::Task<> ChartScreen::runPlay(QPointer<ChartScreen> self, bridge::ChartItem entry) {
  const QString key = playKey(entry);
  const auto generation = self->beginAction(key);
  if (!generation) co_return;
  const auto& texts = textsOf(self);
  const auto track = co_await resolveItem(self, entry, texts.chartResolveFailed(),
                                          texts.chartNoResolver(), true);
  if (!self) co_return;
  if (!track || !self->isShown(chartItemActionIdentity(entry))) {
    self->resetAction(key, *generation);
    co_return;
  }
  if (self->services_.playPlaylist) {
    self->services_.playPlaylist(Playlist({*track}, self->chartTitle_, PlaylistType::userPlaylist));
  }
  self->completeAction(key, *generation, self->services_.successHoldMs);
}

QCoro::Task<> ChartScreen::runAdd(QPointer<ChartScreen> self, bridge::ChartItem entry) {
  const QString key = addKey(entry);
  const auto generation = self->beginAction(key);
  if (!generation) co_return;
  const auto& texts = textsOf(self);
  const auto track = co_await resolveItem(self, entry, texts.chartNoMatch(),
                                          texts.chartNoResolverAdd(), false);
  if (!self) co_return;
  const QString identity = chartItemActionIdentity(entry);
  if (!track || !self->isShown(identity)) {
    self->resetAction(key, *generation);
    co_return;
  }
  self->statuses_[key] = ChartResolveActionStatus::success;
  self->refreshStatuses();
  QTimer delay;
  delay.setSingleShot(true);
  delay.start(self->services_.addDelayMs);
  co_await delay;
  if (!self || !self->isShown(identity) || self->generations_.value(key) != *generation) co_return;
  // The add page reads the track from its holder.
  if (auto* providers = StateProviders::of(self)) providers->addToPlaylistCubit().setTrack(*track);
  if (Navigator* navigator = navigatorOf(self)) navigator->pushNamed(QStringLiteral("AddToPlaylist"));
  self->completeAction(key, *generation, self->services_.addHoldMs);
}

}  // namespace corvane::app
