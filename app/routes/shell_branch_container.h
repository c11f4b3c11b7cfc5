#pragma once

#include <QList>
#include <QWidget>

class QStackedLayout;

namespace corvane::app {

// The shell's branches side by side: every branch's pages stay alive, only the current one is
// shown (the others are laid out but neither painted nor reachable by the mouse).
class ShellBranchContainer : public QWidget {
  Q_OBJECT
 public:
  ShellBranchContainer(int currentIndex, QList<QWidget*> branchNavigators,
                       QWidget* parent = nullptr);

  int currentIndex() const { return currentIndex_; }
  void setCurrentIndex(int index);
  const QList<QWidget*>& branches() const { return branches_; }

 private:
  int currentIndex_;
  QList<QWidget*> branches_;
  QStackedLayout* stack_;
};

}  // namespace corvane::app
