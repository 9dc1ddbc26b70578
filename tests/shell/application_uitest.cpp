// The application object: an exception that escapes an event handler ends that event,
// not the program; Qt's own texts are Russian.

#include "shell/application.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <stdexcept>

namespace
{

// A button whose handler of a queued command fails the way a sort runs out of memory.
class TFailingButton : public QPushButton
{
public:
    int Commands = 0;
    bool Fail = true;

protected:
    void customEvent(QEvent *) override
    {
        ++Commands;
        if (Fail)
            throw std::bad_alloc();
    }
};

} // namespace

class TApplicationTest : public QObject
{
    Q_OBJECT

private slots:
    void aFailedEventIsShownAndTheWindowGoesOn()
    {
        TFailingButton button;
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QString shown;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->close();
            }
        });
        poll.start(20);
        QCoreApplication::postEvent(&button, new QEvent(QEvent::User));
        QTRY_COMPARE(shown, QStringLiteral("Недостаточно памяти для выполнения операции."));
        QCOMPARE(button.Commands, 1);
        // The window goes on: it still takes clicks and commands.
        button.Fail = false;
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCoreApplication::postEvent(&button, new QEvent(QEvent::User));
        QTRY_COMPARE(button.Commands, 2);
    }

    void qtsOwnButtonsSpeakRussian()
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrova"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')),
                 QStringLiteral("Да"));
        QCOMPARE(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')),
                 QStringLiteral("Нет"));
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "application_uitest.moc"
