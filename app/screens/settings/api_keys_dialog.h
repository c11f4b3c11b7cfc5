#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "app/bridge/generated/api.h"
#include "app/services/db/dao/plugin_storage_dao.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace corvane::app {

class SheetButton;

// The API keys a plug-in declares, one input each. Keys marked secret live in the user's
// keyring; the others in the plug-in storage table, from where the host gets them at the next
// start. Without a keyring the plain keys are still entered; the secret ones show why not.
class ApiKeysDialogContent : public QWidget {
  Q_OBJECT
 public:
  // The plain keys are read from and written to `storage`.
  ApiKeysDialogContent(bridge::Manifest manifest, db::PluginStorageDao storage,
                       QWidget* parent = nullptr);

  bool isReady() const { return ready_; }
  bool isSaving() const { return saving_; }
  // The input of a key id, or null before the stored values are read.
  QLineEdit* field(const QString& keyId) const;
  SheetButton* saveButton() const { return save_; }
  // The text shown instead of the inputs when they cannot be offered, or empty.
  QString problem() const;
  // Why the key's input takes no text (a secret key without a keyring), or empty.
  QString unavailableReason(const QString& keyId) const;
  void save();
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Key {
    QString id;
    bridge::KeyRequirement requirement;
    QLineEdit* field = nullptr;
    QString unavailable;  // why the key cannot be entered, or empty
  };
  static QCoro::Task<> load(QPointer<ApiKeysDialogContent> self);
  static QCoro::Task<> store(QPointer<ApiKeysDialogContent> self);
  void showInputs(const QList<std::optional<QString>>& values);
  void showProblem(const QString& text);

  bridge::Manifest manifest_;
  db::PluginStorageDao storage_;
  QList<Key> keys_;
  QVBoxLayout* column_;
  QWidget* loading_;
  QLabel* problem_ = nullptr;
  SheetButton* save_ = nullptr;
  bool ready_ = false;
  bool saving_ = false;
};

// Opens the keys dialog of a plug-in as a sheet over `context`'s window.
void showApiKeysDialog(QWidget* context, const bridge::Manifest& manifest,
                       db::PluginStorageDao storage);

}  // namespace corvane::app
