/*
 * Shows one server's catalogue through a TSchemaModel in a TSchemaTree and keeps it in step with
 * the server's signals: a catalogue reload clears the tree and then rebuilds it, and a disconnect
 * turns the header red. When the model asks for an object's details, the form reads its grants and
 * its fields or parameters in the background. It hands them back with the model generation taken
 * at the request, so answers from before a reload are dropped. Fetches are counted for the busy
 * cursor and kept so that the destructor can wait for them.
 */
#include "schema_form.h"

#include "connections/server.h"
#include "metadata/details.h"
#include "metadata/metadata.h"
#include "platform/background.h"
#include "schema_model.h"
#include "schema_tree.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

TSchemaForm::TSchemaForm(QWidget *AOwner, TServer *AServer) : QWidget(AOwner), Server(AServer)
{
    setAttribute(Qt::WA_DeleteOnClose);
    SetCaption();
    resize(900, 600);

    SchemaVT = new TSchemaTree(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SchemaVT);

    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    font.setBold(true);
    SchemaVT->setFont(font);
    QPalette palette = SchemaVT->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    SchemaVT->setPalette(palette);

    // The model gets the tree's face without bold for its single-line rows.
    Model = new TSchemaModel(this);
    QFont lineFont = font;
    lineFont.setBold(false);
    Model->SetLineFont(lineFont);
    SchemaVT->SetSchemaModel(Model);

    QHeaderView *header = SchemaVT->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignCenter);
    // No sort column until the user clicks a header: the catalogue's own order shows.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    SchemaVT->setSortingEnabled(true);
    // One width per model column, in the model's column order; the array must hold at least
    // clCount entries.
    const int widths[] = {340, 100, 100, 200, 130};
    for (int column = 0; column < TSchemaModel::clCount; ++column)
        header->resizeSection(column, widths[column]);

    mnCopy = new QAction(QStringLiteral("Копировать"), this);
    mnCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    mnSelect = new QAction(QStringLiteral("select <...> from"), this);
    mnSelect->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    // WidgetWithChildrenShortcut makes Ctrl+C and Ctrl+Alt+S act only while the tree or its
    // children have focus, and adding the actions to the tree makes them work without the menu
    // open.
    for (QAction *action : {mnCopy, mnSelect}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        SchemaVT->addAction(action);
    }
    MenuTree = new QMenu(this);
    MenuTree->addAction(mnCopy);
    MenuTree->addAction(mnSelect);
    SchemaVT->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SchemaVT, &QWidget::customContextMenuRequested, this, &TSchemaForm::MenuTreePopup);
    connect(mnCopy, &QAction::triggered, this, &TSchemaForm::mnCopyClick);
    connect(mnSelect, &QAction::triggered, this, &TSchemaForm::mnSelectClick);
    // The select entry follows the focused row, so it is enabled only on an object row that is not
    // a procedure.
    connect(SchemaVT->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TSchemaForm::TuneSelectAction);
    connect(Model, &TSchemaModel::DetailsNeeded, this, &TSchemaForm::RequestDetails);

    connect(Server, &TServer::CatalogueLoading, this, &TSchemaForm::ClearTree);
    connect(Server, &TServer::CatalogueLoaded, this, &TSchemaForm::InitTree);
    connect(Server, &TServer::NameChanged, this, &TSchemaForm::SetCaption);
    // Only a disconnect marks the tree stale. The rows stay, so the last catalogue can still be
    // browsed.
    connect(Server, &TServer::StateChanged, this, [this] {
        if (Server->State() == stDisconnected)
            MarkStale();
    });

    // Built at once from whatever the server holds now. If the catalogue is still loading, the
    // tree starts empty and CatalogueLoaded fills it later.
    InitTree();
    TuneSelectAction();
}

TSchemaForm::~TSchemaForm()
{
    // A running fetch reads through the connection; it must end before the window lets go
    // of it.
    for (QFuture<void> &fetch : Fetches)
        fetch.waitForFinished();
}

