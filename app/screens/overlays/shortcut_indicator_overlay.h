#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include "app/l10n/app_localizations.h"
#include "app/services/shortcut_indicator_service.h"

namespace corvane::app {

enum class ShortcutIndicatorIcon { speaker, speakerMuted, shuffle, repeat, repeatOne, heart,
                                   heartOutline };

// What the card shows for one state.
struct ShortcutIndicatorContent {
  ShortcutIndicatorIcon icon = ShortcutIndicatorIcon::speaker;
  QColor iconColor;
  QString label;
  QColor labelColor;
  // The level bar, for volume and mute.
  bool showsLevel = false;
  double level = 0;
};

ShortcutIndicatorContent shortcutIndicatorContent(const ShortcutIndicatorState& state,
                                                  const l10n::AppLocalizations& texts);

// The card in the middle of the window; never takes pointer input.
class ShortcutIndicatorCard : public QWidget {
  Q_OBJECT
 public:
  explicit ShortcutIndicatorCard(ShortcutIndicatorCubit& cubit, QWidget* parent = nullptr);

  // 0 while nothing is drawn, 1 when fully shown.
  double progress() const { return progress_; }
  bool isDrawn() const { return drawn_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void onState();

  QPointer<ShortcutIndicatorCubit> cubit_;
  QVariantAnimation appear_;
  QVariantAnimation levelAnimation_;
  double progress_ = 0;
  double shownLevel_ = 0;
  bool drawn_ = false;
  bool wasVisible_ = false;
};

// The app's content with the shortcut confirmation card above it.
class ShortcutIndicatorOverlay : public QWidget {
  Q_OBJECT
 public:
  ShortcutIndicatorOverlay(QWidget* content, ShortcutIndicatorCubit& cubit,
                           QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  ShortcutIndicatorCard* card() const { return card_; }

 private:
  QWidget* content_;
  ShortcutIndicatorCard* card_;
};

}  // namespace corvane::app
