#pragma once

#include <QList>
#include <QWidget>
#include <functional>

#include "app/navigation/navigator.h"
#include "app/screens/widgets/elided_text.h"

class QHBoxLayout;

namespace corvane::app {

class IconButton;

// The bar over every settings page: a back arrow, the centred title and actions at the right.
class SettingsTopBar : public QWidget {
  Q_OBJECT
 public:
  SettingsTopBar(const QString& title, const QString& backTooltip, std::function<void()> onBack,
                 QWidget* parent = nullptr);
  // Replaces the actions at the right.
  void setActions(QList<QWidget*> actions);
  IconButton* backButton() const { return back_; }
  ElidedText* title() const { return title_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  IconButton* back_;
  ElidedText* title_;
  QWidget* actions_;
  QHBoxLayout* actionsRow_;
};

}  // namespace corvane::app
