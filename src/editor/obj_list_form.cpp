/*
 * Implements the completion pop-up: a model over one catalogue list, a delegate that draws its
 * rows, and a frameless tool window that holds the tree view and a size grip. Open loads the
 * calling editor's rows, places the window under the caret, gives the keyboard back to the editor
 * and focuses the typed word's match; Close undoes this. Keys reach the list in two ways: the
 * editor hands its keys to EditorKey, and keys pressed in the view go through eventFilter, which
 * sends the rest on to the editor. Activation changes return the focus to the editor, or close the
 * list when the user leaves that editor's window.
 */
#include "editor/obj_list_form.h"

#include "connections/server.h"
#include "editor/edit_form.h"
#include "editor/obj_search.h"
#include "editor/popup_place.h"
#include "platform/code_editor.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace
{

constexpr int RowHeight = 20;
constexpr int GripSize = 20;
// The text colour of a focused row's cell, beside Qt::ForegroundRole for the others.
constexpr int FocusedForegroundRole = Qt::UserRole;

const QColor Olive(128, 128, 0);
const QColor TableGreen(0, 96, 0);
const QColor ViewBlue(0, 0, 96);
const QColor ProcRed(96, 0, 0);
const QColor Selection(0, 120, 215);
const QColor GridLine(160, 160, 164);

// Rows in the pop-up's own look: the selection keeps its colour without the focus, the
// row under the mouse is underlined, and a grey line stands between the columns.
class TObjListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
               const QModelIndex &AIndex) const override
    {
        // A selected row keeps the selection colour whether or not the view has the focus, because
        // the focus state is never checked.
        const bool selected = AOption.state & QStyle::State_Selected;
        APainter->fillRect(AOption.rect, selected ? Selection : QColor(Qt::white));
        QFont font = AOption.font;
        font.setUnderline(AOption.state & QStyle::State_MouseOver);
        APainter->setFont(font);
        // Selected cells take their pen from FocusedForegroundRole and all others from
        // Qt::ForegroundRole, so the model chooses both colours.
        APainter->setPen(
            AIndex.data(selected ? FocusedForegroundRole : Qt::ForegroundRole).value<QColor>());
        // The text is inset 4 pixels on each side and cut with an ellipsis when it is wider than
        // that.
        const QRect text = AOption.rect.adjusted(4, 0, -4, 0);
        APainter->drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(font).elidedText(AIndex.data().toString(), Qt::ElideRight, text.width()));
        APainter->setPen(GridLine);
        // Every cell gets a grey line on its right edge, which forms the separator between the two
        // columns.
        APainter->drawLine(AOption.rect.topRight(), AOption.rect.bottomRight());
    }

    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        // Only the height is fixed, to match the form's uniform rows; the width still comes from
        // the base delegate.
        return {QStyledItemDelegate::sizeHint(AOption, AIndex).width(), RowHeight};
    }
};

} // namespace

// One row per entry of a catalogue list, read on demand: nothing is made per row.
class TObjListModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(const TMetadata::TRecList &ARows, TObjType AObjType)
    {
        beginResetModel();
        // Rec hands out these entries as record pointers, so the records belong to the catalogue
        // and must outlive the model; Close empties the model for this reason.
        FRows = ARows;
        FObjType = AObjType;
        endResetModel();
    }
    const TMetadata::TRecList &Rows() const { return FRows; }
    const TMetaRec *Rec(const QModelIndex &AIndex) const
    {
        // An invalid index, such as the current index after the selection is cleared, gives null.
        return AIndex.isValid() ? FRows[AIndex.row()] : nullptr;
    }

    int rowCount(const QModelIndex &AParent = {}) const override
    {
        // The table is flat: only the invisible root has rows.
        return AParent.isValid() ? 0 : int(FRows.size());
    }
    int columnCount(const QModelIndex &AParent = {}) const override
    {
        return AParent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        const TMetaRec *rec = Rec(AIndex);
        if (!rec)
            return {};
        // Column 0 shows the object's name and column 1 its schema.
        const bool name = AIndex.column() == 0;
        switch (ARole) {
        case Qt::DisplayRole:
            return name ? rec->Name : rec->Schema;
        // Schemas are olive. Names are red for procedures, green for user and system tables, and
        // blue for anything else in a table list.
        case Qt::ForegroundRole:
            if (!name)
                return Olive;
            if (FObjType == otProc)
                return ProcRed;
            return IsTable(rec) ? TableGreen : ViewBlue;
        case FocusedForegroundRole:
            // In a selected row, a name in the table list that is not a table turns cyan, so it
            // still stands apart from tables; everything else is white on the selection colour.
            return name && FObjType == otTable && !IsTable(rec) ? QColor(Qt::cyan)
                                                                : QColor(Qt::white);
        default:
            return {};
        }
    }

