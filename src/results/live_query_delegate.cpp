/*
 * Edits and paints the live query grid's cells. createEditor picks an editor kind from the column
 * and the cell's current value and stores that kind on the editor. setEditorData fills the editor
 * and records the state it started in. setModelData compares against that state, parses what
 * changed and writes it through the model's SetCell. Parse failures and SetCell errors are
 * reported through the Rejected signal, not thrown. paint fills the dataset's current record with
 * a colour for its state, then draws a frame round each cell.
 */
#include "results/live_query_delegate.h"

#include "platform/bgr_color.h"
#include "platform/error.h"
#include "results/live_edit.h"
#include "results/live_query_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>

namespace
{

// Dynamic properties set on every editor. setModelData reads the kind back to parse with, and
// compares the initial state to skip editors the user left alone.
const char *const KindProperty = "editKind";
const char *const InitialProperty = "initialValue";

// The cell colours of the current record by the dataset's state, and every cell's frame.
constexpr int32_t EditColor = 0x00FF00;   // lime
constexpr int32_t InsertColor = 0x00FFFF; // yellow
constexpr int32_t BrowseColor = 0xFFFF00; // aqua
constexpr int32_t FrameColor = 0xC0C0C0;  // silver

// Index 0 stands for true and index 1 for false, and setEditorData and setModelData both rely on
// that order.
const QString BooleanTexts[] = {QStringLiteral("True"), QStringLiteral("False")};

// Each part of a pattern is optional, so the validator also lets half-typed text such as "-" or
// "1e" through. ParseEditText still decides whether the finished text is a value. Decimal accepts
// "12,5", and Number also accepts "1.5e-3". An empty pattern leaves the line without a validator.
QString Pattern(TEditKind AKind)
{
    switch (AKind) {
    case TEditKind::Integer:
        return QStringLiteral("[-+]?\\d*");
    case TEditKind::Number:
        return QStringLiteral("[-+]?\\d*[.,]?\\d*([eE][-+]?\\d*)?");
    case TEditKind::Decimal:
        return QStringLiteral("[-+]?\\d*[.,]?\\d*");
    case TEditKind::Binary:
        return QStringLiteral("(0[xX])?[0-9A-Fa-f]*");
    default:
        return {};
    }
}

// The display format goes down to milliseconds, and the time spec is UTC to match QDateTimeOf and
// DateTimeValue. Kinds with a date are limited to 0100-01-01 through 9999-12-31 and get a calendar
// popup.
QDateTimeEdit *DateTimeEditor(TEditKind AKind, QWidget *AParent)
{
    QDateTimeEdit *editor = AKind == TEditKind::Date   ? new QDateEdit(AParent)
                            : AKind == TEditKind::Time ? new QTimeEdit(AParent)
                                                       : new QDateTimeEdit(AParent);
    editor->setDisplayFormat(AKind == TEditKind::Date   ? QStringLiteral("yyyy-MM-dd")
                             : AKind == TEditKind::Time ? QStringLiteral("HH:mm:ss.zzz")
                                                        : QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    editor->setTimeSpec(Qt::UTC);
    if (AKind != TEditKind::Time) {
        editor->setCalendarPopup(true);
        editor->setDateRange(QDate(100, 1, 1), QDate(9999, 12, 31));
    }
    return editor;
}

// What an editor holds now, to tell whether the user changed it.
QVariant EditorState(const QWidget *AEditor)
{
    // setModelData compares these results by QVariant equality. A line compares its text, a list
    // its index (-1 when nothing is chosen) and a date editor its date-time.
    if (auto *line = qobject_cast<const QLineEdit *>(AEditor))
        return line->text();
    if (auto *list = qobject_cast<const QComboBox *>(AEditor))
        return list->currentIndex();
    if (auto *stamp = qobject_cast<const QDateTimeEdit *>(AEditor))
        return stamp->dateTime();
    return {};
}

} // namespace

// The view becomes the delegate's QObject parent. The model and view are held by reference, so
// both must outlive the delegate.
TLiveQueryDelegate::TLiveQueryDelegate(TLiveQueryModel &AModel, QAbstractItemView &AView)
    : QStyledItemDelegate(&AView), FModel(AModel), FView(AView)
{
}

QWidget *TLiveQueryDelegate::createEditor(QWidget *AParent, const QStyleOptionViewItem &,
                                          const QModelIndex &AIndex) const
{
    const db::TDataset &dataset = FModel.Dataset();
    // The kind depends on the value as well as the column, so two cells of one column can get
    // different editors.
    const TEditKind kind = EditKindOf(dataset.Field(AIndex.column()),
                                      dataset.Value(AIndex.row(), AIndex.column()));
    QWidget *editor = nullptr;
    switch (kind) {
    case TEditKind::Boolean: {
        auto *list = new QComboBox(AParent);
        for (const QString &text : BooleanTexts)
            list->addItem(text);
        editor = list;
        break;
    }
    case TEditKind::Date:
    case TEditKind::Time:
    case TEditKind::DateTime:
        editor = DateTimeEditor(kind, AParent);
        break;
    default: {
        auto *line = new QLineEdit(AParent);
        const QString pattern = Pattern(kind);
        if (!pattern.isEmpty())
            line->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), line));
        editor = line;
    }
    }
    // Stored as an int so the QVariant property can hold it; setModelData casts it back.
    editor->setProperty(KindProperty, int(kind));
    editor->setFont(FView.font());
    // A signal cannot be emitted from a const method, hence the const_cast. The form answers
    // Editing by putting a browsed dataset into Edit.
    emit const_cast<TLiveQueryDelegate *>(this)->Editing();
    return editor;
}

