#pragma once

#include <QWidget>
#include <functional>

namespace corvane::app {

class StateProviders;

// A routed page whose screen needs the app's state holders: the screen is built once the page
// sits inside the app (where StateProviders::of finds them), at its first showing.
class ProvidedPage : public QWidget {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(StateProviders&, QWidget* parent)>;
  explicit ProvidedPage(Builder build, QWidget* parent = nullptr);
  // The screen, or null before it was built (or when the page is outside the app).
  QWidget* screen() const { return screen_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  Builder build_;
  QWidget* screen_ = nullptr;
};

}  // namespace corvane::app
