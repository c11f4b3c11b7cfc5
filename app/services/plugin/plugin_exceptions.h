#pragma once

// The errors of the plug-in client. Every failure of a plug-in operation reaches the rest of
// the app as one of these, so callers match on the class rather than on texts.

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvane::app::plugins {

// A call made in a state that does not allow it (the plug-in manager does not exist yet).
class StateError : public std::logic_error {
 public:
  explicit StateError(const QString& message) : std::logic_error(message.toStdString()) {}
};

class PluginException : public std::exception {
 public:
  PluginException(std::optional<QString> pluginId, QString message,
                  std::exception_ptr cause = nullptr);

  const std::optional<QString>& pluginId() const { return pluginId_; }
  const QString& message() const { return message_; }
  const std::exception_ptr& cause() const { return cause_; }

  // The class name, ": " and the message, then " [plugin: id]" and " (cause: ...)" when set.
  QString toString() const;
  const char* what() const noexcept override;

 protected:
  virtual const char* className() const { return "PluginException"; }

 private:
  std::optional<QString> pluginId_;
  QString message_;
  std::exception_ptr cause_;
  mutable std::string what_;
};

class PluginExecutionException : public PluginException {
 public:
  using PluginException::PluginException;

 protected:
  const char* className() const override { return "PluginExecutionException"; }
};

class PluginNotLoadedException : public PluginException {
 public:
  PluginNotLoadedException(QString pluginId, QString message)
      : PluginException(std::move(pluginId), std::move(message)) {}

 protected:
  const char* className() const override { return "PluginNotLoadedException"; }
};

class PluginNotFoundException : public PluginException {
 public:
  PluginNotFoundException(QString pluginId, QString message)
      : PluginException(std::move(pluginId), std::move(message)) {}

 protected:
  const char* className() const override { return "PluginNotFoundException"; }
};

class PluginInstallException : public PluginException {
 public:
  PluginInstallException(QString message, std::exception_ptr cause)
      : PluginException(std::nullopt, std::move(message), std::move(cause)) {}

 protected:
  PluginInstallException(QString pluginId, QString message)
      : PluginException(std::move(pluginId), std::move(message)) {}
  const char* className() const override { return "PluginInstallException"; }
};

class PluginCountryRestrictedException : public PluginInstallException {
 public:
  PluginCountryRestrictedException(QString pluginId, QString message)
      : PluginInstallException(std::move(pluginId), std::move(message)) {}

 protected:
  const char* className() const override { return "PluginCountryRestrictedException"; }
};

}  // namespace corvane::app::plugins