void TSchemaForm::SetCaption()
{
    setWindowTitle(Server->Name() + QStringLiteral(" [Метаданные]"));
}

void TSchemaForm::InitTree()
{
    SetHeaderColor(Qt::black);
    // Never read a catalogue that its loader is still writing.
    Model->Build(Server->InLoading() ? nullptr : Server->Metadata());
    TuneSelectAction();
}

void TSchemaForm::ClearTree()
{
    Model->Clear();
    TuneSelectAction();
}

void TSchemaForm::MarkStale()
{
    SetHeaderColor(Qt::red);
    SchemaVT->viewport()->update();
}

void TSchemaForm::SetHeaderColor(const QColor &AColor)
{
    QHeaderView *header = SchemaVT->header();
    QPalette palette = header->palette();
    palette.setColor(QPalette::ButtonText, AColor);
    palette.setColor(QPalette::WindowText, AColor);
    palette.setColor(QPalette::Text, AColor);
    header->setPalette(palette);
    header->viewport()->update();
}

// Pending counts fetches for the busy cursor and drops again in the completion callback. Finished
// futures are pruned from Fetches at each new fetch, so the list does not keep growing.
template <class TJob, class TThen> void TSchemaForm::RunFetch(TJob AJob, TThen AThen)
{
    ++Pending;
    UpdateBusyCursor();
    Fetches.removeIf([](const QFuture<void> &AFetch) { return AFetch.isFinished(); });
    // Details are read on the connection's primary session, away from this thread, so
    // that a slow server never freezes the window.
    const auto future = platform::RunInBackground(this, std::move(AJob), [this, AThen](auto AResult) {
        --Pending;
        UpdateBusyCursor();
        AThen(AResult);
    });
    // Kept as QFuture<void> so that jobs of any result type share one list for the destructor to
    // wait on.
    Fetches << QFuture<void>(future);
}

void TSchemaForm::RequestDetails(TSchemaNode *ANode)
{
    const quint64 generation = Model->Generation();
    TMetaRec *rec = ANode->Rec;
    if (Server->State() != stConnected || Server->InLoading()) {
        // Nothing can be read now; the lists stay unset and are asked for after a reload.
        Model->DetailsArrived(generation, ANode, std::nullopt, std::nullopt);
        return;
    }
    db::TConnection *connection = Server->Connection.get();
    // Only the lists still unset are fetched; for example, an object whose grants are known asks
    // for its fields alone. A procedure asks for its parameters in place of fields.
    const bool grants = !rec->GrantList, fields = !rec->FieldList;
    const TDetailRequest grantRequest = TDetailRequest::For(dkGrants, *rec);
    const TDetailRequest fieldRequest =
        TDetailRequest::For(rec->IsProc() ? dkParams : dkFields, *rec);
    using TAnswer = std::pair<std::optional<QStringList>, std::optional<QStringList>>;
    RunFetch(
        [=] {
            TAnswer answer;
            if (grants)
                answer.first = FetchDetails(*connection, grantRequest).Lines;
            if (fields)
                answer.second = FetchDetails(*connection, fieldRequest).Lines;
            return answer;
        },
        [this, generation, ANode](const TAnswer &AAnswer) {
            // A reload since the request has freed the node and its record: the model
            // recognises that by the generation.
            if (!Server->InLoading())
                Model->DetailsArrived(generation, ANode, AAnswer.first, AAnswer.second);
        });
}

void TSchemaForm::UpdateBusyCursor()
{
    if (Pending > 0)
        SchemaVT->viewport()->setCursor(Qt::BusyCursor);
    else
        SchemaVT->viewport()->unsetCursor();
}

// False for an empty focus, a group or detail row, and a procedure.
bool TSchemaForm::CanSelect(const TSchemaNode *ANode) const
{
    return ANode && ANode->Kind == snObject && !ANode->Rec->IsProc();
}

void TSchemaForm::TuneSelectAction()
{
    mnSelect->setEnabled(CanSelect(SchemaVT->FocusedNode()));
}