private:
    static bool IsTable(const TMetaRec *ARec)
    {
        return ARec->MetaType == mtTable || ARec->MetaType == mtSysTable;
    }

    TMetadata::TRecList FRows;
    TObjType FObjType = otTable;
};

TObjListForm::TObjListForm(QWidget *AOwner)
    : QWidget(AOwner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("ObjListForm"));
    // The keyboard stays in the editor while the list is open: clicks into the list
    // choose rows, typing goes on in the text.
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    setFont(font);
    setMinimumSize(40, 22);
    // The starting size, which the grip may change later; resizeEvent records the user's size and
    // Open places the list with it.
    FUserSize = QSize(322, 363);
    resize(FUserSize);

    Model = new TObjListModel(this);
    VT = new QTreeView(this);
    VT->setObjectName(QStringLiteral("VT"));
    VT->setModel(Model);
    VT->setItemDelegate(new TObjListDelegate(VT));
    VT->setHeaderHidden(true);
    VT->setRootIsDecorated(false);
    VT->setItemsExpandable(false);
    // Uniform heights let the view skip measuring each row, which suits the delegate's fixed
    // height.
    VT->setUniformRowHeights(true);
    VT->setAllColumnsShowFocus(true);
    VT->setSelectionBehavior(QAbstractItemView::SelectRows);
    VT->setSelectionMode(QAbstractItemView::SingleSelection);
    VT->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VT->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view takes the focus only when clicked, so showing the list never takes the keyboard;
    // keys pressed after a click go through eventFilter.
    VT->setFocusPolicy(Qt::ClickFocus);
    VT->setMouseTracking(true);
    // Mouse tracking and hover on the viewport give the delegate the State_MouseOver flag that it
    // underlines.
    VT->viewport()->setAttribute(Qt::WA_Hover);
    // A thin line keeps the borderless list apart from the white text under it.
    VT->setFrameStyle(QFrame::Box | QFrame::Plain);
    VT->header()->setStretchLastSection(false);
    VT->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    VT->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    // The name column stretches to fill the width, while the schema column stays 100 pixels wide.
    VT->header()->resizeSection(1, 100);
    QPalette palette = VT->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QColor(0, 0, 128));
    // A plain frame draws with the WindowText colour, so this gives the border the grid line's
    // grey.
    palette.setColor(QPalette::WindowText, GridLine);
    VT->setPalette(palette);
    VT->installEventFilter(this);
    // The scroll bar is watched for showing and hiding, so that the grip can move beside it.
    VT->verticalScrollBar()->installEventFilter(this);
    connect(VT, &QAbstractItemView::doubleClicked, this, &TObjListForm::MakeChoice);

    lbGrip = new QSizeGrip(this);
    lbGrip->setObjectName(QStringLiteral("lbGrip"));
    lbGrip->setFixedSize(GripSize, GripSize);
    lbGrip->setAutoFillBackground(true);
    // The grip shares the view's palette and fills its own background, so it sits on white in the
    // list's corner.
    lbGrip->setPalette(palette);

    using platform::TKeyTable;
    using TEditorKeys = platform::TKeyTableOf<QKeyEvent *>;
    // A navigation key from the editor is sent to the view as a copy, so the view moves its
    // current row while the editor keeps the focus; returning true keeps the key out of the text.
    const auto move = [this](QKeyEvent *AEvent) {
        QKeyEvent copy(AEvent->type(), AEvent->key(), AEvent->modifiers(), AEvent->text());
        QCoreApplication::sendEvent(VT, &copy);
        return true;
    };
    const auto choose = TEditorKeys::Always([this](QKeyEvent *) { MakeChoice(); });
    // The blank chooses and is then typed after the inserted name.
    EditorKeys = {
        {Qt::Key_Return, Qt::NoModifier, choose},
        {Qt::Key_Enter, Qt::NoModifier, choose},
        {Qt::Key_Escape, Qt::NoModifier, TEditorKeys::Always([this](QKeyEvent *) { Close(); })},
        {Qt::Key_Space, Qt::NoModifier,
         [this](QKeyEvent *) {
             MakeChoice();
             return false;
         }},
        {Qt::Key_Up, Qt::NoModifier, move},
        {Qt::Key_Down, Qt::NoModifier, move},
        {Qt::Key_PageUp, Qt::NoModifier, move},
        {Qt::Key_PageDown, Qt::NoModifier, move},
        {Qt::Key_Home, Qt::NoModifier, move},
        {Qt::Key_End, Qt::NoModifier, move},
    };
    const auto chooseHere = TKeyTable::Always([this] { MakeChoice(); });
    // These keys are for a view that has the focus itself; eventFilter tries them before its own
    // switch.
    VTKeys = {
        {Qt::Key_Escape, Qt::NoModifier, TKeyTable::Always([this] { Close(); })},
        {Qt::Key_Return, Qt::NoModifier, chooseHere},
        {Qt::Key_Enter, Qt::NoModifier, chooseHere},
        {Qt::Key_Space, Qt::NoModifier, chooseHere},
    };
    // The grip is placed once here; afterwards resizeEvent and the scroll bar's show and hide
    // events move it.
    PlaceGrip();
}

