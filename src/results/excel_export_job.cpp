/*
 * Runs one export as a QObject owned by the panel. The constructor snapshots each control into a
 * TExportBlock, picks a fresh workbook name in the shared folder, shows a progress dialog fed by a
 * 200 ms timer, and starts a QThread that runs ExportToExcel into an xlsx target. The window and
 * the thread share Control. The thread writes Shown and Error, which Done reads only after waiting
 * for the thread. Done tears down the window parts, emits Finished, schedules the job's deletion,
 * and then opens the workbook or shows the error.
 */
#include "results/excel_export_job.h"

#include "platform/error.h"
#include "platform/worker_thread.h"
#include "platform/xlsx_spreadsheet.h"
#include "results/result_grid.h"
#include "results/result_model.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace
{

// A message box of the program, shown when the job is gone already.
void Tell(QWidget *AParent, QMessageBox::Icon AIcon, const QString &AText)
{
    QMessageBox box(AIcon, QStringLiteral("Kestrova"), AText, QMessageBox::Ok, AParent);
    box.exec();
}

TExportBlock Snapshot(QWidget *AControl)
{
    // A grid gives its list and shown rows, and a plain text box gives its lines split at
    // newlines. Any other widget gives a block with neither, which the export writes as nothing
    // but still follows with an empty row.
    if (auto *grid = qobject_cast<TResultGrid *>(AControl))
        return GridBlock(*grid->Model());
    TExportBlock block;
    if (auto *memo = qobject_cast<QPlainTextEdit *>(AControl))
        block.Lines = memo->toPlainText().split(QLatin1Char('\n'));
    return block;
}

} // namespace

QString TExcelExportJob::Folder()
{
    // Made on first use and removed when the program ends: the spreadsheet program
    // reads the workbooks after the export is over.
    static std::unique_ptr<QTemporaryDir> folder;
    // The folder is made again when the earlier one is not valid. An empty text tells callers it
    // could not be made.
    if (!folder || !folder->isValid())
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                 QStringLiteral("/kestrova-XXXXXX"));
    return folder->isValid() ? folder->path() : QString();
}

TExcelExportJob::TExcelExportJob(const std::vector<QWidget *> &AControls, QWidget *APanel)
    : QObject(APanel), Panel(APanel)
{
    for (QWidget *control : AControls) {
        Blocks.push_back(Snapshot(control));
        if (Blocks.back().Rows)
            TotalRows += int64_t(Blocks.back().Rows->size());
    }
    // Names are tried from 1 upward until one does not exist: with numbers 1 and 2 taken, the
    // workbook gets number 3. File starts empty, so at least one name is built.
    if (const QString folder = Folder(); !folder.isEmpty()) {
        // Each export has a workbook of its own; an open one is never overwritten.
        for (int number = 1; File.isEmpty() || QFile::exists(File); ++number)
            File = folder + QStringLiteral("/Kestrova-%1.xlsx").arg(number);
    } else {
        Error = QStringLiteral("Не удалось создать временную папку для книги в %1.")
                    .arg(QDir::toNativeSeparators(QDir::tempPath()));
        // Done is queued rather than called, so the caller gets the job back and can connect
        // Finished before the job reports the error and deletes itself.
        QMetaObject::invokeMethod(this, &TExcelExportJob::Done, Qt::QueuedConnection);
        return;
    }

    APanel->setCursor(Qt::BusyCursor);
    ProgressDialog = new QProgressDialog(QStringLiteral("Выгрузка в Excel"),
                                         QStringLiteral("Прервать"), 0, 100, APanel);
    ProgressDialog->setWindowTitle(QStringLiteral("Kestrova"));
    ProgressDialog->setWindowModality(Qt::NonModal);
    // The dialog appears only if the export lasts over 700 ms. It neither closes nor resets on its
    // own at its maximum; Done deletes it.
    ProgressDialog->setMinimumDuration(700);
    ProgressDialog->setAutoClose(false);
    ProgressDialog->setAutoReset(false);
    connect(ProgressDialog, &QProgressDialog::canceled, this, [this] {
        // Only the flag is raised here, not Stop, so the window never waits on a value being read.
        // The thread throws TStopped at its next value or block.
        Control.Stopped = true;
        ProgressDialog->setLabelText(QStringLiteral("Выгрузка прерывается..."));
    });
    ProgressTimer = new QTimer(this);
    connect(ProgressTimer, &QTimer::timeout, this, &TExcelExportJob::ShowProgress);
    ProgressTimer->start(200);

    // Done runs on the job's own thread, because the job lives there while finished comes from the
    // worker.
    Thread = QThread::create([this] { Run(); });
    connect(Thread, &QThread::finished, this, &TExcelExportJob::Done);
    Thread->start();
}

