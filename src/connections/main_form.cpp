#include "main_form.h"

#include <QMdiArea>

TMainForm *MainForm = nullptr;

TMainForm::TMainForm(QWidget *AParent) : QMainWindow(AParent)
{
    MainForm = this;
    setWindowTitle(QStringLiteral("Kestrova"));
    Mdi = new QMdiArea(this);
    setCentralWidget(Mdi);
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
}
