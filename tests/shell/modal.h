#pragma once

// Answering the modal dialogs that the main window's commands open.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

// Runs AHandler on the next modal dialog as soon as it is shown. The returned watch
// goes away once it has fired.
inline QPointer<QTimer> OnModal(std::function<void(QWidget *)> AHandler)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, AHandler] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        AHandler(modal);
    });
    timer->start();
    return timer;
}

// Answers the next message box with AButton and hands back its text.
inline void AnswerMessage(QMessageBox::StandardButton AButton, QString *AText = nullptr)
{
    OnModal([AButton, AText](QWidget *AModal) {
        auto *box = qobject_cast<QMessageBox *>(AModal);
        QVERIFY(box);
        if (AText)
            *AText = box->text();
        box->button(AButton)->click();
    });
}
