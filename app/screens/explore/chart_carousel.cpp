#include "app/screens/explore/chart_carousel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "app/blocs/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/navigation/navigator.h"
#include "app/screens/explore/browse_navigation.h"
#include "app/plugins/blocs/chart/chart_bloc.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/screens/widgets/glyph.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace {

constexpr int kCardSpace = 6;
constexpr qreal kCardRadius = 16;
constexpr int kArrow = 36;
constexpr int kArrowInset = 12;

QString chartImageAddress(const bridge::ChartSummary& chart) {
  if (!chart.thumbnail()) return {};
  const auto& art = *chart.thumbnail();
  if (art.urlHigh() && !art.urlHigh()->isEmpty()) return *art.urlHigh();
  if (!art.url().isEmpty()) return art.url();
  return art.urlLow().value_or(QString());
}

// The page number's chart, never negative.
int wrap(long long page, int count) {
  if (count <= 0) return 0;
  const long long m = page % count;
  return static_cast<int>(m < 0 ? m + count : m);
}

}  // namespace

ChartCarouselView::ChartCarouselView(Options options, QWidget* parent)
    : Clickable(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("chartCarouselView"));
  setMouseTracking(true);
  setFixedHeight(static_cast<int>(options_.height));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  appActive_ = QGuiApplication::applicationState() == Qt::ApplicationActive ||
               QGuiApplication::applicationState() == Qt::ApplicationInactive;
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    appActive_ = s == Qt::ApplicationActive || s == Qt::ApplicationInactive;
    sync();
  });
  connect(&motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    page_ = value.toDouble();
    update();
  });
  startTimer_.setSingleShot(true);
  connect(&startTimer_, &QTimer::timeout, this, [this] {
    started_ = true;
    sync();
  });
  connect(&autoTimer_, &QTimer::timeout, this, &ChartCarouselView::advance);
  connect(this, &QAbstractButton::clicked, this, &ChartCarouselView::open);
  resetController();
  loadImages();
  startTimer_.start(options_.startDelayMs);
}

void ChartCarouselView::setOptions(Options options) {
  const bool newController = options.viewportFraction != options_.viewportFraction ||
                             options.charts.size() != options_.charts.size();
  const bool restartTimer =
      options.autoPlay != options_.autoPlay || options.charts.size() != options_.charts.size();
  const bool newImages = options.charts != options_.charts;
  options_ = std::move(options);
  setFixedHeight(static_cast<int>(options_.height));
  if (newController) resetController();
  if (newImages) loadImages();
  if (restartTimer) restart();
  update();
}

void ChartCarouselView::resetController() {
  motion_.stop();
  page_ = loops() ? static_cast<double>(count()) * kLaps : 0;
}

void ChartCarouselView::loadImages() {
  qDeleteAll(images_);
  images_.clear();
  for (const auto& chart : options_.charts) {
    const QString address = chartImageAddress(chart);
    LoadImageCached* loader = nullptr;
    if (!address.isEmpty()) {
      std::optional<QString> fallback;
      if (chart.thumbnail()) fallback = chart.thumbnail()->url();
      loader = new LoadImageCached(address, fallback, ImageFit::cover, {}, options_.height, this);
      loader->hide();
      connect(loader, &LoadImageCached::shownChanged, this, qOverload<>(&QWidget::update));
    }
    images_ << loader;
  }
}

int ChartCarouselView::chartAt(double pageNumber) const {
  return wrap(static_cast<long long>(std::llround(pageNumber)), count());
}

int ChartCarouselView::currentChart() const { return chartAt(page_); }

bool ChartCarouselView::shouldPlay() const {
  return options_.autoPlay && count() > 1 && started_ && appActive_ && tickerEnabled_ &&
         !pointerDown_;
}

void ChartCarouselView::sync() {
  if (!started_) return;
  if (shouldPlay() && !autoTimer_.isActive()) {
    autoTimer_.start(options_.intervalMs);
  } else if (!shouldPlay() && autoTimer_.isActive()) {
    autoTimer_.stop();
  }
}

