// The window side of the runtime: the default error display, the plain
// message box and one place that catches what a click handler raises.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QString>
#include <functional>
#include <string>

namespace common {

// The program's title: the file name of the program the person started (the
// command program, also in the window's program that it starts) up to the
// first dot, the rest lower case.
QString ProgramTitleQt();

// Takes the started program's file from the environment (and takes the
// variable out of it), for ProgramTitleQt. Called once as the window's
// program starts.
void TakeStartedProgram();

// Modal box: caption the program's title, stop icon, one "OK" button, the
// message with the full-stop rule applied, and below it `advice` (the file
// the error concerns and what to do) when there is one.
void ShowErrorBox(const std::string& message, const std::string& advice = {});

// Shows a raised error in the error box: an I/O error with the advice for
// its code and file (the file named from the working folder).
void ShowRaisedError(const std::exception& error);

// Modal box centred on the screen: caption the program's title, no icon, the
// text unchanged, one "OK" button.
void ShowPlainMessage(const QString& text);

// Runs a handler; an error it raises ends it and goes to the error display.
void RunGuarded(const std::function<void()>& handler);

// Connects a button's click to a handler run through RunGuarded.
template <typename Receiver>
void ConnectClick(QAbstractButton* button, Receiver* receiver, void (Receiver::*handler)()) {
  QObject::connect(button, &QAbstractButton::clicked, receiver,
                   [receiver, handler] { RunGuarded([&] { (receiver->*handler)(); }); });
}

// The application object: whatever escapes an event handler reaches the
// error display instead of ending the program.
class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace common