TObjListForm::~TObjListForm() = default;

void TObjListForm::Open(TEditForm *ACallingForm, TObjType AObjType)
{
    // Nothing opens for a form without a server, for a catalogue that is missing or still loading,
    // or for an empty list of the requested kind.
    TServer *server = ACallingForm->Server;
    const TMetadata *metadata = server ? server->Metadata() : nullptr;
    if (!metadata || server->InLoading())
        return;
    const TMetadata::TRecList &rows =
        AObjType == otProc ? metadata->Procs : metadata->TablesAndViews;
    if (rows.isEmpty())
        return;
    // If the list is already open, perhaps for another server, the old reload watch is dropped
    // before the new one is made.
    disconnect(FReloadWatch);
    FCallingForm = ACallingForm;
    FObjType = AObjType;
    // The name index belongs to the previous rows; VTSearch builds a new one when it needs it.
    FIndex.reset();
    Model->SetRows(rows, AObjType);
    // CatalogueLoading closes the list before the records its rows point to can change.
    FReloadWatch = connect(server, &TServer::CatalogueLoading, this, &TObjListForm::Close);

    // The editor's window first: activating a window of a maximised document area
    // maximises it, which moves the caret and would close a list already shown.
    FocusEditor();
    platform::TCodeEditor *editor = ACallingForm->Editor;
    const QPoint below = editor->PointBelowCaret();
    // The screen under the caret's point is used, or the editor window's screen when that point
    // lies on no screen.
    QScreen *screen = QGuiApplication::screenAt(below);
    if (!screen)
        screen = ACallingForm->screen();
    // A window shown for the first time gets its pending resize only now.
    FPlacing = true;
    // While FPlacing is set, resizeEvent leaves FUserSize alone, so a size cut near a screen edge
    // is not stored as the user's. It stays set across show() because that is when the pending
    // resize arrives.
    setGeometry(PlacePopup(screen->availableGeometry(), below, editor->LineHeight(), FUserSize));
    show();
    FPlacing = false;
    // The list is raised above the editor window, and the editor then gets the keyboard back in
    // case showing the list activated it.
    raise();
    FocusEditor();
    VTSearch(ACallingForm->TypedName());
}

void TObjListForm::Close()
{
    disconnect(FReloadWatch);
    // Hiding first makes CallingForm() return null at once.
    hide();
    FCallingForm = nullptr;
    // The index holds the old list's rows, and the next search builds a new one.
    FIndex.reset();
    // No row may point into a catalogue that the list no longer watches.
    Model->SetRows({}, FObjType);
}

