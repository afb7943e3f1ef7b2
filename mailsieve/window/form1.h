// The collector's window: the typed file name, "OK" to run the collection,
// the result texts, "Finish" and "Cancel".
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "collector_run.h"

// The message shown when the input file does not open; the program then ends.
inline constexpr char kTestOpenFailed[] = "Loi vao/ra tep. Chuong trinh ket thuc. OK!";

class TForm1 : public QWidget {
 public:
  // Waiting for "OK"; Running from the click on; Done with the result shown;
  // Failed when a file step of the passes failed (no button shown then).
  enum class State { Waiting, Running, Done, Failed };

  explicit TForm1(QWidget* parent = nullptr);

  // "OK": builds the input's name, tests it, runs the passes, shows the result.
  void Button1Click();
  // "Finish" and "Cancel": close the window, which ends the program.
  void Button2Click();
  void Button3Click();

  State state() const { return state_; }

  QLabel* Label1;
  QLabel* Label2;  // not used
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;
  QLabel* Label9;
  QLabel* Label10;  // not used
  QLineEdit* Edit1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;

 private:
  State state_ = State::Waiting;
  // Holds the input file open from its test until the program ends.
  mailsieve::CollectorRun run_;
};
