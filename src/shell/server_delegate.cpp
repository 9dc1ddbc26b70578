/*
 * Paints the connection tree's rows by adjusting Qt's standard item styling for each node kind and
 * then drawing extra text beside it. initStyleOption reads KindRole from TServerModel: connection
 * rows are bold, and metadata rows get a fixed text colour that is lighter when the row is the
 * focused view's current one. paint and helpEvent both rerun initStyleOption, so their font
 * measurements match what was drawn. paint adds the StaticTextRole text in grey italic after the
 * node text, sizeHint enforces a minimum row height, and helpEvent shows the full text as a
 * tooltip only when the text runs past the visible area.
 */
#include "server_delegate.h"

#include "server_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace
{
const QColor LoadingColor(0xA0, 0xA0, 0xA4);
const QColor SchemaColor(0x00, 0x00, 0xFF);
const QColor SchemaFocusedColor(0x00, 0xFF, 0xFF);
} // namespace

void TServerDelegate::initStyleOption(QStyleOptionViewItem *AOption,
                                      const QModelIndex &AIndex) const
{
    QStyledItemDelegate::initStyleOption(AOption, AIndex);
    const int kind = AIndex.data(TServerModel::KindRole).toInt();
    AOption->font.setBold(kind == nkConnection);
    if (kind == nkSchema) {
        const auto *view = qobject_cast<const QAbstractItemView *>(AOption->widget);
        // Only a view that has focus and whose current row is this one gets the focused colour; a
        // null widget, or one that is not an item view, gets the plain colour.
        const bool focused = view && view->hasFocus() && view->currentIndex() == AIndex;
        const QColor color = focused ? SchemaFocusedColor : SchemaColor;
        AOption->palette.setColor(QPalette::Text, color);
        // HighlightedText gets the same colour, so a selected metadata row keeps its colour
        // instead of the style's selection text colour.
        AOption->palette.setColor(QPalette::HighlightedText, color);
    }
}

void TServerDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                            const QModelIndex &AIndex) const
{
    QStyledItemDelegate::paint(APainter, AOption, AIndex);
    const QString staticText = AIndex.data(TServerModel::StaticTextRole).toString();
    if (staticText.isEmpty())
        return;
    // This copy, filled by initStyleOption, carries the node text and the bold font, so the width
    // measured below matches what the base paint drew.
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    const int textWidth = QFontMetrics(option.font).horizontalAdvance(option.text);
    QFont font = option.font;
    font.setBold(false);
    font.setItalic(true);
    // save and restore keep the painter's font and pen unchanged for whatever the view draws after
    // this row.
    APainter->save();
    APainter->setFont(font);
    APainter->setPen(LoadingColor);
    // The static text starts 8 pixels after the node text: with the text area's left edge at 30
    // and a node text 70 wide, its rectangle starts at x 108 and keeps the text area's right edge.
    const QRect rect = textRect.adjusted(textWidth + 8, 0, 0, 0);
    APainter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, staticText);
    APainter->restore();
}

QSize TServerDelegate::sizeHint(const QStyleOptionViewItem &AOption,
                                const QModelIndex &AIndex) const
{
    QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
    // 22 pixels leave 9 around the 13-pixel line of the tree's intended face; a face
    // with taller lines gets the same room rather than cut descenders.
    size.setHeight(qMax(22, QFontMetrics(AOption.font).height() + 9));
    return size;
}

bool TServerDelegate::helpEvent(QHelpEvent *AEvent, QAbstractItemView *AView,
                                const QStyleOptionViewItem &AOption, const QModelIndex &AIndex)
{
    // Other help events, and events over no row, go to the base class unchanged.
    if (AEvent->type() != QEvent::ToolTip || !AIndex.isValid())
        return QStyledItemDelegate::helpEvent(AEvent, AView, AOption, AIndex);
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    const QStyle *style = AView->style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, AView);
    const int textWidth = QFontMetrics(option.font).horizontalAdvance(option.text);
    const int visibleRight = AView->viewport()->width();
    // The text counts as cut off when its end passes either the item's text rectangle or the
    // viewport width: a left edge of 30 plus a width of 250 gives 280, which passes a viewport 260
    // wide.
    if (textRect.left() + textWidth > qMin(textRect.right(), visibleRight)) {
        QToolTip::showText(AEvent->globalPos(), option.text, AView);
    } else {
        QToolTip::hideText();
    }
    // Both branches return true, which marks the event handled, so the base class does not show
    // the ToolTipRole text as well.
    return true;
}
