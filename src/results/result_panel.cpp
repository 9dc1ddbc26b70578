#include "results/result_panel.h"

#include "editor/edit_form.h"
#include "platform/code_editor.h"
#include "results/result_grid.h"
#include "results/result_list.h"
#include "results/result_model.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

namespace
{
constexpr int MaxGridRowsShared = 16;
constexpr int MaxMemoLines = 16;

Qt::KeyboardModifiers Modifiers(const QInputEvent *AEvent)
{
    return AEvent->modifiers() &
           (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

void SetEnabled(QAction *AAction, bool AEnabled)
{
    if (AAction)
        AAction->setEnabled(AEnabled);
}
} // namespace

TResultPanel::TResultPanel(TEditForm *AForm, QWidget *AParent) : QWidget(AParent), FForm(AForm)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    FScroll = new QScrollArea(this);
    FScroll->setWidgetResizable(true);
    FScroll->setFrameShape(QFrame::NoFrame);
    FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FBox = new QWidget;
    FBox->setAutoFillBackground(true);
    QPalette palette = FBox->palette();
    palette.setColor(QPalette::Window, Qt::white);
    FBox->setPalette(palette);
    FLayout = new QVBoxLayout(FBox);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(0);
    FScroll->setWidget(FBox);
    outer->addWidget(FScroll);
    hide();
}

TResultPanel::~TResultPanel()
{
    // A run still going ends by itself; its hand-offs to this panel are dropped.
    if (FProcess)
        FProcess->Stop();
    DestroyHint();
}

std::shared_ptr<db::TSession> TResultPanel::Session()
{
    db::TConnection *connection =
        FForm && FForm->Server ? FForm->Server->Connection.get() : nullptr;
    if (!connection)
        return nullptr;
    // The window keeps one session per connection object, so that its temporary tables
    // and settings last between its batches.
    if (!FSession || FSessionOwner != connection) {
        FSession = connection->NewSession();
        FSessionOwner = connection;
    }
    return FSession;
}

QWidget *TResultPanel::EditorSurface() const
{
    QWidget *text = FForm && FForm->Editor ? FForm->Editor->TextWidget() : nullptr;
    // The text is drawn in a scroll area's viewport, which has a cursor of its own.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(text))
        return area->viewport();
    return text;
}

void TResultPanel::UpdateActions(bool ARunning)
{
    if (!FForm)
        return;
    if (ARunning) {
        SetEnabled(FForm->actSQLExecute, false);
        SetEnabled(FForm->actLiveQuery, false);
    }
    SetEnabled(FForm->actExit, !ARunning);
    SetEnabled(FForm->actSQLStop, ARunning);
}

void TResultPanel::RunQuery(const QString &AText)
{
    if (FProcess)
        return;
    UpdateActions(true);
    ShowPanel(false);
    if (FForm && FForm->Editor) {
        FForm->Editor->SetFocusToText();
        if (QWidget *text = EditorSurface())
            text->setCursor(Qt::BusyCursor);
    }
    const std::shared_ptr<db::TSession> session = Session();
    if (!session) {
        PrintMsg(QStringLiteral("Нет соединения с базой данных."), true);
        RunFinished();
        return;
    }
    FProcess = new TProcess(session, AText, this, this);
    emit RunStateChanged();
    FProcess->start();
}

void TResultPanel::Stop()
{
    if (FProcess)
        FProcess->Stop();
}

void TResultPanel::RunFinished()
{
    ShowPanel(true);
    if (QWidget *text = EditorSurface())
        text->setCursor(Qt::IBeamCursor);
    FProcess = nullptr;
    UpdateActions(false);
    if (FForm)
        FForm->OnConnect();
    SetProgress(QString());
    emit RunStateChanged();
}

void TResultPanel::SetProgress(const QString &AText)
{
    FProgress = AText;
    emit StatusChanged();
}

void TResultPanel::SetGridStatus(const QString &AText)
{
    if (FGridStatus == AText)
        return;
    FGridStatus = AText;
    emit StatusChanged();
}

QList<TResultGrid *> TResultPanel::Grids() const
{
    QList<TResultGrid *> grids;
    for (QWidget *control : FCompList)
        if (auto *grid = qobject_cast<TResultGrid *>(control))
            grids.append(grid);
    return grids;
}

void TResultPanel::PrintMsg(const QString &AMsg, bool AFlError)
{
    if (AMsg.trimmed().isEmpty())
        return;
    if (AFlError || !FMemo) {
        auto *memo = new QPlainTextEdit(FBox);
        memo->hide();
        memo->setReadOnly(true);
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(11);
        font.setBold(true);
        memo->setFont(font);
        QPalette palette = memo->palette();
        palette.setColor(QPalette::Text, AFlError ? QColor(255, 0, 0) : QColor(0, 128, 0));
        palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::ToolTipBase));
        memo->setPalette(palette);
        memo->installEventFilter(this);
        memo->viewport()->installEventFilter(this);
        FCompList.push_back(memo);
        FMemo = memo;
    }
    FMemo->appendPlainText(AMsg);
}

