#include "results/result_panel.h"

#include "results/result_list.h"

TResultPanel::TResultPanel(TEditForm *AForm, QWidget *AParent) : QWidget(AParent), FForm(AForm)
{
    hide();
}

TResultPanel::~TResultPanel()
{
    if (FProcess)
        FProcess->Stop();
}

void TResultPanel::RunQuery(const QString &AText)
{
    Q_UNUSED(AText);
}

void TResultPanel::Stop()
{
    if (FProcess)
        FProcess->Stop();
}

void TResultPanel::ShowPanel(bool AShow)
{
    setVisible(AShow);
}

void TResultPanel::actCloseResExecute()
{
    ShowPanel(false);
}

QList<TResultGrid *> TResultPanel::Grids() const
{
    return {};
}

void TResultPanel::VTShowStatus(TResultGrid *AGrid)
{
    Q_UNUSED(AGrid);
}

void TResultPanel::ShowHint(TResultGrid *AGrid, int AColumn)
{
    Q_UNUSED(AGrid);
    Q_UNUSED(AColumn);
}

void TResultPanel::DestroyHint() {}
void TResultPanel::VTStartSearch(TResultGrid *AVT)
{
    Q_UNUSED(AVT);
}
void TResultPanel::VTFindStr(TResultGrid *AVT, bool ABack)
{
    Q_UNUSED(AVT);
    Q_UNUSED(ABack);
}
void TResultPanel::RemoveControl(QWidget *AControl)
{
    Q_UNUSED(AControl);
}
void TResultPanel::SetProgress(const QString &AText)
{
    FProgress = AText;
}
void TResultPanel::PrintMsg(const QString &AMsg, bool AFlError)
{
    Q_UNUSED(AMsg);
    Q_UNUSED(AFlError);
}
void TResultPanel::AddResult(std::unique_ptr<TResultList> AList)
{
    Q_UNUSED(AList);
}
void TResultPanel::RunFinished()
{
    FProcess = nullptr;
    emit RunStateChanged();
}
bool TResultPanel::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    return QWidget::eventFilter(AWatched, AEvent);
}
void TResultPanel::MemoKeyDown(QPlainTextEdit *AMemo, QKeyEvent *AEvent)
{
    Q_UNUSED(AMemo);
    Q_UNUSED(AEvent);
}
void TResultPanel::SetGridStatus(const QString &AText)
{
    FGridStatus = AText;
}
void TResultPanel::UpdateActions(bool ARunning)
{
    Q_UNUSED(ARunning);
}
std::shared_ptr<db::TSession> TResultPanel::Session()
{
    return FSession;
}
