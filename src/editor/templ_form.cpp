/*
 * Shows the entries of one template group in a pop-up list and hands the chosen entry to the
 * editor that opened it. Entries come from TTemplFiles, and FTemplGroup remembers which group is
 * loaded, so Popup reads files again only when the group changes or the last load failed. Saves
 * reload the list only when the files layer reports that the list gained a line. Keys and mouse
 * reach the form through an event filter on the list and its viewport: Return, Enter or a mouse
 * press call MakeChoice, which fetches a file entry's text, hides the pop-up and inserts the text;
 * Escape only hides it.
 */
#include "editor/templ_form.h"

#include "editor/edit_form.h"
#include "editor/popup_place.h"
#include "platform/error.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace
{

// The delegate's row height and Popup's window height both use this value, so the window fits its
// rows exactly: 5 entries with a 1-pixel frame give 5 * 16 + 2 = 82 pixels.
constexpr int ItemHeight = 16;
// Holds TTemplItem::IsFile for each item; the delegate picks the text colour from it and
// MakeChoice decides from it whether the text is a file name.
constexpr int IsFileRole = Qt::UserRole;

// Entries on cream, the selected one on light cyan; file entries in maroon, one-line
// templates in navy.
class TTemplDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The whole cell is filled here and the base class is never called, so the style draws no
    // selection highlight or focus frame of its own.
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
               const QModelIndex &AIndex) const override
    {
        const bool selected = AOption.state & QStyle::State_Selected;
        APainter->fillRect(AOption.rect, selected ? QColor(204, 255, 255) : QColor(255, 251, 240));
        APainter->setFont(AOption.font);
        APainter->setPen(AIndex.data(IsFileRole).toBool() ? QColor(128, 0, 0) : QColor(0, 0, 128));
        APainter->drawText(AOption.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                           AIndex.data().toString());
    }

    // The width is the text's advance plus the 2-pixel left inset that paint uses.
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        return {QFontMetrics(AOption.font).horizontalAdvance(AIndex.data().toString()) + 2,
                ItemHeight};
    }
};

} // namespace

// As a Qt::Popup window the form closes when the user clicks outside it.
TTemplForm::TTemplForm(QWidget *AOwner, const QString &ABase)
    : QWidget(AOwner, Qt::Popup), Files(ABase)
{
    setObjectName(QStringLiteral("TemplForm"));
    resize(651, 338);
    lbTempl = new QListWidget(this);
    lbTempl->setObjectName(QStringLiteral("lbTempl"));
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(13);
    font.setBold(true);
    lbTempl->setFont(font);
    lbTempl->setUniformItemSizes(true);
    lbTempl->setItemDelegate(new TTemplDelegate(lbTempl));
    lbTempl->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, MouseMove reaches the viewport only while a button is held, and the entry
    // under the pointer would not follow it.
    lbTempl->viewport()->setMouseTracking(true);
    QPalette palette = lbTempl->palette();
    palette.setColor(QPalette::Base, QColor(255, 251, 240));
    lbTempl->setPalette(palette);
    // Key presses arrive at the list itself, while mouse events arrive at its viewport, so both
    // need the filter.
    lbTempl->installEventFilter(this);
    lbTempl->viewport()->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lbTempl);
    const auto choose = platform::TKeyTable::Always([this] { MakeChoice(); });
    Keys = {
        {Qt::Key_Return, Qt::NoModifier, choose},
        {Qt::Key_Enter, Qt::NoModifier, choose},
        {Qt::Key_Escape, Qt::NoModifier, platform::TKeyTable::Always([this] { hide(); })},
    };
    // An empty name loads the "Default" group folder.
    LoadTemple(QString());
}

