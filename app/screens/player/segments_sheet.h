#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "app/bridge/generated/types.h"

class QLabel;
class QScrollArea;

namespace corvane::app {

namespace plugins {
class PluginService;
}
class Clickable;

// Where the segments of a track are asked: the ids of the loaded plug-ins, the installed ones
// with their kind, and a request to one of them. Empty sources (no plug-in service) ask nobody.
struct SegmentSources {
  struct Installed {
    QString id;
    bridge::PluginType type;
  };
  std::function<QStringList()> loadedPluginIds;
  std::function<QCoro::Task<QList<Installed>>()> installedPlugins;
  std::function<QCoro::Task<bridge::PluginResponse>(QString pluginId,
                                                    bridge::PluginRequest request)>
      execute;

  static SegmentSources of(plugins::PluginService& service);
};

// Asks the loaded content resolvers, in the order they are installed, one after the other, and
// answers with the first non-empty list; a resolver that fails or answers otherwise is skipped
// (the failure is logged). Empty when none has any.
QCoro::Task<QList<bridge::TrackSegment>> fetchSegments(SegmentSources sources, QString trackId);

// "mm:ss" under an hour, "h:mm:ss" from one hour on.
QString formatSegmentTime(quint64 ms);

// The named parts of the playing track (intro, chapters, sponsor spots): a spinner while the
// plug-ins are asked, then one row per segment with its time range. A tap seeks to the
// segment's start and closes the sheet.
class SegmentsSheet : public QWidget {
  Q_OBJECT
 public:
  using Seek = std::function<void(std::chrono::milliseconds)>;

  SegmentsSheet(Seek seek, QWidget* parent = nullptr);

  bool loading() const { return loading_; }
  // Shows the answer and ends loading.
  void showSegments(const QList<bridge::TrackSegment>& segments);
  const QList<Clickable*>& rows() const { return rows_; }
  // The texts of a row: the title and the time range.
  static QStringList rowTexts(const Clickable* row);
  QLabel* emptyLabel() const { return empty_; }
  QSize sizeHint() const override;
  // Always 85 % of the window's height, whatever its texts would wrap to.
  bool hasHeightForWidth() const override { return false; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Ends the body at the window's bottom edge, so that what it centres is in view.
  void fitBodyToWindow();

  Seek seek_;
  QString untitled_;
  bool loading_ = true;
  QWidget* spinner_;
  QLabel* empty_;
  QScrollArea* list_;
  QList<Clickable*> rows_;
};

// Opens the sheet of the track's segments at the bottom of `context`'s window, at half the
// window's height (draggable between 30 % and 85 % of it), and returns at once; the sheet
// asks the plug-ins of `sources` by itself.
SegmentsSheet* showSegmentsSheet(QWidget* context, SegmentsSheet::Seek seek, QString trackId,
                                 SegmentSources sources);

}  // namespace corvane::app
