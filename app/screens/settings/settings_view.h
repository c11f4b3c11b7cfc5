#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_services.h"
#include "app/screens/widgets/glyph.h"

class QScrollArea;

namespace corvane::app {

class StateProviders;
class SettingsTopBar;

// One row of the hub: an icon box, a one-line title over a subtitle of at most two lines, and
// a chevron.
class SettingsTile : public TappableWidget {
  Q_OBJECT
 public:
  SettingsTile(QString title, QString subtitle, Glyph icon, std::function<void()> onTap,
               bool emphasised = false, QWidget* parent = nullptr);
  const QString& title() const { return title_; }
  void setTexts(QString title, QString subtitle);
  // The lines as drawn at the current width.
  QString shownTitle() const;
  QStringList shownSubtitle() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int textWidth(int width) const;
  QFont titleFont() const;
  QFont subtitleFont() const;
  QString title_;
  QString subtitle_;
  Glyph icon_;
  bool emphasised_;
};

// A group of hub rows on one faint rounded fill, with dividers level with the row texts.
class SettingsSection : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsSection(QList<SettingsTile*> rows, QWidget* parent = nullptr);
  QList<SettingsTile*> rows() const { return rows_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<SettingsTile*> rows_;
};

// The entry page of all settings: one row per settings area, each opening that area's page on
// the navigator that holds the hub.
class SettingsView : public QWidget {
  Q_OBJECT
 public:
  // The page is built inside the navigator that shows it, so it finds the app's catalogue.
  using PageFactory = std::function<QWidget*(StateProviders*, QWidget* parent)>;
  struct Entry {
    int group;
    QString title;
    QString subtitle;
    Glyph icon;
    bool emphasised;
    QString pageName;
    PageFactory page;
  };

  explicit SettingsView(SettingsServices services = {}, QWidget* parent = nullptr);

  // The rows of the hub, in order, with the pages they open. Areas whose pages are not part
  // of the app yet have no row, nor the plug-in areas without the plug-in services.
  static QList<Entry> entries(const QWidget* place, const SettingsServices& services);
  // Opens the hub's page of that name as a new page on the navigator that holds `from`.
  static void openPage(QWidget* from, const QString& pageName,
                       const SettingsServices& services = {});

  const SettingsServices& services() const { return services_; }

  QList<SettingsSection*> sections() const { return sections_; }
  SettingsTopBar* topBar() const { return bar_; }
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void build();
  void relabel();
  SettingsServices services_;
  SettingsTopBar* bar_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QList<SettingsSection*> sections_;
};

}  // namespace corvane::app
