// The title fixer's one window: an instruction, the "Dong y" button, the count
// of pages processed and the "Ket thuc" label that ends the program.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

// A label that reports a click (a press and release of the left button on it).
class TClickLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class TForm1 : public QWidget {
 public:
  explicit TForm1(QWidget* parent = nullptr);

  void Button1Click();  // "Dong y": fixes every page and shows the count
  void Label3Click();   // "Ket thuc": closes the window

  QLabel* Label1;
  QPushButton* Button1;
  QLabel* Label2;
  QLineEdit* Edit1;
  TClickLabel* Label3;
};
