#include "app/my_app.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/core/services/snackbar_service.h"

namespace corvane::app {

MyApp::MyApp(QStringList arguments, QWidget* parent)
    : QWidget(parent), arguments_(std::move(arguments)) {
  setObjectName(QStringLiteral("myApp"));
  messenger_ = new ScaffoldMessenger(this);
  SnackbarService::messengerKey().attach(messenger_);
}

MyApp::~MyApp() = default;

}  // namespace corvane::app
