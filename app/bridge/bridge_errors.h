#pragma once

// What a bridge call can raise on the app side.

#include <QString>

#include <exception>
#include <string>

namespace corvane::app::bridge {

class BridgeException : public std::exception {
 public:
  explicit BridgeException(QString message)
      : message_(std::move(message)), what_(message_.toStdString()) {}
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::string what_;
};

// The bridge is not usable in this state: used before start-up, started twice, or facing a
// library built from another interface.
class BridgeStateError : public BridgeException {
 public:
  using BridgeException::BridgeException;
};

// The native library file could not be opened; the text is the system's load error.
class BridgeLoadError : public BridgeException {
 public:
  using BridgeException::BridgeException;
};

// An export the bridge needs is not in the library.
class BridgeLookupError : public BridgeException {
 public:
  using BridgeException::BridgeException;
};

// The error text a native function answered with. Callers match on `text()`, which is the
// native text unchanged (for plug-in requests a "PLUGIN_ERROR::" text).
class NativeError : public BridgeException {
 public:
  explicit NativeError(QString text) : BridgeException(text), text_(std::move(text)) {}
  const QString& text() const { return text_; }

 private:
  QString text_;
};

// The native side failed beyond recovery, a synchronous call failed in the bridge itself, or
// the app's event loop ended before the answer came.
class NativePanicException : public BridgeException {
 public:
  using BridgeException::BridgeException;
};

// An answer that does not decode: an enum index outside its members or a message that ends
// before all its values were read.
class BridgeRangeError : public BridgeException {
 public:
  using BridgeException::BridgeException;
};

// A union tag outside its variants; the message is empty.
class BridgeUnimplementedError : public BridgeException {
 public:
  using BridgeException::BridgeException;
};

// A text in an answer that is not valid UTF-8.
class BridgeFormatError : public BridgeException {
 public:
  using BridgeException::BridgeException;
};

// An answer the bridge cannot interpret: an error without a decoder, or an unknown action.
class BridgeGenericException : public BridgeException {
 public:
  using BridgeException::BridgeException;
};

}  // namespace corvane::app::bridge