void TResultPanel::AddResult(std::unique_ptr<TResultList> AList)
{
    FMemo = nullptr;
    auto *grid = new TResultGrid(this, std::move(AList), FBox);
    grid->hide();
    grid->viewport()->installEventFilter(this);
    FCompList.push_back(grid);
    grid->SizeColumns();
    grid->FocusCell(0, 0);
}

void TResultPanel::Relayout(bool AFill)
{
    while (FLayout->count() > 0)
        delete FLayout->takeAt(0);
    for (QWidget *control : FCompList) {
        if (AFill) {
            control->setMinimumHeight(0);
            control->setMaximumHeight(QWIDGETSIZE_MAX);
        }
        FLayout->addWidget(control, AFill ? 1 : 0);
        control->show();
    }
    if (!AFill)
        FLayout->addStretch(1);
}

void TResultPanel::ShowPanel(bool AShow)
{
    if (!AShow) {
        hide();
        if (FForm) {
            SetEnabled(FForm->actExportToExcel, false);
            SetEnabled(FForm->actCloseRes, false);
        }
        DestroyHint();
        // A control may be closing itself from its own event handler.
        for (QWidget *control : FCompList) {
            control->hide();
            FLayout->removeWidget(control);
            control->deleteLater();
        }
        FCompList.clear();
        FMemo = nullptr;
        SetGridStatus(QString());
        return;
    }
    if (FForm) {
        SetEnabled(FForm->actExportToExcel, true);
        SetEnabled(FForm->actCloseRes, true);
    }
    const bool single = FCompList.size() == 1;
    int sum = 0;
    for (QWidget *control : FCompList) {
        int height;
        if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
            const int lines = memo->document()->blockCount();
            const int lineHeight = memo->fontMetrics().lineSpacing();
            height = std::min(lines + 1, MaxMemoLines + 1) * lineHeight + 2 * memo->frameWidth();
            memo->setVerticalScrollBarPolicy(lines > MaxMemoLines ? Qt::ScrollBarAsNeeded
                                                                  : Qt::ScrollBarAlwaysOff);
            memo->verticalScrollBar()->setValue(0);
        } else {
            auto *grid = static_cast<TResultGrid *>(control);
            const int rows = grid->Model()->rowCount();
            height = grid->HeightFor(single ? rows : std::min(rows, MaxGridRowsShared));
        }
        if (!single)
            control->setFixedHeight(height);
        sum += height;
    }
    Relayout(single);
    QWidget *mainPanel = FForm && FForm->MainPanel ? FForm->MainPanel : parentWidget();
    const int mainHeight = mainPanel ? mainPanel->height() : 600;
    const int height = std::min(sum, 2 * mainHeight / 3) + 4;
    show();
    if (auto *splitter = qobject_cast<QSplitter *>(parentWidget())) {
        const int index = splitter->indexOf(this);
        QList<int> sizes = splitter->sizes();
        int total = 0;
        for (const int size : sizes)
            total += size;
        if (index >= 0 && sizes.size() == 2) {
            sizes[index] = height;
            sizes[1 - index] = std::max(0, total - height);
            splitter->setSizes(sizes);
        }
    } else {
        resize(width(), height);
        setMinimumHeight(std::min(height, 38));
    }
    FPanelHeight = height;
    for (QWidget *control : FCompList)
        if (auto *grid = qobject_cast<TResultGrid *>(control)) {
            grid->setFocus();
            break;
        }
    FScroll->verticalScrollBar()->setValue(0);
}

void TResultPanel::actCloseResExecute()
{
    ShowPanel(false);
}

void TResultPanel::RemoveControl(QWidget *AControl)
{
    const auto it = std::find(FCompList.begin(), FCompList.end(), AControl);
    if (it == FCompList.end())
        return;
    FCompList.erase(it);
    if (FMemo == AControl)
        FMemo = nullptr;
    if (FCompList.empty()) {
        FCompList.push_back(AControl);
        ShowPanel(false);
        return;
    }
    DestroyHint();
    AControl->hide();
    FLayout->removeWidget(AControl);
    AControl->deleteLater();
    if (FCompList.size() == 1) {
        Relayout(true);
        FCompList.front()->setFocus();
    } else if (isVisible()) {
        FScroll->verticalScrollBar()->setValue(0);
    }
    if (qobject_cast<TResultGrid *>(AControl)) {
        TResultGrid *focused = nullptr;
        for (TResultGrid *grid : Grids())
            if (grid->hasFocus())
                focused = grid;
        VTShowStatus(focused);
    }
}

void TResultPanel::VTShowStatus(TResultGrid *AGrid)
{
    if (!AGrid) {
        SetGridStatus(QString());
        return;
    }
    const QList<TResultGrid *> grids = Grids();
    SetGridStatus(
        AGrid->Model()->StatusText(AGrid->FocusedRow(), grids.indexOf(AGrid) + 1, grids.size()));
}

