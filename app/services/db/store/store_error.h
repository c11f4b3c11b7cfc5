#pragma once

#include <QString>
#include <stdexcept>

namespace corvane::app::db::store {

// Every failure of the object store: a failed open, a failed statement, misuse of transactions.
class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// A write gave a second record a value that a unique index without replace already holds.
class UniqueConstraintError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

// A transaction was misused: a write outside a write transaction, or a nested write transaction.
class TransactionError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

// Stored bytes that cannot be read back: text that is not UTF-8, a damaged record.
class RecordFormatError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

}  // namespace corvane::app::db::store
