#pragma once

#include <QString>
#include <stdexcept>

// The three ways backup work fails; each carries a fixed English message that the backup flow
// shows as it is (what() holds it too, so log::describeError reads it like any error's).
namespace corvane::app::backup {

class BackupError : public std::runtime_error {
 public:
  explicit BackupError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// Malformed or unsupported input.
class BackupFormatError : public BackupError {
 public:
  using BackupError::BackupError;
};

// Not possible in the present state.
class BackupStateError : public BackupError {
 public:
  using BackupError::BackupError;
};

// A caller's misuse.
class BackupInvalidArgumentError : public BackupError {
 public:
  using BackupError::BackupError;
};

}  // namespace corvane::app::backup
