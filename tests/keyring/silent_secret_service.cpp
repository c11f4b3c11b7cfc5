// A Secret Service that never answers: it owns the service's name on the session bus, takes
// every call and replies to none, as a keyring does while it waits for an unlock prompt nobody
// answers. Run by with_secret_service.sh --silent.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

class Silent : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  // Handled, and no reply sent.
  bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  Silent silent;
  if (!bus.registerVirtualObject(QStringLiteral("/"), &silent,
                                 QDBusConnection::SubPath) ||
      !bus.registerService(QStringLiteral("org.freedesktop.secrets"))) {
    std::fprintf(stderr, "cannot own org.freedesktop.secrets: %s\n",
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  return app.exec();
}