void TSchemaForm::Copy()
{
    // Selected rows in tree order: compare the row paths from the top.
    const auto path = [this](const QModelIndex &AIndex) {
        // The row numbers from the root down. Lists compare element by element, so [0,2] sorts
        // before [1,0], and a parent [1] sorts before its child [1,0], which gives tree order
        // whatever order the rows were selected in.
        QList<int> rows;
        for (const TSchemaNode *node = Model->Node(AIndex); node; node = node->Parent)
            rows.prepend(node->Row);
        return rows;
    };
    QModelIndexList selected = SchemaVT->selectionModel()->selectedRows(0);
    std::sort(selected.begin(), selected.end(),
              [&](const QModelIndex &A, const QModelIndex &B) { return path(A) < path(B); });
    QString text;
    for (const QModelIndex &index : selected)
        text += Model->NameText(Model->Node(index)) + QStringLiteral("\r\n");
    QApplication::clipboard()->setText(text);
}

void TSchemaForm::mnCopyClick()
{
    Copy();
}

void TSchemaForm::mnSelectClick()
{
    const TSchemaNode *node = SchemaVT->FocusedNode();
    // The connection state is checked again because the action's enabled state follows only the
    // focus, not the server.
    if (!CanSelect(node) || Server->State() != stConnected || Server->InLoading())
        return;
    const TMetaRec &rec = *node->Rec;
    // Example: schema public and name t give public.t, and an empty schema gives t alone.
    const QString table =
        rec.Schema.isEmpty() ? rec.Name : rec.Schema + QLatin1Char('.') + rec.Name;
    db::TConnection *connection = Server->Connection.get();
    const TDetailRequest request = TDetailRequest::For(dkSelectList, rec);
    RunFetch([=] { return FetchDetails(*connection, request).Text; },
             [this, table](const QString &AColumns) {
                 // An empty answer opens no editor.
                 if (!AColumns.isEmpty())
                     emit EditorRequested(QStringLiteral("select ") + AColumns +
                                          QStringLiteral("from ") + table);
             });
}

void TSchemaForm::MenuTreePopup(const QPoint &APos)
{
    // A right click acts on the row under the mouse.
    const QModelIndex index = SchemaVT->indexAt(APos);
    // A right click outside the selection moves the selection there. A right click on a selected
    // row only moves the focus, so a multi-row selection survives for Copy.
    if (index.isValid() && !SchemaVT->selectionModel()->isRowSelected(index.row(), index.parent()))
        SchemaVT->setCurrentIndex(index);
    else if (index.isValid())
        SchemaVT->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    TuneSelectAction();
    MenuTree->popup(SchemaVT->viewport()->mapToGlobal(APos));
}

void TSchemaForm::FormActivate()
{
    // Showing is true while showEvent runs, so an activation during showing is not reported.
    if (!Showing)
        emit Activated();
}

void TSchemaForm::showEvent(QShowEvent *AEvent)
{
    Showing = true;
    QWidget::showEvent(AEvent);
    // UniqueConnection keeps repeated shows from connecting the frame more than once.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
        connect(frame, &QMdiSubWindow::aboutToActivate, this, &TSchemaForm::FormActivate,
                Qt::UniqueConnection);
    // An activation while the window is being shown is not the user's choice of it.
    Showing = false;
}

bool TSchemaForm::event(QEvent *AEvent)
{
    // The main window hands its own activation to every child, also when a dialog
    // closes: that is no choice of this window. Inside the document area its frame's
    // activation counts (showEvent); only a window of its own is activated here.
    if (AEvent->type() == QEvent::WindowActivate && isWindow())
        FormActivate();
    return QWidget::event(AEvent);
}

void TSchemaForm::closeEvent(QCloseEvent *AEvent)
{
    // Clear raises the model generation, so a details answer that arrives after the close is
    // dropped.
    Model->Clear();
    AEvent->accept();
    emit Closed();
}
