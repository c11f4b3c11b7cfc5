#pragma once

// The row of one download task in the download queue: the cover with a round progress ring and
// the state's icon over it, the title over the status message or the artists, and on the right
// the state in words, the percentage and the controls the state allows.

#include <QWidget>
#include <functional>

#include "app/blocs/downloader/downloader_cubit.h"
#include "app/screens/widgets/glyph.h"

namespace corvane::app {

class LoadImageCached;
class IconButton;

class DownloadingCardWidget : public QWidget {
  Q_OBJECT
 public:
  // What the controls do with the task id; the downloader's operations in the app.
  struct Controls {
    std::function<void(const QString&)> pause;
    std::function<void(const QString&)> resume;
    std::function<void(const QString&)> cancel;
    static Controls of(DownloaderCubit& downloader);
  };
  enum class Control { pause, resume, cancel };

  DownloadingCardWidget(DownloadProgress progress, Controls controls, QWidget* parent = nullptr);

  const DownloadProgress& progress() const { return progress_; }
  // The fixed English word of each state, and the controls it allows (none without a task id).
  static QString stateText(DownloadState state);
  static QList<Control> controlsFor(DownloadState state);
  QList<Control> shownControls() const;
  QString percentText() const;
  QString secondLine() const;
  IconButton* controlButton(Control control) const;
  QSize sizeHint() const override { return {400, 70}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  DownloadProgress progress_;
  Controls controls_;
  LoadImageCached* cover_;
  QList<std::pair<Control, IconButton*>> buttons_;
};

}  // namespace corvane::app
