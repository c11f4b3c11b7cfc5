#pragma once

#include <QCoroTask>
#include <QIODevice>
#include <QRect>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/models/backup/backup_document.h"

namespace corvane::app::backup {

// The boundary between backup work and the user's files: picking an import into a private
// staging folder, telling a delivered file by its marker, releasing staging folders, safe file
// names, saving and sharing an export, and reading a JSON backup off the UI thread.
class BackupFiles {
 public:
  static constexpr qint64 maxPickedBytes = 268435456;  // 256 MiB
  static constexpr qint64 maxJsonBytes = 33554432;     // 32 MiB

  // What the open-file dialog hands over: the file's name, its reported size, and either a
  // stream of its content or its path.
  struct PickedFile {
    QString name;
    std::optional<qint64> size;
    std::shared_ptr<QIODevice> stream;
    QString path;
  };
  using OpenDialog = std::function<QCoro::Task<std::optional<PickedFile>>()>;
  // Given the suggested file name; answers the chosen path, or none when cancelled.
  using SaveDialog = std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)>;
  using ShareSheet = std::function<QCoro::Task<>(QString path, QString mimeType, QString subject,
                                                 std::optional<QRect> anchor)>;

  // Without dialogs given, the system's file dialogs are used; sharing then shows the file in
  // the system's file manager, the desktop's nearest thing to a share sheet.
  explicit BackupFiles(QSet<QString> stagingFolders = {}, OpenDialog openDialog = {},
                       SaveDialog saveDialog = {}, ShareSheet shareSheet = {},
                       QString temporaryDir = {});

  QCoro::Task<std::optional<QString>> pick();
  QCoro::Task<std::optional<QString>> deliveryId(QString path) const;
  QCoro::Task<> release(QString path);
  static QString safeName(const QString& name);
  static QCoro::Task<BackupDocument> readJson(QString path);
  // Copies the export where the user chooses; the export itself is removed afterwards (also when
  // the user cancels or the copy fails), unless it was chosen as the place to save to.
  QCoro::Task<std::optional<QString>> save(QString path) const;
  QCoro::Task<> share(QString path, std::optional<QRect> anchor) const;

  const QSet<QString>& stagingFolders() const { return staging_; }
  // Tests check the limit with a smaller one instead of copying 256 MiB.
  void setPickLimit(qint64 bytes) { pickLimit_ = bytes; }

 private:
  // The staging folder that holds `path`, or none when it is not one.
  std::optional<QString> stagingFolderOf(const QString& path) const;

  QSet<QString> staging_;
  OpenDialog openDialog_;
  SaveDialog saveDialog_;
  ShareSheet shareSheet_;
  QString tempDir_;
  qint64 pickLimit_ = maxPickedBytes;
};

}  // namespace corvane::app::backup
