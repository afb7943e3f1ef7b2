// Test support: answers the next modal message box and records what it showed.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace common::testing {

struct CaughtBox {
  bool seen = false;
  QString title;
  QString text;
  QString informative;  // the box's informative text, below its text
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  int width = 0;
};

// Polls for a modal QMessageBox while alive; the first one found is recorded
// and closed with its first button.
class ModalCatcher : public QObject {
 public:
  ModalCatcher();
  const CaughtBox& box() const { return box_; }

 private:
  void Poll();
  QTimer timer_;
  CaughtBox box_;
};

}  // namespace common::testing