void ChartCarouselView::restart() {
  if (!started_) return;
  autoTimer_.stop();
  sync();
}

bool ChartCarouselView::isOnScreen() const {
  if (!isVisible() || !window()) return false;
  const int top = mapTo(window(), QPoint(0, 0)).y();
  return top + height() > 0 && top < window()->height();
}

void ChartCarouselView::advance() {
  if (!isOnScreen()) return;
  animateTo(std::round(page_) + 1, 650, QEasingCurve(QEasingCurve::BezierSpline));
}

void ChartCarouselView::animateTo(double target, int durationMs, QEasingCurve curve) {
  motion_.stop();
  if (curve.type() == QEasingCurve::BezierSpline) {
    // The standard ease: cubic (0.4, 0.0, 0.2, 1.0).
    curve.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1, 1));
  }
  motion_.setEasingCurve(curve);
  motion_.setDuration(durationMs);
  motion_.setStartValue(page_);
  motion_.setEndValue(target);
  motion_.start();
}

void ChartCarouselView::step(int delta) {
  if (!loops()) return;
  animateTo(std::round(page_) + delta, 420, QEasingCurve::OutCubic);
  restart();
}

QRectF ChartCarouselView::cardRect(double pageNumber) const {
  const double pageWidth = width() * options_.viewportFraction;
  const double left = (width() - pageWidth) / 2 + (pageNumber - page_) * pageWidth;
  QRectF card(left + kCardSpace, 0, pageWidth - 2 * kCardSpace, height());
  if (options_.scaleNeighbours) {
    const double scale = 1.0 - 0.2 * std::min(std::abs(page_ - pageNumber), 1.0);
    const QPointF c = card.center();
    card = QRectF(c.x() - card.width() * scale / 2, c.y() - card.height() * scale / 2,
                  card.width() * scale, card.height() * scale);
  }
  return card;
}

QRect ChartCarouselView::arrowRect(int side) const {
  const int y = (height() - kArrow) / 2;
  return side < 0 ? QRect(kArrowInset, y, kArrow, kArrow)
                  : QRect(width() - kArrowInset - kArrow, y, kArrow, kArrow);
}

