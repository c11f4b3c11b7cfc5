#include "app/routes/shell_branch_container.h"

#include <QStackedLayout>

namespace corvane::app {

ShellBranchContainer::ShellBranchContainer(int currentIndex, QList<QWidget*> branchNavigators,
                                           QWidget* parent)
    : QWidget(parent), currentIndex_(currentIndex), branches_(std::move(branchNavigators)) {
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  for (QWidget* branch : branches_) stack_->addWidget(branch);
  setCurrentIndex(currentIndex);
}

void ShellBranchContainer::setCurrentIndex(int index) {
  if (index < 0 || index >= branches_.size()) return;
  currentIndex_ = index;
  stack_->setCurrentIndex(index);
}

}  // namespace corvane::app