void TObjListForm::VTSearch(const QString &AText)
{
    // The index is built only when a non-empty text needs it, at most once for each opening.
    if (!AText.isEmpty() && !FIndex)
        FIndex = std::make_unique<TNameIndex>(Model->Rows());
    const int row = AText.isEmpty() ? -1 : FIndex->Find(AText);
    if (row < 0) {
        // Clearing also removes the current index, so FocusedRec returns null and a choice inserts
        // nothing.
        VT->selectionModel()->clear();
        VT->scrollToTop();
        return;
    }
    const QModelIndex index = Model->index(row, 0);
    // setCurrentIndex moves the focus and selects the whole row in one step; MakeChoice reads this
    // row.
    VT->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
    VT->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

const TMetaRec *TObjListForm::FocusedRec() const
{
    return Model->Rec(VT->selectionModel()->currentIndex());
}

void TObjListForm::MakeChoice()
{
    const TMetaRec *rec = FocusedRec();
    // With no focused row the key is empty: the list still closes, but nothing is inserted.
    const QString key = rec ? rec->GetKey() : QString();
    // The form is read before Close clears FCallingForm. A hidden list gives null here, so a
    // choice made then inserts nothing.
    TEditForm *form = CallingForm();
    // Closed first: the insert changes the text, which would search the list again.
    Close();
    if (form && !key.isEmpty())
        form->ReplaceTypedName(key);
}

bool TObjListForm::EditorKey(QKeyEvent *AEvent)
{
    // The event is both the key the table matches and the argument its action receives.
    return EditorKeys.Run(AEvent, AEvent);
}

void TObjListForm::FocusEditor()
{
    if (!FCallingForm)
        return;
    // The window is activated only when it is not already active, because activation can move the
    // caret, as Open explains.
    if (!FCallingForm->isActiveWindow())
        FCallingForm->activateWindow();
    FCallingForm->Editor->SetFocusToText();
}

void TObjListForm::PassToEditor(QKeyEvent *AEvent)
{
    // FocusEditor runs before the copy is sent, so the editor's text has the focus when it handles
    // the key.
    FocusEditor();
    if (!FCallingForm)
        return;
    // A copy keeps the repeat flag and count, while eventFilter consumes the original.
    QKeyEvent copy(AEvent->type(), AEvent->key(), AEvent->modifiers(), AEvent->text(),
                   AEvent->isAutoRepeat(), ushort(AEvent->count()));
    QCoreApplication::sendEvent(FCallingForm->Editor->TextWidget(), &copy);
}

bool TObjListForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The grip sits to the left of a visible scroll bar, so the bar appearing or disappearing
    // moves the grip.
    if (AWatched == VT->verticalScrollBar() &&
        (AEvent->type() == QEvent::Show || AEvent->type() == QEvent::Hide)) {
        PlaceGrip();
    } else if (AWatched == VT && AEvent->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        if (VTKeys.Run(key))
            return true;
        // Return, Enter and Escape pressed with modifiers are not in VTKeys, so they land here and
        // stay with the view, like the navigation keys.
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Up:
        case Qt::Key_Down:
            return false; // moving in the list, with any modifier
        default:
            // Typing goes on in the editor, and narrows the list there.
            PassToEditor(key);
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TObjListForm::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    // The view fills the whole window.
    VT->setGeometry(rect());
    // Only a resize made while the list is visible and Open is not placing it counts as the user's
    // size, such as a drag on the grip.
    if (!FPlacing && isVisible())
        FUserSize = size();
    PlaceGrip();
}

void TObjListForm::PlaceGrip()
{
    const QScrollBar *bar = VT->verticalScrollBar();
    const int barWidth = bar->isVisible() ? bar->width() : 0;
    // The grip sits in the bottom-right corner, 1 pixel in from the edge and to the left of a
    // visible scroll bar. For example, a 322 by 363 list with no bar puts it at (301, 342).
    lbGrip->move(width() - GripSize - barWidth - 1, height() - GripSize - 1);
    lbGrip->raise();
}

void TObjListForm::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    // Only activation changes matter, and only while the list is open for a form.
    if (AEvent->type() != QEvent::ActivationChange || !FCallingForm)
        return;
    // A window system that activates the list anyway (on showing it, on a click) gets
    // the editor's window back; left on top of other programs, the list would hide what
    // the user went to.
    if (isActiveWindow())
        FocusEditor();
    else if (QApplication::activeWindow() != FCallingForm->window())
        Close();
}
