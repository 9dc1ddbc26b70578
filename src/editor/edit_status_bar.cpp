/*
 * Draws the editor window's status bar itself, as a row of framed panels laid out left to right
 * with a 2-pixel gap between them. SetText and SetConnected store the state and repaint only what
 * changed. PanelRect and PanelWidth compute the layout afresh on each call from the texts and the
 * bar's font, so no stored geometry has to be kept in step. paintEvent places each panel through
 * PanelRect, TextRect and PanelFont, the same functions that measure its width.
 */
#include "editor/edit_status_bar.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOption>

namespace
{

// Widths chosen for Tahoma 11 px; a panel whose text needs more in the bar's actual
// font grows to fit it.
constexpr int PanelWidths[TEditStatusBar::PanelCount] = {23, 80, 70, 100, 80, 330, 50};
constexpr int LampPanel = 0;
constexpr int ModifiedPanel = 4;
constexpr int RunStatePanel = 6;

} // namespace

TEditStatusBar::TEditStatusBar(QWidget *AParent) : QWidget(AParent)
{
    // FTexts holds one entry per panel from the start, so every index that SetText and paintEvent
    // accept exists.
    for (int i = 0; i < PanelCount; ++i)
        FTexts.append(QString());
    // Eight pixels over the font's line height leave room for the 1-pixel top and bottom inset of
    // PanelRect around the text; changeEvent repeats this when the font changes.
    setFixedHeight(fontMetrics().height() + 8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TEditStatusBar::SetText(int APanel, const QString &AText)
{
    // An out-of-range panel is ignored, and setting the text a panel already has causes no
    // repaint.
    if (APanel < 0 || APanel >= PanelCount || FTexts[APanel] == AText)
        return;
    // The width is taken before the text changes, so that the old layout can be compared with the
    // new one.
    const int width = PanelWidth(APanel);
    FTexts[APanel] = AText;
    // A panel that grew or shrank moves every panel after it.
    update(PanelWidth(APanel) == width ? PanelRect(APanel) : rect());
}

void TEditStatusBar::SetConnected(bool AConnected)
{
    FConnected = AConnected;
    update(PanelRect(LampPanel));
}

QFont TEditStatusBar::PanelFont(int APanel) const
{
    QFont font = this->font();
    // Measuring and painting both use this font, so a bold panel is wide enough for its bold text.
    font.setBold(APanel == ModifiedPanel || APanel == RunStatePanel);
    return font;
}

QRect TEditStatusBar::TextRect(const QRect &APanel, int APanelIndex)
{
    return APanelIndex == RunStatePanel ? APanel.adjusted(2, 0, 0, 0)
                                        : APanel.adjusted(3, 0, -3, 0);
}

int TEditStatusBar::PanelWidth(int APanel) const
{
    // The lamp shows no text, so its width never changes.
    if (APanel == LampPanel)
        return PanelWidths[APanel];
    const QRect design(0, 0, PanelWidths[APanel], 1);
    // The margins are what TextRect takes from the panel: 6 pixels for most panels and 2 for the
    // run state panel. For example, panel 5 with a 400-pixel text is 406 wide instead of 330.
    const int margins = design.width() - TextRect(design, APanel).width();
    const int text = QFontMetrics(PanelFont(APanel)).horizontalAdvance(FTexts[APanel]);
    return std::max(PanelWidths[APanel], text + margins);
}

QRect TEditStatusBar::PanelRect(int APanel) const
{
    int left = 0;
    // A panel's left edge is the sum of the widths before it, plus 2 pixels after each one; with
    // empty texts, panel 2 starts at 23+2+80+2 = 107.
    for (int i = 0; i < APanel; ++i)
        left += PanelWidth(i) + 2;
    // The last panel takes whatever width is left.
    const int width = APanel == PanelCount - 1 ? std::max(PanelWidth(APanel), this->width() - left)
                                               : PanelWidth(APanel);
    return QRect(left, 1, width, height() - 2);
}

void TEditStatusBar::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange)
        setFixedHeight(fontMetrics().height() + 8);
}

void TEditStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    for (int i = 0; i < PanelCount; ++i) {
        const QRect panel = PanelRect(i);
        painter.setPen(palette().mid().color());
        // The rectangle is shrunk by one so that the frame's right and bottom lines fall inside
        // the panel and not on the gap.
        painter.drawRect(panel.adjusted(0, 0, -1, -1));
        const QRect text = TextRect(panel, i);
        painter.setFont(PanelFont(i));
        switch (i) {
        case LampPanel:
            // The lamp is a filled block inset 5 pixels from the sides and 4 from the top and
            // bottom: green while connected, red otherwise.
            painter.fillRect(QRect(QPoint(panel.left() + 5, panel.top() + 4),
                                   QPoint(panel.right() - 5, panel.bottom() - 4)),
                             FConnected ? QColor(Qt::green) : QColor(Qt::red));
            break;
        case ModifiedPanel:
            painter.setPen(QColor(0x80, 0, 0)); // maroon
            painter.drawText(text, Qt::AlignCenter, FTexts[i]);
            break;
        case RunStatePanel:
            painter.setPen(Qt::blue);
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, FTexts[i]);
            break;
        default:
            painter.setPen(palette().windowText().color());
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, FTexts[i]);
        }
    }
}
