#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/plugins/blocs/import/content_import_cubit.h"

class QLineEdit;
class QVBoxLayout;

namespace corvane::app {

namespace l10n {
class AppLocalizations;
}

// Follows and drives the app's one import: the URL to import, the steps and matching progress,
// the review of every item's candidates, saving, retrying and starting over.
class ImportProcessScreen : public QWidget {
  Q_OBJECT
 public:
  enum class View { urlInput, loading, resolving, review, done, error };

  ImportProcessScreen(ContentImportCubit& import, QString pluginId, QWidget* parent = nullptr);

  void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
  // The state holder's fixed English error in the user's language.
  static QString localizedImportError(const l10n::AppLocalizations& texts, const QString& error);

  View view() const { return view_; }
  QString titleText() const;
  QLineEdit* urlField() const { return url_; }
  void submitUrl();
  // Texts shown now, for tests and tools.
  const QString& messageText() const { return message_; }
  const QString& progressText() const { return progress_; }
  const QString& saveLabel() const { return saveLabel_; }
  bool canSave() const { return canSave_; }
  void toggleExpanded(int entry);
  bool isExpanded(int entry) const { return expanded_.value(entry, false); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void onState();
  void rebuild();
  QWidget* collectionHeader(const bridge::ImportCollectionSummary& info, QWidget* parent);
  QWidget* reviewRow(int index, const ImportTrackEntry& entry, QWidget* parent);

  QPointer<ContentImportCubit> import_;
  QString pluginId_;
  std::function<void()> onClose_;
  View view_ = View::urlInput;
  QLineEdit* url_;
  QWidget* titleLabel_;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  QMap<int, bool> expanded_;
  QString message_;
  QString progress_;
  QString saveLabel_;
  bool canSave_ = false;
  ImportPhase lastPhase_ = ImportPhase::idle;
};

}  // namespace corvane::app
