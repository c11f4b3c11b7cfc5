#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "app/platform/package_info.h"
#include "app/screens/utility/changelog_reader.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

class QGraphicsOpacityEffect;

namespace corvane::app {

// A run of an item's text as it is drawn: plain, **bold** or `code` (marks removed).
struct StyledPiece {
  enum class Kind { plain, bold, code };
  Kind kind;
  QString text;
  bool operator==(const StyledPiece&) const = default;
};
QList<StyledPiece> styleItemText(const QString& text);

// A release date as the screen shows it: an ISO-8601 date in the locale's medium form, any
// other text as written.
QString changelogDateText(const QString& date, const QLocale& locale);

enum class ChangelogBadge { none, latest, current, update };

// The header of one release: its title, date, badge and expansion arrow. It is a checkable
// button: checked is expanded, and a click or the keyboard toggles it.
class VersionCard : public QAbstractButton {
  Q_OBJECT
 public:
  VersionCard(const Version& version, const std::optional<QString>& installed,
              const std::optional<QString>& latest, bool expanded, QWidget* parent = nullptr);
  QString title() const;
  // The date line, or none when the release has no date.
  std::optional<QString> dateText() const;
  ChangelogBadge badge() const { return badge_; }
  bool isExpanded() const { return isChecked(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void relabel();
  Version version_;
  bool unreleased_;
  ChangelogBadge badge_;
  QLabel* title_;
  QLabel* date_ = nullptr;
  QLabel* badgeLabel_ = nullptr;
};

// One shown release: its card and, while expanded, one header row per category followed by
// the category's items.
class ReleaseBlock : public QWidget {
  Q_OBJECT
 public:
  ReleaseBlock(const Version& version, const std::optional<QString>& installed,
               const std::optional<QString>& latest, bool highlighted, bool expanded,
               QWidget* parent = nullptr);
  const Version& version() const { return version_; }
  bool isHighlighted() const { return highlighted_; }
  bool isExpanded() const { return body_ != nullptr && !body_->isHidden(); }
  VersionCard* card() const { return card_; }

 private:
  void setExpanded(bool expanded);
  Version version_;
  bool highlighted_;
  VersionCard* card_;
  QWidget* body_ = nullptr;
};

// What changed in the installed version: the newest release, the unreleased section and every
// release down to the installed one, as collapsible cards. Opening it marks the installed
// version's changelog as read.
class ChangelogScreen : public QWidget {
  Q_OBJECT
 public:
  // Stores "v" + the installed version as the setting "readChangelogs".
  using MarkRead = std::function<QCoro::Task<>(QString value)>;
  // The installed version, or none when it cannot be read.
  using PackageInfoRead = std::function<std::optional<platform::PackageInfo>()>;

  ChangelogScreen(QString changelog, MarkRead markRead, PackageInfoRead packageInfo = {},
                  QWidget* parent = nullptr);

  const QString& changelogText() const { return text_; }
  void setChangelogText(QString changelog);
  void setOnBack(std::function<void()> onBack) { onBack_ = std::move(onBack); }
  void back();

  // Until the installed version is read and marked as read.
  bool isPending() const { return pending_; }
  const Changelog& changelog() const { return changelog_; }
  // "v" + the installed version, or none.
  const std::optional<QString>& installedLabel() const { return installed_; }
  QList<ReleaseBlock*> releaseBlocks() const { return blocks_; }
  bool showsEmptyState() const;

  static constexpr int maxBodyWidth = 800;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QCoro::Task<> readPackageInfo();
  void rebuildBody();

  QString text_;
  Changelog changelog_;
  MarkRead markRead_;
  PackageInfoRead packageInfo_;
  std::function<void()> onBack_;
  bool pending_ = true;
  std::optional<QString> installed_;
  QWidget* column_;
  QVBoxLayout* columnLayout_;
  QList<ReleaseBlock*> blocks_;
};

// A page that slides up when it is first shown, over a picture of what it covers, and is then
// the page itself.
class SlideUpPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds slideDuration{300};
  // How the page comes in: over `duration`, from `from` times its height below its place, and
  // fading in when `fade` is set.
  struct Entrance {
    std::chrono::milliseconds duration;
    qreal from;
    bool fade;
  };
  // The changelog: from the bottom edge.
  static constexpr Entrance fromBottom{slideDuration, 1.0, false};
  // About, in the changelog's place: a short rise while it fades in.
  static constexpr Entrance riseAndFade{std::chrono::milliseconds(280), 0.1, true};

  SlideUpPage(QWidget* content, QPixmap covered = {}, QWidget* parent = nullptr,
              Entrance entrance = fromBottom);
  QWidget* content() const { return content_; }
  // 0 before the slide, 1 once the content is in place.
  qreal progress() const { return progress_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
  QWidget* content_;
  QPixmap covered_;
  Entrance entrance_;
  qreal progress_ = 0.0;
  QVariantAnimation* slide_ = nullptr;
  QGraphicsOpacityEffect* fade_ = nullptr;
};

// The changelog's routed page: the screen inside the app, writing "readChangelogs" through the
// settings holder, sliding in over `covered`. Back puts the About page in its place.
QWidget* changelogPage(const QString& changelog, QPixmap covered = {});

}  // namespace corvane::app
