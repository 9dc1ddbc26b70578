#pragma once

#include "results/excel_export.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <vector>

class QThread;
class QTimer;
class QWidget;

// One export of a result panel to a workbook: the panel's message boxes and grids taken
// as they are shown, the workbook written on a thread of its own while a progress
// window tells how far it got and can stop it, then opened in the desktop's
// spreadsheet program. The file goes to a folder of the user's that lasts as long as
// the program, under a name of its own. The job deletes itself when it is over.
class TExcelExportJob : public QObject
{
    Q_OBJECT

public:
    // AControls are the panel's message boxes and grids in order; APanel shows the
    // progress and the messages and must stop the job (Release) before its grids go.
    TExcelExportJob(const std::vector<QWidget *> &AControls, QWidget *APanel);
    // Stops the export and waits for its thread.
    ~TExcelExportJob() override;

    // Stops the export and returns once no grid's rows are read any more.
    void Release();
    QString FileName() const { return File; }
    QProgressDialog *Progress() const { return ProgressDialog; }

    // The folder the workbooks go to; null when it cannot be made.
    static QString Folder();

signals:
    // The export is over, however it ended; the job goes away next.
    void Finished();

private:
    void Run();
    void ShowProgress();
    void Done();

    QPointer<QWidget> Panel;
    std::vector<TExportBlock> Blocks;
    int64_t TotalRows = 0;
    TExportControl Control;
    QString File;
    // Set by the thread: the file made visible, or the error that ended the export.
    QString Shown;
    QString Error;
    QThread *Thread = nullptr;
    QPointer<QProgressDialog> ProgressDialog;
    QTimer *ProgressTimer = nullptr;
};
