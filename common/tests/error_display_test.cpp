#include <QtTest>
class ErrorDisplayTest : public QObject { Q_OBJECT };
QTEST_MAIN(ErrorDisplayTest)
#include "error_display_test.moc"
