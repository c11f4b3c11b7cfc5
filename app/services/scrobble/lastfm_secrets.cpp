#include "app/services/scrobble/lastfm_secrets.h"

#include "app/services/keyring.h"

namespace corvane::app::scrobble {

LastFmSecrets::Backend LastFmSecrets::keyring() {
  return Backend{[](QString name) { return Keyring::read(service, std::move(name)); },
                 [](QString name, QString value) {
                   return Keyring::write(service, std::move(name), std::move(value));
                 },
                 [](QString name) { return Keyring::remove(service, std::move(name)); }};
}

LastFmSecrets::Backend& LastFmSecrets::backend() {
  static Backend current = keyring();
  return current;
}

QCoro::Task<std::optional<QString>> LastFmSecrets::read(QString name) {
  auto reading = backend().read(std::move(name));
  co_return co_await reading;
}

QCoro::Task<> LastFmSecrets::write(QString name, QString value) {
  auto writing = backend().write(std::move(name), std::move(value));
  co_await writing;
}

QCoro::Task<> LastFmSecrets::remove(QString name) {
  auto removing = backend().remove(std::move(name));
  co_await removing;
}

}  // namespace corvane::app::scrobble
