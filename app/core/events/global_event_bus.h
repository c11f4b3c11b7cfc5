#pragma once

#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane::app {

// An error the user is told about through the global error bus. Only the subclasses are
// published; each renders its own text.
class AppError : public std::exception {
 public:
  ~AppError() override = default;
  virtual QString toString() const = 0;
  const char* what() const noexcept override;

 private:
  mutable std::string what_;
};

// A request for a plug-in that is not loaded.
class PluginNotLoadedError : public AppError {
 public:
  explicit PluginNotLoadedError(QString pluginId, std::optional<QString> mediaId = std::nullopt)
      : pluginId_(std::move(pluginId)), mediaId_(std::move(mediaId)) {}
  const QString& pluginId() const { return pluginId_; }
  const std::optional<QString>& mediaId() const { return mediaId_; }
  QString toString() const override;

 private:
  QString pluginId_;
  std::optional<QString> mediaId_;
};

// A plug-in that failed; `error` is its message.
class PluginErrorEvent : public AppError {
 public:
  PluginErrorEvent(QString pluginId, QString error)
      : pluginId_(std::move(pluginId)), error_(std::move(error)) {}
  const QString& pluginId() const { return pluginId_; }
  const QString& error() const { return error_; }
  QString toString() const override;

 private:
  QString pluginId_;
  QString error_;
};

// A track or item whose id is not a media id; the id is kept unchanged.
class MalformedMediaIdError : public AppError {
 public:
  explicit MalformedMediaIdError(QString mediaId) : mediaId_(std::move(mediaId)) {}
  const QString& mediaId() const { return mediaId_; }
  QString toString() const override;

 private:
  QString mediaId_;
};

using AppErrorPtr = std::shared_ptr<const AppError>;

// The app-wide broadcast of errors the user must see. Publishers call emitError from anywhere on
// the UI thread; listeners (the desktop frame's snackbar listener) receive each error after the
// publisher has returned to the event loop. Nothing is filtered, repeated or kept for late
// listeners.
class GlobalEventBus : public QObject {
  Q_OBJECT
 public:
  static GlobalEventBus& instance();

  // Logs "GlobalEventBus: " and the error's text, then broadcasts it. Never fails.
  void emitError(AppErrorPtr error);
  template <class E>
  requires std::derived_from<E, AppError>
  void emitError(E error) { emitError(AppErrorPtr(std::make_shared<const E>(std::move(error)))); }

  // Subscribes `listener` for as long as `context` lives (or until the connection is cut); each
  // error comes through the event loop, in emit order.
  QMetaObject::Connection listen(QObject* context,
                                 std::function<void(const AppErrorPtr&)> listener);

 Q_SIGNALS:
  // Every error, as it is emitted. Connect through `listen` (or queued) to get the bus's
  // asynchronous delivery.
  void errors(corvane::app::AppErrorPtr error);

 private:
  GlobalEventBus();
};

// Whether `pluginId` is among the loaded plug-ins; when not, a PluginNotLoadedError (without a
// media id) goes on the bus.
bool requirePlugin(const QString& pluginId, const QSet<QString>& loadedPluginIds);

}  // namespace corvane::app

Q_DECLARE_METATYPE(corvane::app::AppErrorPtr)
