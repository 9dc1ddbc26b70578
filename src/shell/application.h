#pragma once

#include <QApplication>
#include <QTranslator>

// The program's application object: its name, Qt's own texts in Russian, and the
// error box for failed events. An exception that escapes an event handler (out of
// memory while sorting a huge result, a failure nobody caught) would end the program;
// here it ends only that event and is shown in the program's error box once the event
// is over, and the windows stay usable.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &AArgc, char **AArgv);

    bool notify(QObject *AReceiver, QEvent *AEvent) override;

private:
    void ShowFailure(const QString &AText);

    QTranslator QtTexts;
};
