#pragma once
// One running Corvane per user session. The first instance holds a lock file and listens on a
// local socket, both in a folder only the user can enter (the user's runtime folder, else a
// private one in the user's cache folder); a later start finds the lock held, asks the first
// instance to bring its window to the front and ends.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

namespace corvane::runner {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // `folder` is where the lock and the socket live; empty means `lockFolder()`.
  explicit SingleInstance(QString name, QString folder = {}, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True for the first instance, and when no lock could be made at all (then this start goes
  // on unprotected, as a first instance).
  bool isFirst() const { return first_; }

  // A later instance: asks the first one to show its window. False when the first instance
  // does not listen (yet, or any more); the caller ends either way.
  bool activateFirst(int timeoutMs = 2000);

  // The first instance: called on the UI thread whenever a later start asked for the window.
  void onActivate(std::function<void()> handler) { activate_ = std::move(handler); }

 private:
  void listen();

  QString socketPath_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  std::function<void()> activate_;
  bool first_ = true;
};

// `path` as a folder only this user may use: made with mode 0700 when missing, its mode
// tightened to 0700 when it is the user's own; empty when it cannot be made, is a link or
// belongs to someone else.
QString privateFolder(const QString& path);

// Where the lock and the socket live: the user's runtime folder when the session names one that
// is the user's own, else the private folder "corvane-runtime" in the user's cache folder; empty
// when neither can be had. Never the shared temporary folder.
QString lockFolder();

// Brings the first instance's main window back: restored when minimised, shown when hidden
// (to the tray), and raised to the front.
void bringToFront(const QString& windowTitle);

}  // namespace corvane::runner
