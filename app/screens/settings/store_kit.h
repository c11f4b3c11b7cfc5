#pragma once

// The pieces the plug-in store's pages share: multi-line texts cut with an ellipsis, small
// badges and the store's buttons.

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/elided_text.h"
#include "app/screens/widgets/glyph.h"

namespace corvane::app {

class ProgressSpinner;

// The year-month-day of a repository's generation time: a time given with a zone or offset in
// UTC, any other as written.
QString repositoryDateText(const QDateTime& time);

// A small rounded label: an 11-pixel glyph before an 11-pixel text (or the text alone).
class StoreBadge : public QWidget {
  Q_OBJECT
 public:
  StoreBadge(std::optional<Glyph> glyph, QString text, QColor color, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<Glyph> glyph_;
  QString text_;
  QColor color_;
};

// The store's action button: a bold label in its colour on a faint fill of it, optionally after
// a glyph. While busy it shows a spinner instead of the label and does nothing; disabled, it is
// greyed and does nothing.
class StoreButton : public Clickable {
  Q_OBJECT
 public:
  StoreButton(QString label, QColor color, std::optional<Glyph> glyph, std::function<void()> onTap,
              QWidget* parent = nullptr);
  void setLook(QString label, QColor color, bool busy, bool disabled);
  const QString& label() const { return label_; }
  bool isBusy() const { return busy_; }
  bool isDisabled() const { return disabled_; }
  QColor color() const { return color_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;

  QString label_;
  QColor color_;
  std::optional<Glyph> glyph_;
  std::function<void()> onTap_;
  bool busy_ = false;
  bool disabled_ = false;
  ProgressSpinner* spinner_;
};

// The small orange sign after the name of a plug-in whose installed manifest is outdated, with
// the reason as its tooltip (the manager's cards and the store's tiles).
class OutdatedManifestSign : public QWidget {
 public:
  OutdatedManifestSign(const QString& tooltip, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvane::app