void TLiveQueryDelegate::setEditorData(QWidget *AEditor, const QModelIndex &AIndex) const
{
    const db::TValue value = FModel.Dataset().Value(AIndex.row(), AIndex.column());
    // Null and empty both count as no value. A list then shows no choice (index -1), and a date
    // editor shows today at midnight UTC.
    const bool given = !value.IsNull() && !value.IsEmpty();
    if (auto *line = qobject_cast<QLineEdit *>(AEditor))
        line->setText(EditText(value));
    else if (auto *list = qobject_cast<QComboBox *>(AEditor))
        list->setCurrentIndex(given ? (value.AsBoolean() ? 0 : 1) : -1);
    else if (auto *stamp = qobject_cast<QDateTimeEdit *>(AEditor))
        stamp->setDateTime(given ? QDateTimeOf(value)
                                 : QDateTime(QDate::currentDate(), QTime(0, 0), Qt::UTC));
    // An editor that shows a value the record does not hold yet (a date editor on an
    // empty cell shows today) assigns it even when the user leaves it as it is.
    const bool shownAsHeld = given || !qobject_cast<QDateTimeEdit *>(AEditor);
    // Leaving an empty QVariant here means it never equals a date editor's state. A date editor on
    // an empty cell therefore always writes the date it shows.
    AEditor->setProperty(InitialProperty, shownAsHeld ? EditorState(AEditor) : QVariant());
}

void TLiveQueryDelegate::setModelData(QWidget *AEditor, QAbstractItemModel *,
                                      const QModelIndex &AIndex) const
{
    // Closing an editor unchanged writes nothing, so opening a cell alone does not mark the record
    // modified.
    if (EditorState(AEditor) == AEditor->property(InitialProperty))
        return;
    const auto kind = static_cast<TEditKind>(AEditor->property(KindProperty).toInt());
    // Backing store for the parsed value's bytes. It stays alive until SetCell has taken the
    // value.
    QByteArray bytes;
    std::optional<db::TValue> value;
    if (auto *line = qobject_cast<QLineEdit *>(AEditor)) {
        // An emptied number, date or binary value is no value at all.
        if (line->text().trimmed().isEmpty() && kind != TEditKind::Text)
            value = db::TValue::Null();
        else
            value = ParseEditText(line->text(), kind, bytes);
        // Text that is not a value of the column ends the edit here. The cell keeps its value, and
        // the message quotes the text and the column's name.
        if (!value) {
            emit const_cast<TLiveQueryDelegate *>(this)->Rejected(
                QStringLiteral("«%1» не подходит для столбца «%2».")
                    .arg(line->text(), FModel.Dataset().Field(AIndex.column()).Name));
            return;
        }
    } else if (auto *list = qobject_cast<QComboBox *>(AEditor)) {
        // The user can only pick index 0 or 1. An untouched -1 already returned early, because it
        // equals the stored initial state.
        value = db::TValue::Boolean(list->currentIndex() == 0);
    } else if (auto *stamp = qobject_cast<QDateTimeEdit *>(AEditor)) {
        value = kind == TEditKind::Date   ? DateValue(stamp->date())
                : kind == TEditKind::Time ? TimeValue(stamp->time())
                                          : DateTimeValue(stamp->dateTime());
    }
    // SetCell errors become a Rejected message instead of escaping into Qt's editor machinery.
    try {
        FModel.SetCell(AIndex, *value);
    } catch (const platform::TError &error) {
        emit const_cast<TLiveQueryDelegate *>(this)->Rejected(error.Message());
    }
}

void TLiveQueryDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                               const QModelIndex &AIndex) const
{
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    const db::TDataset &dataset = FModel.Dataset();
    // The focused cell is skipped so the style's focus and selection still mark where the user is.
    if (AIndex.row() == dataset.Current() && AIndex != FView.currentIndex()) {
        const int32_t color = dataset.State() == db::TDatasetState::Edit     ? EditColor
                              : dataset.State() == db::TDatasetState::Insert ? InsertColor
                                                                             : BrowseColor;
        APainter->fillRect(AOption.rect, platform::ColorFromBgr(color));
        option.backgroundBrush = Qt::NoBrush;
        // The brush and selected state are cleared so the style does not paint over the state
        // colour just filled in.
        option.state &= ~QStyle::State_Selected;
    }
    const QWidget *widget = AOption.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);
    APainter->save();
    APainter->setPen(platform::ColorFromBgr(FrameColor));
    // Shrinking the rect by one keeps the frame's right and bottom edges inside the cell's own
    // rectangle.
    APainter->drawRect(AOption.rect.adjusted(0, 0, -1, -1));
    APainter->restore();
}