void ChartCarouselView::paintEvent(QPaintEvent*) {
  if (count() == 0) return;
  QPainter p(this);
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const double pageWidth = std::max(1.0, width() * options_.viewportFraction);
  const int reach = static_cast<int>(std::ceil(width() / pageWidth / 2)) + 1;
  const long long centre = std::llround(page_);
  const long long first = loops() ? centre - reach : 0;
  const long long last = loops() ? centre + reach : count() - 1;
  QFont titleFont;
  titleFont.setPixelSize(AppTextSizes::heading);
  titleFont.setWeight(QFont::ExtraBold);
  for (long long n = first; n <= last; ++n) {
    const QRectF card = cardRect(static_cast<double>(n));
    if (card.right() < 0 || card.left() > width()) continue;
    const int index = wrap(n, count());
    const auto& chart = options_.charts[index];
    QPainterPath clip;
    clip.addRoundedRect(card, kCardRadius, kCardRadius);
    p.save();
    p.setClipPath(clip);
    const LoadImageCached* loader = images_.value(index);
    if (loader && !loader->image().isNull()) {
      const QImage& image = loader->image();
      const QSizeF logical = QSizeF(image.size()) / image.devicePixelRatio();
      p.drawImage(fittedImageRect(logical, card, ImageFit::cover), image);
    } else {
      QColor tint = AppColors::lightText;
      tint.setAlphaF(0.06);
      p.fillRect(card, tint);
      if (!loader) {
        QColor icon = AppColors::lightText;
        icon.setAlphaF(0.5);
        paintGlyph(p, Glyph::chart, QRectF(card.center() - QPointF(24, 24), QSizeF(48, 48)), icon);
      }
    }
    QLinearGradient shade(card.topLeft(), card.bottomLeft());
    shade.setColorAt(0.0, Qt::transparent);
    shade.setColorAt(0.3, Qt::transparent);
    shade.setColorAt(0.6, withAlpha(AppColors::scrim, 0.25));
    shade.setColorAt(1.0, withAlpha(AppColors::scrim, 0.8));
    p.fillRect(card, shade);
    p.setFont(titleFont);
    p.setPen(AppColors::onBackground);
    const QRectF textBox = card.adjusted(14, 14, -14, -14);
    const QFontMetricsF metrics(titleFont);
    // At most two lines, the second cut with an ellipsis.
    QString text = chart.title();
    const QRectF needed =
        metrics.boundingRect(textBox, Qt::TextWordWrap | Qt::AlignBottom | Qt::AlignLeft, text);
    if (needed.height() > metrics.lineSpacing() * 2.2) {
      text = metrics.elidedText(text, Qt::ElideRight, textBox.width() * 1.8);
    }
    p.drawText(textBox, Qt::TextWordWrap | Qt::AlignBottom | Qt::AlignLeft, text);
    p.restore();
  }
  if (showsArrows()) {
    for (int side : {-1, 1}) {
      const QRect box = arrowRect(side);
      const bool over = box.contains(mapFromGlobal(QCursor::pos()));
      p.setPen(Qt::NoPen);
      p.setBrush(withAlpha(AppColors::scrim, over ? 0.7 : 0.55));
      p.drawEllipse(box);
      paintGlyph(p, side < 0 ? Glyph::chevronLeft : Glyph::chevronRight,
                 QRectF(box.center() - QPointF(9, 9), QSizeF(18, 18)), AppColors::onBackground);
    }
  }
  // Space and Enter open the centred chart: the ring goes round it.
  paintFocusRing(p, kCardRadius, cardRect(std::round(page_)));
}

void ChartCarouselView::mousePressEvent(QMouseEvent* event) {
  pointerDown_ = true;
  sync();
  Clickable::mousePressEvent(event);
  event->accept();
}

void ChartCarouselView::mouseReleaseEvent(QMouseEvent* event) {
  pointerDown_ = false;
  restart();
  releasedAt_ = event->position();
  Clickable::mouseReleaseEvent(event);
  releasedAt_.reset();
}

void ChartCarouselView::open() {
  if (count() == 0) return;
  if (!releasedAt_) {
    if (options_.onOpen) options_.onOpen(options_.charts[currentChart()]);
    return;
  }
  const QPointF at = *releasedAt_;
  if (showsArrows()) {
    for (int side : {-1, 1}) {
      if (arrowRect(side).contains(at.toPoint())) {
        step(side);
        return;
      }
    }
  }
  const long long centre = std::llround(page_);
  for (long long n = centre - 3; n <= centre + 3; ++n) {
    if (!loops() && (n < 0 || n >= count())) continue;
    if (cardRect(static_cast<double>(n)).contains(at)) {
      if (options_.onOpen) options_.onOpen(options_.charts[wrap(n, count())]);
      return;
    }
  }
}

// Shown and hidden follow the branch being on screen and the page being covered by another.
void ChartCarouselView::showEvent(QShowEvent* event) {
  tickerEnabled_ = true;
  sync();
  Clickable::showEvent(event);
}

void ChartCarouselView::hideEvent(QHideEvent* event) {
  tickerEnabled_ = false;
  sync();
  Clickable::hideEvent(event);
}

