#pragma once

#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "app/core/streams/streams.h"
#include "app/plugins/blocs/import/content_import_cubit.h"
#include "app/screens/library/import_track_list.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvane::app {

class SettingsTopBar;
class ViewCrossFade;

namespace l10n {
class AppLocalizations;
}
namespace plugins {
class PluginBloc;
}

// Follows and drives the app's one import: the URL to import, the steps and matching progress,
// the review of every item's candidates, saving, retrying and starting over.
class ImportProcessScreen : public QWidget {
  Q_OBJECT
 public:
  enum class View { urlInput, loading, resolving, review, done, error };

  ImportProcessScreen(ContentImportCubit& import, QString pluginId, QWidget* parent = nullptr);

  void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
  // Closes the page, saying why, when the page's importer is unloaded (an M3U import, without
  // an importer, never closes this way).
  void followPlugins(plugins::PluginBloc& plugins);
  // The state holder's fixed English error in the user's language.
  static QString localizedImportError(const l10n::AppLocalizations& texts, const QString& error);

  View view() const { return view_; }
  QString titleText() const;
  QLineEdit* urlField() const { return url_; }
  void submitUrl();
  // Texts shown now, for tests and tools.
  const QString& messageText() const { return message_; }
  const QString& progressText() const { return progress_; }
  const QString& percentText() const { return percent_; }
  const QString& saveLabel() const { return saveLabel_; }
  bool canSave() const { return canSave_; }
  void toggleExpanded(int entry);
  bool isExpanded(int entry) const { return entries_.isExpanded(entry); }
  // The list of the resolving or review view, or null in the other views.
  ImportEntryListView* entryList() const { return list_; }
  QPushButton* saveButton() const { return save_; }
  // Whether the view that went is still fading out over the one that came.
  bool isCrossFading() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  static View viewOf(ImportPhase phase);
  void showTitle();
  void onState();
  void rebuild();
  void closeForUnloadedImporter();
  // Brings the shown resolving or review view up to the state without building it again.
  void refresh(const ContentImportState& state);
  // Fades the view that went, drawn as `before`, out over the new one fading in.
  void crossFade(QPixmap before);
  QWidget* collectionHeader(const bridge::ImportCollectionSummary& info, QWidget* parent);
  ImportEntryListView* entryList(ImportEntryListView::Kind kind);

  QPointer<ContentImportCubit> import_;
  QString pluginId_;
  std::function<void()> onClose_;
  View view_ = View::urlInput;
  QLineEdit* url_;
  SettingsTopBar* bar_;
  // The whole title; the bar shows it cut to its width.
  QString title_;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  ImportEntryModel entries_;
  // What the body shows now, to tell a new view from new details of the same one.
  std::optional<View> builtView_;
  std::optional<bridge::ImportCollectionSummary> builtHeader_;
  ImportEntryListView* list_ = nullptr;
  ViewCrossFade* viewFade_ = nullptr;
  // Whether the last build has reached the screen, and the picture that stands for the view
  // before it until it has.
  bool bodyShown_ = true;
  QPixmap beforeShown_;
  QLabel* progressLabel_ = nullptr;
  QLabel* percentLabel_ = nullptr;
  QWidget* progressBar_ = nullptr;
  QList<QLabel*> chips_;
  QPushButton* save_ = nullptr;
  QString message_;
  QString progress_;
  QString percent_;
  QString saveLabel_;
  bool canSave_ = false;
  ImportPhase lastPhase_ = ImportPhase::idle;
  Subscription plugins_;
  bool importerLoaded_ = false;
  bool closeWhenShown_ = false;
};

}  // namespace corvane::app
