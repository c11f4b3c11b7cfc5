#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/core/streams/streams.h"
#include "app/plugins/blocs/plugin_repository_cubit.h"
#include "app/screens/widgets/clickable.h"

class QLineEdit;
class QStackedWidget;

namespace corvane::app {

namespace plugins {
class PluginBloc;
}

class ElidedText;
class OverscrollRefresh;
class StoreBadge;
class StoreButton;
class TileGrid;

// One repository of the store tab. A readable one opens its detail page on a tap; one that
// could not be reached is marked so and offers only the copy and remove actions.
class RepoCard : public Clickable {
  Q_OBJECT
 public:
  static constexpr int iconBox = 44;

  RepoCard(const plugins::PluginRepositoryModel& repository, std::function<void()> onOpen,
           std::function<void()> onCopy, std::function<void()> onRemove, QWidget* parent);
  RepoCard(const plugins::UnreachableRepository& repository, std::function<void()> onCopy,
           std::function<void()> onRemove, QWidget* parent);

  const QString& url() const { return url_; }
  bool isReachable() const { return reachable_; }
  QWidget* urlStrip() const { return urlStrip_; }
  QWidget* removeButton() const { return remove_; }
  ElidedText* nameText() const { return name_; }
  ElidedText* descriptionText() const { return description_; }
  QList<StoreBadge*> badges() const { return badges_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void build(const QString& name, const QString& description, QList<StoreBadge*> badges,
             std::function<void()> onCopy, std::function<void()> onRemove);

  QString url_;
  bool reachable_;
  ElidedText* name_ = nullptr;
  ElidedText* description_ = nullptr;
  QWidget* urlStrip_ = nullptr;
  QWidget* remove_ = nullptr;
  QList<StoreBadge*> badges_;
};

// The dialog that asks for a repository's address. Only its button submits.
class AddRepositoryDialog : public QWidget {
  Q_OBJECT
 public:
  AddRepositoryDialog(const QString& draft, std::function<void(const QString&)> onDraft,
                      std::function<void(const QString&)> onSubmit, QWidget* parent = nullptr);
  QLineEdit* field() const { return field_; }
  StoreButton* submitButton() const { return submit_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* field_;
  StoreButton* submit_;
};

// The store tab of the plug-in manager: the stored plug-in repositories, each fetched afresh
// when the list loads, with adding, copying, removing and opening one. It reads the repository
// state holder that the manager made for it.
class PluginRepositoryView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int gridThreshold = 700;
  static constexpr int maxTileWidth = 450;
  static constexpr int tileHeight = 184;
  static constexpr int tileGap = 16;
  static constexpr int columnGap = 12;

  PluginRepositoryView(std::shared_ptr<plugins::PluginRepositoryCubit> cubit,
                       plugins::PluginBloc& bloc, QWidget* parent = nullptr);
  ~PluginRepositoryView() override;

  StoreButton* addButton() const { return add_; }
  TileGrid* grid() const { return grid_; }
  QList<RepoCard*> cards() const;
  RepoCard* card(const QString& url) const;
  // The body shown now: "loading", "empty", "list" or "none".
  QString shownBody() const;
  const QString& draft() const { return draft_; }
  // Pulling the loaded list down past its top reloads the repositories.
  OverscrollRefresh* pullRefresh() const { return pull_; }

  // Opens the add dialog, as the header's button does.
  void openAddDialog();

 private:
  void build();
  void render(const plugins::PluginRepositoryState& state);
  void showError(const QString& message);
  void open(const plugins::PluginRepositoryModel& repository);
  void copy(const QString& url);
  void start(QCoro::Task<void> (plugins::PluginRepositoryCubit::*action)(QString), QString url);

  std::shared_ptr<plugins::PluginRepositoryCubit> cubit_;
  plugins::PluginBloc& bloc_;
  Subscription subscription_;
  QString draft_;
  StoreButton* add_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QWidget* nothing_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* empty_ = nullptr;
  QWidget* list_ = nullptr;
  TileGrid* grid_ = nullptr;
  OverscrollRefresh* pull_ = nullptr;
};

}  // namespace corvane::app