ChartCarousel::ChartCarousel(Services services, HomeMetrics metrics, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), metrics_(metrics) {
  setObjectName(QStringLiteral("chartCarousel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  charts_ = std::make_unique<ChartBloc>(*services_.pluginService);
  connect(charts_.get(), &StateHolderBase::stateChanged, this, &ChartCarousel::redraw);
  if (services_.settings) {
    connect(services_.settings, &SettingsCubit::stateChanged, this,
            [this](const SettingsState&) { redraw(); });
  }
  if (services_.plugins) {
    pluginSubscription_ = services_.plugins->listen(
        [this](const plugins::PluginState& state) { load(state); });
    load(services_.plugins->state());
  }
  redraw();
}

ChartCarousel::~ChartCarousel() { charts_->close(); }

void ChartCarousel::setMetrics(const HomeMetrics& metrics) {
  if (metrics == metrics_) return;
  metrics_ = metrics;
  if (view_) {
    view_->setOptions(viewOptions());
  } else if (skeleton_) {
    redraw();
  }
}

void ChartCarousel::load(const plugins::PluginState& state) {
  const auto providers = state.loadedChartProviders();
  QStringList ids;
  for (const auto& info : providers) ids << info->manifest().id();
  const QString key = ids.join(u'\n');
  // Only a change of the loaded providers matters here.
  if (key == providerKey_ && charts_->state().chartsStatus != ChartStatus::initial) return;
  providerKey_ = key;
  if (ids.isEmpty()) {
    charts_->add(ClearCharts{});
    return;
  }
  const ChartState& current = charts_->state();
  if (current.activePluginId == ids.first() && current.chartsStatus != ChartStatus::initial) return;
  charts_->add(LoadCharts{ids.first()});
}

ChartCarouselView::Options ChartCarousel::viewOptions() const {
  ChartCarouselView::Options options;
  const ChartState& state = charts_->state();
  for (const auto& chart : state.charts) {
    if (services_.settings && !services_.settings->state().chartMap.value(chart.title(), true))
      continue;
    options.charts << chart;
  }
  options.height = metrics_.chartHeight();
  options.viewportFraction = metrics_.chartFraction();
  options.scaleNeighbours = metrics_.width <= HomeMetrics::narrowWidth;
  options.autoPlay = services_.settings ? services_.settings->state().autoSlideCharts : true;
  const QString pluginId = state.activePluginId.value_or(QString());
  // The chart's page, with the plug-in id (empty when none), the chart's id and title.
  options.onOpen = [this, pluginId](const bridge::ChartSummary& chart) {
    if (Navigator* navigator = navigatorOf(this)) {
      navigator->pushLocation(chartLocation(pluginId, chart.id(), chart.title()));
    }
  };
  return options;
}

void ChartCarousel::redraw() {
  const ChartState& state = charts_->state();
  auto* column = static_cast<QVBoxLayout*>(layout());
  const bool loading = state.charts.isEmpty() && state.chartsStatus == ChartStatus::loading;
  auto options = viewOptions();
  if (!loading || options.charts.size() > 0) {
    delete skeleton_;
    skeleton_ = nullptr;
  }
  if (loading) {
    delete view_;
    view_ = nullptr;
    delete skeleton_;
    skeleton_ = new QWidget(this);
    skeleton_->setObjectName(QStringLiteral("chartCarouselSkeleton"));
    const int height = static_cast<int>(metrics_.chartHeight());
    const int cardWidth = static_cast<int>(metrics_.chartFraction() * metrics_.width);
    skeleton_->setFixedHeight(height);
    auto* row = new QHBoxLayout(skeleton_);
    row->setContentsMargins(static_cast<int>((metrics_.width - cardWidth) / 2), 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
      row->addSpacing(kCardSpace);
      row->addWidget(new HomeSkeleton(std::max(1, cardWidth - 2 * kCardSpace), height, 16,
                                      skeleton_));
      row->addSpacing(kCardSpace);
    }
    row->addStretch(1);
    column->setContentsMargins(0, 20, 0, 0);
    column->addWidget(skeleton_);
    return;
  }
  if (options.charts.isEmpty()) {
    delete view_;
    view_ = nullptr;
    column->setContentsMargins(0, 0, 0, 0);
    return;
  }
  column->setContentsMargins(0, 20, 0, 0);
  if (view_) {
    view_->setOptions(std::move(options));
  } else {
    view_ = new ChartCarouselView(std::move(options), this);
    column->addWidget(view_);
  }
}

}  // namespace corvane::app
