#include "editor/edit_status_bar.h"

#include <QPainter>
#include <QStyleOption>

namespace
{

constexpr int PanelWidths[TEditStatusBar::PanelCount] = {23, 80, 70, 100, 80, 330, 50};

} // namespace

TEditStatusBar::TEditStatusBar(QWidget *AParent) : QWidget(AParent)
{
    for (int i = 0; i < PanelCount; ++i)
        FTexts.append(QString());
    setFixedHeight(fontMetrics().height() + 8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TEditStatusBar::SetText(int APanel, const QString &AText)
{
    if (APanel < 0 || APanel >= PanelCount || FTexts[APanel] == AText)
        return;
    FTexts[APanel] = AText;
    update(PanelRect(APanel));
}

void TEditStatusBar::SetConnected(bool AConnected)
{
    FConnected = AConnected;
    update(PanelRect(0));
}

QRect TEditStatusBar::PanelRect(int APanel) const
{
    int left = 0;
    for (int i = 0; i < APanel; ++i)
        left += PanelWidths[i] + 2;
    // The last panel takes whatever width is left.
    const int width = APanel == PanelCount - 1 ? std::max(PanelWidths[APanel], this->width() - left)
                                               : PanelWidths[APanel];
    return QRect(left, 1, width, height() - 2);
}

void TEditStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    for (int i = 0; i < PanelCount; ++i) {
        const QRect panel = PanelRect(i);
        painter.setPen(palette().mid().color());
        painter.drawRect(panel.adjusted(0, 0, -1, -1));
        const QRect inner = panel.adjusted(3, 0, -3, 0);
        QFont font = this->font();
        switch (i) {
        case 0:
            painter.fillRect(QRect(QPoint(panel.left() + 5, panel.top() + 4),
                                   QPoint(panel.right() - 5, panel.bottom() - 4)),
                             FConnected ? QColor(Qt::green) : QColor(Qt::red));
            break;
        case 4:
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(QColor(0x80, 0, 0)); // maroon
            painter.drawText(panel, Qt::AlignCenter, FTexts[i]);
            break;
        case 6:
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::blue);
            painter.drawText(panel.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             FTexts[i]);
            break;
        default:
            painter.setFont(font);
            painter.setPen(palette().windowText().color());
            painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                             fontMetrics().elidedText(FTexts[i], Qt::ElideRight, inner.width()));
        }
    }
}
