#include "app/screens/player/segments_sheet.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/core/log/named_log.h"
#include "app/core/theme/app_theme.h"
#include "app/screens/sheets/sheet_kit.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/modal_route.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/utils/settle.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app {

namespace {

constexpr const char* kSegmentsSheetLog = "SegmentsSheet";
constexpr qreal kOpenAt = 0.5;
constexpr qreal kLowest = 0.3;
constexpr qreal kHighest = 0.85;

Glyph glyphOf(bridge::SegmentType type) {
  using T = bridge::SegmentType;
  switch (type) {
    case T::intro:
      return Glyph::play;
    case T::outro:
      return Glyph::stop;
    case T::sponsor:
      return Glyph::megaphone;
    case T::selfPromo:
      return Glyph::share;
    case T::interaction:
      return Glyph::heart;
    case T::musicOfftopic:
      return Glyph::musicNote;
    case T::chapter:
      return Glyph::chapter;
    case T::filler:
      return Glyph::unfold;
    case T::unknown:
      break;
  }
  return Glyph::info;
}

// One segment: its kind's glyph, its title and its time range.
class SegmentRow : public Clickable {
 public:
  SegmentRow(const bridge::TrackSegment& segment, const QString& title, std::function<void()> tap,
             QWidget* parent)
      : Clickable(parent), glyph_(glyphOf(segment.segmentType())) {
    setObjectName(QStringLiteral("segmentRow"));
    setFixedHeight(60);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16 + 22 + 16, 8, 16, 8);
    auto* column = new QVBoxLayout;
    column->setSpacing(AppSpacing::xxs);
    title_ = new QLabel(title, this);
    title_->setFont(pixelFont(AppTextSizes::body, QFont::DemiBold));
    range_ = new QLabel(formatSegmentTime(segment.startMs()) + QStringLiteral(" – ") +
                            formatSegmentTime(segment.endMs()),
                        this);
    range_->setFont(pixelFont(AppTextSizes::small));
    for (QLabel* l : {title_, range_}) {
      l->setAttribute(Qt::WA_TransparentForMouseEvents);
      l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      column->addWidget(l);
    }
    setTextColor(title_, AppColors::lightText);
    setTextColor(range_, withAlpha(AppColors::lightText, 0.6));
    row->addLayout(column, 1);
    connect(this, &QAbstractButton::clicked, this, [tap = std::move(tap)] { tap(); });
  }
  QStringList texts() const { return {title_->text(), range_->text()}; }

 protected:
  void paintContent(QPainter& p) override {
    if (isHovered()) p.fillRect(rect(), withAlpha(AppColors::lightText, 0.05));
    paintGlyph(p, glyph_, QRectF(16, (height() - 22) / 2.0, 22, 22), AppColors::lightText);
  }

 private:
  Glyph glyph_;
  QLabel* title_;
  QLabel* range_;
};

}  // namespace

SegmentSources SegmentSources::of(plugins::PluginService& service) {
  SegmentSources sources;
  sources.loadedPluginIds = [&service] { return service.getLoadedPlugins(); };
  sources.installedPlugins = [&service]() -> QCoro::Task<QList<Installed>> {
    auto listing = service.getAvailablePlugins();
    const auto plugins = co_await listing;
    QList<Installed> installed;
    for (const auto& info : plugins) installed << Installed{info->manifest().id(), info->pluginType()};
    co_return installed;
  };
  sources.execute = [&service](QString pluginId, bridge::PluginRequest request) {
    return service.execute(std::move(pluginId), std::move(request));
  };
  return sources;
}

QCoro::Task<QList<bridge::TrackSegment>> fetchSegments(SegmentSources sources, QString trackId) {
  if (!sources.loadedPluginIds || !sources.installedPlugins) co_return QList<bridge::TrackSegment>{};
  const QStringList loaded = sources.loadedPluginIds();
  auto listing = sources.installedPlugins();
  const QList<SegmentSources::Installed> installed = co_await listing;
  for (const auto& plugin : installed) {
    if (plugin.type != bridge::PluginType::contentResolver || !loaded.contains(plugin.id)) continue;
    const bridge::PluginRequest request{bridge::PluginRequest_ContentResolver{
        bridge::ContentResolverCommand{bridge::ContentResolverCommand_GetSegmentsForTrack{trackId}}}};
    auto asking =
        logged(kSegmentsSheetLog,
               QStringLiteral("Segments fetch failed for ") + plugin.id + QStringLiteral(": "),
               [&] { return sources.execute(plugin.id, request); });
    const std::optional<bridge::PluginResponse> response = co_await asking;
    if (!response) continue;
    const auto* segments = std::get_if<bridge::PluginResponse_Segments>(&response->value());
    if (segments && !segments->field0().isEmpty()) co_return segments->field0();
  }
  co_return QList<bridge::TrackSegment>{};
}

