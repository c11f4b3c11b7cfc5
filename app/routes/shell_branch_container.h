#pragma once

#include <QList>
#include <QWidget>

class QStackedLayout;

namespace corvane::app {

// The bottom inset the current branch sees: the window's bottom inset (an on-screen keyboard)
// less the part of the window below this container; hidden branches see none.
int activeBottomInset(int windowHeight, int availableMaxHeight, bool maxHeightFinite,
                      int windowBottomInset);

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
