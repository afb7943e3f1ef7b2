// The album builder's one window: the album's title and source, the slideshow
// speed, the addresses the pages link to, "Luu ket qua" and "Ket thuc".
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <cstdint>

#include "album_fields.h"

class TForm1 : public QWidget {
 public:
  explicit TForm1(QWidget* parent = nullptr);

  void FormCreate();
  void Button1Click();  // "Luu ket qua": writes the album's pages
  void Button2Click();  // "Ket thuc": packages the album and closes
  // The slideshow speed in milliseconds; reads Edit7 only when RadioButton4's
  // case applies, and may then raise the conversion error.
  std::int32_t SpeedChoice() const;

  QLabel* Label7;
  QLabel* Label4;
  QLineEdit* Edit4;
  QLabel* Label5;
  QLineEdit* Edit5;
  QLabel* Label3;
  QRadioButton* RadioButton3;
  QRadioButton* RadioButton2;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton4;
  QLineEdit* Edit7;
  QLabel* Label1;
  QLineEdit* Edit2;
  QLabel* Label2;
  QLineEdit* Edit3;
  QLabel* Label6;
  QLineEdit* Edit6;
  QLabel* Label12;
  QLabel* Label10;
  QLineEdit* Edit8;
  QLabel* Label11;
  QLineEdit* Edit9;
  QLabel* Label9;
  QPushButton* Button1;
  QLineEdit* Edit1;
  QLabel* Label8;
  QPushButton* Button2;

 private:
  albumsmith::AlbumFields Fields() const;
};