TExcelExportJob::~TExcelExportJob()
{
    // Stop waits out any read in progress. wait then lets the thread unwind through TStopped
    // before it is deleted.
    Control.Stop();
    if (Thread) {
        Thread->wait();
        delete Thread;
    }
    delete ProgressDialog.data();
}

void TExcelExportJob::Release()
{
    Control.Stop();
}

void TExcelExportJob::Run()
{
    platform::ClearInheritedVectorState();
    try {
        platform::TXlsxSpreadsheet target(File, [this](const QString &AFile) { Shown = AFile; });
        ExportToExcel(Blocks, target, Control);
    } catch (const platform::TStopped &) {
    } catch (const std::exception &error) {
        // A stop leaves Error empty. Error and Shown are read in Done only after the thread has
        // been waited for.
        Error = platform::ErrorText(error);
    }
}

void TExcelExportJob::ShowProgress()
{
    if (!ProgressDialog || Control.Stopped)
        return;
    // With 2500 of 10000 rows read, the bar shows 25. Once every row is read, or there were none,
    // the zero range turns the bar into a busy indicator while the workbook is written. So
    // TotalRows is never divided by zero.
    const int64_t done = Control.RowsDone;
    if (done < TotalRows) {
        ProgressDialog->setLabelText(QStringLiteral("Выгрузка в Excel: строка %L1 из %L2")
                                         .arg(done)
                                         .arg(TotalRows));
        ProgressDialog->setValue(int(done * 100 / TotalRows));
    } else {
        ProgressDialog->setLabelText(QStringLiteral("Запись книги..."));
        ProgressDialog->setRange(0, 0);
    }
}

void TExcelExportJob::Done()
{
    // Also reached without a thread, when no folder was made. Then the timer and dialog are null
    // and only the error is shown.
    if (Thread)
        Thread->wait();
    if (ProgressTimer)
        ProgressTimer->stop();
    delete ProgressDialog.data();
    if (Panel)
        Panel->unsetCursor();
    // The job is gone once the messages are up: the window may close meanwhile.
    const QPointer<QWidget> panel = Panel;
    // Everything the messages need is copied out before Finished and deleteLater, so nothing below
    // touches the job's members.
    const QString shown = Shown;
    const QString error = Error;
    const bool stopped = Control.Stopped;
    emit Finished();
    deleteLater();
    if (stopped) {
        // A stopped export's workbook is removed instead of opened.
        QFile::remove(shown);
        return;
    }
    if (!shown.isEmpty() && !QDesktopServices::openUrl(QUrl::fromLocalFile(shown)))
        Tell(panel, QMessageBox::Warning,
             QStringLiteral("Не найдена программа, открывающая книги Excel (.xlsx).\n"
                            "Книга сохранена в файле\n%1")
                 .arg(QDir::toNativeSeparators(shown)));
    // After a failure the target may still have shown a partial workbook, so both messages can
    // appear: the file first, then the error.
    if (!error.isEmpty())
        Tell(panel, QMessageBox::Critical, error);
}