void TTemplForm::LoadTemple(const QString &AGroup)
{
    lbTempl->clear();
    // Cleared first, so any failure below leaves no group; Popup then compares an empty optional
    // with the group it is given, sees a difference and loads again.
    FTemplGroup.reset();
    QList<TTemplItem> items;
    try {
        items = Files.Load(AGroup);
    } catch (const platform::TError &) {
        return; // no list file yet: nothing to show, and nothing to tell
    }
    // The window's width follows the widest entry: with a widest text of 300 pixels, a 16-pixel
    // scroll bar and a 1-pixel frame it becomes 300 + 16 + 4 + 2 = 322. The height is left for
    // Popup to set.
    const QFontMetrics metrics(lbTempl->font());
    int widest = 0;
    for (const TTemplItem &entry : items) {
        auto *item = new QListWidgetItem(entry.Text, lbTempl);
        item->setData(IsFileRole, entry.IsFile);
        widest = std::max(widest, metrics.horizontalAdvance(entry.Text));
    }
    FTemplGroup = AGroup;
    resize(widest + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4 +
               2 * lbTempl->frameWidth(),
           height());
}

void TTemplForm::SaveTempl(const QString &AText, const QString &AName, const QString &AGroup)
{
    // The files layer returns false when the name was already listed, and then the list has not
    // changed and needs no reload.
    if (Files.SaveTempl(AText, AName, AGroup))
        LoadTemple(AGroup);
}

void TTemplForm::SaveTempl(const QString &ALine, const QString &AGroup)
{
    // False for a blank line, which leaves the list file as it was.
    if (Files.SaveTempl(ALine, AGroup))
        LoadTemple(AGroup);
}

void TTemplForm::Popup(TEditForm *ACallingForm, const QString &AGroup, const QPoint &AGlobalPos,
                       int ALineHeight)
{
    if (FTemplGroup != AGroup)
        LoadTemple(AGroup);
    // A group without entries opens nothing, and the previous calling form is kept.
    if (lbTempl->count() == 0)
        return;
    FCallingForm = ACallingForm;
    // screenAt returns null for a point that lies on no screen, so the editor's own screen is used
    // instead.
    QScreen *screen = QGuiApplication::screenAt(AGlobalPos);
    if (!screen)
        screen = ACallingForm->screen();
    // The width comes from the last LoadTemple; the height gives each entry one ItemHeight row.
    const QSize size(width(), ItemHeight * lbTempl->count() + 2 * lbTempl->frameWidth());
    setGeometry(PlacePopup(screen->availableGeometry(), AGlobalPos, ALineHeight, size));
    // Enter right away takes the first entry.
    lbTempl->setCurrentRow(0);
    show();
    lbTempl->setFocus();
}

// Does nothing without a current item, without a loaded group, or when the calling editor has been
// destroyed, since the QPointer then reads as null.
void TTemplForm::MakeChoice()
{
    const QListWidgetItem *item = lbTempl->currentItem();
    if (!item || !FCallingForm || !FTemplGroup)
        return;
    QString text = item->text();
    // For a file entry the item text is only the template name; it is replaced by the template
    // file's text, in which every line ends with a line break.
    if (item->data(IsFileRole).toBool()) {
        try {
            text = Files.TemplateText(*FTemplGroup, text);
        } catch (const platform::TError &error) {
            // The pop-up holds the keyboard and the mouse: it must go before the message.
            hide();
            QMessageBox::critical(FCallingForm, QStringLiteral("Kestrova"), error.Message());
            return;
        }
    }
    // Hidden before the insertion so that focus can go back to the editor.
    hide();
    FCallingForm->InsertTemplate(text);
}

bool TTemplForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == lbTempl && AEvent->type() == QEvent::KeyPress) {
        // The filter returns whatever the key table returns, and a true result keeps the key from
        // the list.
        return Keys.Run(static_cast<QKeyEvent *>(AEvent));
    }
    if (AWatched == lbTempl->viewport()) {
        // The entry under the mouse is the selected one, and a press chooses it.
        if (AEvent->type() == QEvent::MouseMove || AEvent->type() == QEvent::MouseButtonPress) {
            const auto *mouse = static_cast<QMouseEvent *>(AEvent);
            // Over the empty space below the last entry itemAt finds nothing, and the selection
            // stays where it was.
            if (QListWidgetItem *item = lbTempl->itemAt(mouse->position().toPoint()))
                lbTempl->setCurrentItem(item);
        }
        if (AEvent->type() == QEvent::MouseButtonPress) {
            MakeChoice();
            // Every press on the viewport chooses the current entry, even one made below the last
            // entry; returning true keeps the list from handling the press itself.
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
