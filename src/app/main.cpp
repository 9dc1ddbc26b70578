#include "shell/application.h"
#include "shell/main_form.h"

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    // The main window saves settings and connections when it is destroyed, so it
    // must be gone before the application object.
    auto *mainForm = new TMainForm;
    mainForm->show();
    const int result = QApplication::exec();
    delete mainForm;
    return result;
}
