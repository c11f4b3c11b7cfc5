#pragma once

// The band of large chart cards near the top of the home page: the charts of the first loaded
// chart provider in a page view that loops without end, advances by itself while the page is
// shown and the app is in the foreground, pauses while a pointer is held on it, offers arrows
// while the mouse is over it and opens a chart on a click (Space or Enter open the centred one).

#include <QList>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/screens/explore/home_layout.h"
#include "app/screens/widgets/clickable.h"

namespace corvane::app::plugins {
class PluginService;
struct PluginState;
}  // namespace corvane::app::plugins

namespace corvane::app {

class ChartBloc;
class LoadImageCached;
class SettingsCubit;
class HomeSkeleton;

class ChartCarouselView : public Clickable {
  Q_OBJECT
 public:
  struct Options {
    QList<bridge::ChartSummary> charts;
    double height = 250;
    double viewportFraction = 0.3;
    bool scaleNeighbours = false;
    bool autoPlay = true;
    std::function<void(const bridge::ChartSummary&)> onOpen;
    int intervalMs = 3000;
    int startDelayMs = 3000;
  };
  static constexpr int kLaps = 1000;

  explicit ChartCarouselView(Options options, QWidget* parent = nullptr);

  // New inputs: another fraction or number of charts starts over at the first chart.
  void setOptions(Options options);

  int count() const { return static_cast<int>(options_.charts.size()); }
  bool loops() const { return count() > 1; }
  double page() const { return page_; }
  // The chart at the centre now.
  int currentChart() const;
  bool isAutoAdvancing() const { return autoTimer_.isActive(); }
  bool shouldPlay() const;
  bool showsArrows() const { return loops() && isHovered(); }
  // -1 or +1, as the arrows do.
  void step(int delta);
  // Where a page's card sits, in the view's coordinates.
  QRectF cardRect(double pageNumber) const;
  QRect arrowRect(int side) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A held pointer holds the advance; the click itself comes as `clicked`.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void resetController();
  void loadImages();
  void sync();
  void restart();
  void advance();
  void animateTo(double target, int durationMs, QEasingCurve curve);
  bool isOnScreen() const;
  int chartAt(double pageNumber) const;
  void open();

  Options options_;
  double page_ = 0;
  QVariantAnimation motion_;
  QTimer startTimer_;
  QTimer autoTimer_;
  bool appActive_ = true;
  bool tickerEnabled_ = false;
  bool pointerDown_ = false;
  bool started_ = false;
  // Where the pointer was released, while that release is being handled.
  std::optional<QPointF> releasedAt_;
  QList<LoadImageCached*> images_;
};

class ChartCarousel : public QWidget {
  Q_OBJECT
 public:
  struct Services {
    plugins::PluginService* pluginService = nullptr;
    Cubit<plugins::PluginState>* plugins = nullptr;
    SettingsCubit* settings = nullptr;  // optional: auto-advance and the hidden charts
  };

  ChartCarousel(Services services, HomeMetrics metrics, QWidget* parent = nullptr);
  ~ChartCarousel() override;

  void setMetrics(const HomeMetrics& metrics);
  ChartBloc& chartBloc() const { return *charts_; }
  // Null while nothing or the skeleton is shown.
  ChartCarouselView* view() const { return view_; }
  bool showsSkeleton() const { return skeleton_ != nullptr; }

 private:
  void load(const plugins::PluginState& state);
  void redraw();
  ChartCarouselView::Options viewOptions() const;

  Services services_;
  HomeMetrics metrics_;
  std::unique_ptr<ChartBloc> charts_;
  Subscription pluginSubscription_;
  QString providerKey_;
  ChartCarouselView* view_ = nullptr;
  QWidget* skeleton_ = nullptr;
};

}  // namespace corvane::app
