#include "editor/edit_form.h"

TEditForm::TEditForm(QWidget *AOwner, TServer *AServer, TServerNode *ANode,
                     const QString &AFileName, int ANumber)
    : QWidget(AOwner), Server(AServer), Node(ANode), NodeName(QString::number(ANumber)),
      FNumber(ANumber)
{
    Q_UNUSED(AFileName);
}

TEditForm::~TEditForm() = default;

void TEditForm::CustomizeEditor(platform::TCodeEditor *AEditor,
                                const TServer::TEditorSettings &ASettings)
{
    Q_UNUSED(AEditor);
    Q_UNUSED(ASettings);
}

void TEditForm::MakeCaption() {}
void TEditForm::OnConnect() {}
void TEditForm::ApplySettings() {}
void TEditForm::OpenFile(const QString &AFileName)
{
    Q_UNUSED(AFileName);
}
void TEditForm::ShowStatusBarInfo() {}
TProcess *TEditForm::Process() const
{
    return nullptr;
}
