#include "form1.h"

#include <QMouseEvent>

#include "error_display.h"
#include "form_setup.h"
#include "title_run.h"

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Titlemend"));
  setFont(common::ClassicFont(13));

  Label1 = new QLabel(
      QStringLiteral("Neu web page chua co tieu de thi them vao, neu co thi chinh cho khop voi ten file"), this);
  Label1->setGeometry(88, 56, 695, 25);
  Button1 = new QPushButton(QStringLiteral("Dong y"), this);
  Button1->setGeometry(352, 112, 129, 25);
  Label2 = new QLabel(QStringLiteral("So files da xu ly"), this);
  Label2->setGeometry(88, 168, 136, 25);
  Edit1 = new QLineEdit(this);
  Edit1->setGeometry(240, 168, 89, 33);
  Label3 = new TClickLabel(QStringLiteral("Ket thuc"), this);
  Label3->setGeometry(384, 168, 72, 25);
  Label3->setAlignment(Qt::AlignCenter);
  for (QWidget* control : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Button1),
                           static_cast<QWidget*>(Label2), static_cast<QWidget*>(Edit1),
                           static_cast<QWidget*>(Label3)}) {
    control->setFont(common::ClassicFont(20));
  }

  setTabOrder(Button1, Edit1);
  Button1->setFocus();

  common::ConnectClick(Button1, this, &TForm1::Button1Click);
  connect(Label3, &TClickLabel::clicked, this, [this] { common::RunGuarded([this] { Label3Click(); }); });

  common::SetUpForm(this, {.designDpi = 120,
                           .position = {192, 146},
                           .outerSize = {870, 640},
                           .icon = QStringLiteral(":/icons/titlemend.svg"),
                           .enterButton = Button1});
}

void TForm1::Button1Click() {
  const titlemend::PageCount count = titlemend::FixAllPages();
  Edit1->setText(QString::number(count));
}

void TForm1::Label3Click() { close(); }
