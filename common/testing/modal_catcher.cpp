/*
 * Looks for a message box every 10 ms; the timer also fires inside the box's own event loop, while
 * the code that opened it is blocked.
 */
#include "modal_catcher.h"

#include <QAbstractButton>
#include <QApplication>

namespace common::testing {

ModalCatcher::ModalCatcher() {
  connect(&timer_, &QTimer::timeout, this, &ModalCatcher::Poll);
  timer_.start(10);
}

void ModalCatcher::Poll() {
  if (box_.seen) return;
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr) return;
  box_.seen = true;
  box_.title = box->windowTitle();
  box_.text = box->text();
  box_.informative = box->informativeText();
  box_.icon = box->icon();
  box_.width = box->width();
  for (QAbstractButton* button : box->buttons()) box_.buttons << button->text();
  // Everything is recorded before the click, since the box may be gone once it is closed.
  timer_.stop();
  const auto buttons = box->buttons();
  if (!buttons.isEmpty()) {
    buttons.first()->click();
  } else {
    box->reject();
  }
}

}  // namespace common::testing