QString formatSegmentTime(quint64 ms) {
  const quint64 totalSeconds = ms / 1000;
  const quint64 hours = totalSeconds / 3600;
  const quint64 minutes = (totalSeconds / 60) % 60;
  const quint64 seconds = totalSeconds % 60;
  auto two = [](quint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  if (hours == 0) return two(minutes) + QLatin1Char(':') + two(seconds);
  return QString::number(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') +
         two(seconds);
}

SegmentsSheet::SegmentsSheet(Seek seek, QWidget* parent) : QWidget(parent), seek_(std::move(seek)) {
  setObjectName(QStringLiteral("segmentsSheet"));
  setAttribute(Qt::WA_TranslucentBackground);
  // Taken here: the sheet's route lies outside the caller's localisation scope.
  const auto& texts = textsOf(parent);
  untitled_ = texts.segmentsSheetUntitled();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 8 + 4 + 12, 0, 0);
  column->setSpacing(AppSpacing::s);
  auto* title = new QLabel(texts.segmentsSheetTitle(), this);
  title->setObjectName(QStringLiteral("segmentsSheetTitle"));
  title->setFont(pixelFont(AppTextSizes::heading, QFont::Bold));
  title->setAlignment(Qt::AlignCenter);
  setTextColor(title, AppColors::lightText);
  column->addWidget(title);

  auto* spinnerBox = new QWidget(this);
  auto* spinnerRow = new QVBoxLayout(spinnerBox);
  spinnerRow->addStretch(1);
  spinner_ = new ProgressSpinner(AppColors::accent, 32, 3, spinnerBox);
  spinnerRow->addWidget(spinner_, 0, Qt::AlignCenter);
  spinnerRow->addStretch(1);
  column->addWidget(spinnerBox, 1);
  spinner_ = spinnerBox;

  empty_ = new QLabel(texts.segmentsSheetEmpty(), this);
  empty_->setObjectName(QStringLiteral("segmentsSheetEmpty"));
  empty_->setFont(pixelFont(AppTextSizes::body));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  setTextColor(empty_, AppColors::lightText);
  empty_->hide();
  column->addWidget(empty_, 1);

  list_ = pageScrollArea(this);
  list_->hide();
  column->addWidget(list_, 1);
}

void SegmentsSheet::showSegments(const QList<bridge::TrackSegment>& segments) {
  loading_ = false;
  spinner_->hide();
  if (segments.isEmpty()) {
    empty_->show();
    return;
  }
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, AppSpacing::l);
  rows->setSpacing(0);
  for (const auto& segment : segments) {
    const QString title = segment.title() && !segment.title()->isEmpty()
                              ? *segment.title()
                              : untitled_;
    const std::chrono::milliseconds start(qint64(segment.startMs()));
    auto* row = new SegmentRow(segment, title, [this, start] {
      // Seek first; the sheet closes after.
      if (seek_) seek_(start);
      if (auto* route = ModalRoute::of(this)) route->pop();
    }, content);
    rows->addWidget(row);
    rows_ << row;
  }
  rows->addStretch(1);
  setPageContent(list_, content);
  list_->show();
}

QStringList SegmentsSheet::rowTexts(const Clickable* row) {
  const auto* segment = dynamic_cast<const SegmentRow*>(row);
  return segment ? segment->texts() : QStringList{};
}

QSize SegmentsSheet::sizeHint() const {
  const QWidget* area = window();
  return {area->width(), int(area->height() * kHighest)};
}

void SegmentsSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The route slides the frame the sheet lies in: each of its holders moving moves the sheet.
  for (QWidget* w = parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
    w->installEventFilter(this);
  }
  fitBodyToWindow();
}

bool SegmentsSheet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize) fitBodyToWindow();
  return QWidget::eventFilter(watched, event);
}

void SegmentsSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitBodyToWindow();
}

void SegmentsSheet::fitBodyToWindow() {
  // The sheet is as tall as its highest snap point and opens lower, the rest of it below the
  // window's edge: the body keeps to the part that shows.
  const QWidget* win = window();
  if (!win || win == this) return;
  const int below = mapTo(win, QPoint(0, height())).y() - win->height();
  QMargins margins = layout()->contentsMargins();
  // Below the lowest snap point the sheet is closing: the body keeps its size from there.
  const int bottom = std::clamp(below, 0, int(height() * (1.0 - kLowest / kHighest)));
  if (margins.bottom() == bottom) return;
  margins.setBottom(bottom);
  layout()->setContentsMargins(margins);
}

void SegmentsSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  const QRectF r = rect();
  path.addRoundedRect(r.adjusted(0, 0, 0, 16), 16, 16);
  p.fillPath(path, AppColors::schemeBackground);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(AppColors::lightText, 0.3));
  p.drawRoundedRect(QRectF((r.width() - 40) / 2, 8, 40, 4), 2, 2);
}

SegmentsSheet* showSegmentsSheet(QWidget* context, SegmentsSheet::Seek seek, QString trackId,
                                 SegmentSources sources) {
  if (!context) return nullptr;
  auto* sheet = new SegmentsSheet(std::move(seek), context);
  ModalRoute::Options options;
  options.placement = ModalRoute::Placement::bottom;
  options.entrance = ModalRoute::Entrance::fadeSlideUp;
  options.sheet.draggable = true;
  // Fractions of the sheet's own height, which is 85 % of the window's.
  options.sheet.snapPoints = {kLowest / kHighest, kOpenAt / kHighest, 1.0};
  ModalRoute* route = ModalRoute::push(context, sheet, options);
  route->setSheetHidden(1.0 - kOpenAt / kHighest);
  [](QPointer<SegmentsSheet> self, SegmentSources sources, QString id) -> QCoro::Task<> {
    auto fetching = fetchSegments(std::move(sources), std::move(id));
    const QList<bridge::TrackSegment> segments = co_await fetching;
    // A sheet closed meanwhile shows nothing.
    if (self) self->showSegments(segments);
  }(sheet, std::move(sources), std::move(trackId));
  return sheet;
}

}  // namespace corvane::app