void TResultPanel::ShowHint(TResultGrid *AGrid, int AColumn)
{
    DestroyHint();
    auto *label = new QLabel(AGrid->Model()->ColumnHint(AColumn), AGrid);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::ToolTipBase));
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->setFrameShape(QFrame::Box);
    label->adjustSize();
    const int left =
        AGrid->horizontalHeader()->sectionViewportPosition(AColumn) + AGrid->frameWidth() + 1;
    label->move(left, 1);
    label->show();
    FHint = label;
    FHintColumn = AColumn;
}

void TResultPanel::DestroyHint()
{
    if (FHint)
        delete FHint.data();
    FHint = nullptr;
    FHintColumn = -1;
}

QString &TResultPanel::SearchStr()
{
    return FForm ? FForm->SearchStr : FSearchStr;
}

void TResultPanel::VTStartSearch(TResultGrid *AVT)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, QStringLiteral("Kestrova"), QStringLiteral("Строка для поиска"),
                              QLineEdit::Normal, SearchStr(), &ok);
    if (!ok)
        return;
    SearchStr() = text;
    VTFindStr(AVT, false);
}

void TResultPanel::VTFindStr(TResultGrid *AVT, bool ABack)
{
    const QString text = SearchStr();
    TResultModel *model = AVT->Model();
    if (text.isEmpty() || model->TotalRows() == 0)
        return;
    const int position = AVT->FocusedRow();
    size_t index;
    int column = AVT->FocusedColumn();
    if (position >= 0) {
        index = model->OrderIndex(model->ListRow(position));
    } else {
        // Without a focused cell the walk starts before the first (after the last) cell.
        index = ABack ? model->TotalRows() - 1 : 0;
        column = ABack ? model->columnCount() : -1;
    }
    if (column < 0 && position >= 0)
        column = ABack ? model->columnCount() : -1;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool found = model->Find(text, ABack, index, column);
    QApplication::restoreOverrideCursor();
    if (!found) {
        QMessageBox::information(this, QStringLiteral("Kestrova"),
                                 QStringLiteral("Строка не найдена."));
        return;
    }
    const size_t row = model->OrderedRow(index);
    // A match in a row hidden by the filter is shown again, or the user could not see it.
    model->Unhide(row);
    AVT->FocusCell(model->Position(row), column);
    AVT->scrollTo(AVT->currentIndex());
    VTShowStatus(AVT);
}

void TResultPanel::ShowCellViewer(const QString &ACaption, const QString &AText)
{
    Q_UNUSED(ACaption);
    Q_UNUSED(AText);
}

void TResultPanel::ExportToExcel() {}

void TResultPanel::MemoKeyDown(QPlainTextEdit *AMemo, QKeyEvent *AEvent)
{
    const Qt::KeyboardModifiers m = Modifiers(AEvent);
    const int key = AEvent->key();
    if (key == Qt::Key_A && m == Qt::ControlModifier) {
        AMemo->selectAll();
        AEvent->accept();
    } else if (key == Qt::Key_Escape && m == Qt::ShiftModifier) {
        actCloseResExecute();
        AEvent->accept();
    } else if (key == Qt::Key_E && m == Qt::ControlModifier) {
        if (FForm && FForm->actSQLExecute && FForm->actSQLExecute->isEnabled())
            FForm->actSQLExecute->trigger();
        AEvent->accept();
    } else if (key == Qt::Key_E && m == (Qt::ControlModifier | Qt::AltModifier)) {
        if (FForm && FForm->actLiveQuery && FForm->actLiveQuery->isEnabled())
            FForm->actLiveQuery->trigger();
        AEvent->accept();
    } else {
        AEvent->ignore();
    }
}

bool TResultPanel::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonPress) {
        auto *e = static_cast<QMouseEvent *>(AEvent);
        QWidget *control = qobject_cast<QWidget *>(AWatched);
        if (control && control->parentWidget() && control->parentWidget() != FBox)
            control = control->parentWidget();
        if (control && e->button() == Qt::LeftButton && e->buttons() == Qt::LeftButton &&
            Modifiers(e) == (Qt::ControlModifier | Qt::AltModifier)) {
            RemoveControl(control);
            return true;
        }
        if (control && qobject_cast<TResultGrid *>(control))
            DestroyHint();
    } else if (AEvent->type() == QEvent::KeyPress) {
        if (auto *memo = qobject_cast<QPlainTextEdit *>(AWatched)) {
            auto *e = static_cast<QKeyEvent *>(AEvent);
            MemoKeyDown(memo, e);
            if (e->isAccepted())
                return true;
        }
    } else if (AEvent->type() == QEvent::ShortcutOverride) {
        if (qobject_cast<QPlainTextEdit *>(AWatched)) {
            auto *e = static_cast<QKeyEvent *>(AEvent);
            if ((e->key() == Qt::Key_A && Modifiers(e) == Qt::ControlModifier) ||
                (e->key() == Qt::Key_Escape && Modifiers(e) == Qt::ShiftModifier)) {
                e->accept();
                return true;
            }
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
