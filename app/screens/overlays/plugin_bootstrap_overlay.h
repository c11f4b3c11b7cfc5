#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "app/plugins/services/plugin_repository_service.h"
#include "app/services/db/dao/settings_dao.h"

class QLabel;
class QGraphicsOpacityEffect;
class QPlainTextEdit;
class QVariantAnimation;

namespace corvane::app {

namespace l10n {
class LocalizationScope;
}
namespace plugins {
class PluginService;
}
class GlyphView;
class OverlayButton;
class ProgressSpinner;

// The first-start setup screen: runs the plug-in bootstrap, shows its progress, offers Retry
// when it failed or found no connection, and runs `onDone` 600 ms after it succeeded. Only the
// newest run may change what is shown, and only while the overlay exists.
class PluginBootstrapOverlay : public QWidget {
  Q_OBJECT
 public:
  enum class Phase { running, success, noInternet, failed };
  static constexpr int maxContentWidth = 500;

  PluginBootstrapOverlay(plugins::PluginService& pluginService,
                         plugins::PluginRepositoryService repositoryService,
                         db::SettingsDAO settings, std::function<void()> onDone,
                         QWidget* parent = nullptr);
  ~PluginBootstrapOverlay() override;

  Phase phase() const { return phase_; }
  int progress() const { return progress_; }
  const QStringList& errors() const { return errors_; }
  int runCount() const { return runCounter_; }

  // The parts of each view, for keyboard focus and tests.
  QLabel* progressLabel() const { return progressLabel_; }
  QPlainTextEdit* errorsView() const { return errorsView_; }
  OverlayButton* failedRetryButton() const { return failedRetry_; }
  OverlayButton* offlineRetryButton() const { return offlineRetry_; }
  OverlayButton* exitButton() const { return exit_; }

  // Starts a run; an older one still under way is ignored when it returns.
  void retry();
  // Shows a percentage the bootstrap reported, held within 0..100.
  void reportProgress(int percent);

 Q_SIGNALS:
  void phaseChanged(PluginBootstrapOverlay::Phase phase);
  void progressChanged(int percent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* buildProgressView();
  QWidget* buildFailedView();
  QWidget* buildOfflineView();
  void retranslate();
  void setPhase(Phase phase);
  void showErrors();
  // The view of the phase shown.
  QWidget* currentPage() const;
  static QCoro::Task<> _run(QPointer<PluginBootstrapOverlay> self);

  plugins::PluginService& pluginService_;
  plugins::PluginRepositoryService repositoryService_;
  db::SettingsDAO settings_;
  std::function<void()> onDone_;

  Phase phase_ = Phase::running;
  int progress_ = 0;
  int runCounter_ = 0;
  QStringList errors_;

  l10n::LocalizationScope* scope_;
  QVariantAnimation* pulse_;
  QVariantAnimation* fadeIn_;
  qreal backdrop_ = 0;  // the near-black fill's opacity, following the fade-in
  QWidget* views_ = nullptr;
  QList<QWidget*> pages_;  // progress, failure, no connection
  QGraphicsOpacityEffect* viewsFade_ = nullptr;
  QVariantAnimation* viewsFadeAnimation_ = nullptr;

  GlyphView* badge_ = nullptr;
  ProgressSpinner* spinner_ = nullptr;
  QLabel* progressTitle_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QVariantAnimation* progressLabelAnimation_ = nullptr;
  QLabel* hint_ = nullptr;

  QLabel* failedTitle_ = nullptr;
  QLabel* failedBody_ = nullptr;
  QPlainTextEdit* errorsView_ = nullptr;
  OverlayButton* failedRetry_ = nullptr;

  QLabel* offlineTitle_ = nullptr;
  QLabel* offlineBody_ = nullptr;
  OverlayButton* exit_ = nullptr;
  OverlayButton* offlineRetry_ = nullptr;
};

}  // namespace corvane::app
