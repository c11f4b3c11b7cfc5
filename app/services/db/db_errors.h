#pragma once

#include <QString>
#include <stdexcept>

namespace corvane::app::db {

// Text that does not have the form it must have (a reset request, a number).
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// A file or folder that is missing or cannot be read, written or removed.
class FileSystemError : public std::runtime_error {
 public:
  explicit FileSystemError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// An argument that an operation cannot work with ("Track ID must not be empty.").
class InvalidArgumentError : public std::invalid_argument {
 public:
  explicit InvalidArgumentError(const QString& message)
      : std::invalid_argument(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

}  // namespace corvane::app::db
