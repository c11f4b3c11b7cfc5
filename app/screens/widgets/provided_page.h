#pragma once

#include <QWidget>
#include <functional>

namespace corvane::app {

class StateProviders;
namespace l10n {
class AppLocalizations;
}

// A routed page whose screen needs the app's state holders: the screen is built once the page
// sits inside the app (where StateProviders::of finds them), at its first showing. A change of
// the app's language builds the screen anew with the new texts, unless the screen says it
// relabels itself (the dynamic property `relabelsItself`).
class ProvidedPage : public QWidget {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(StateProviders&, QWidget* parent)>;
  explicit ProvidedPage(Builder build, QWidget* parent = nullptr);
  static constexpr const char* relabelsItself = "relabelsItself";

  // The screen, or null before it was built (or when the page is outside the app).
  QWidget* screen() const { return screen_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildScreen();

  Builder build_;
  QWidget* screen_ = nullptr;
  bool rebuildPending_ = false;
  // The texts the screen was built with: a language change comes as several events (the app's
  // own and Qt's translators'), and a screen built after the first already has the new texts.
  const l10n::AppLocalizations* builtWith_ = nullptr;
};

}  // namespace corvane::app
