#pragma once

#include <QStringList>
#include <QWidget>

// The editor window's status bar: seven panels. Panel 0 is the connection lamp,
// panel 4 the modified mark and panel 6 the run state, each drawn in its own way;
// the others are plain text. A panel is as wide as its text needs, and never
// narrower than its own width.
class TEditStatusBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PanelCount = 7;

    explicit TEditStatusBar(QWidget *AParent = nullptr);

    QString Text(int APanel) const { return FTexts.value(APanel); }
    void SetText(int APanel, const QString &AText);
    bool Connected() const { return FConnected; }
    void SetConnected(bool AConnected);
    QRect PanelRect(int APanel) const;

protected:
    void changeEvent(QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;

private:
    QFont PanelFont(int APanel) const;
    // Where a panel's text goes inside the panel.
    static QRect TextRect(const QRect &APanel, int APanelIndex);
    int PanelWidth(int APanel) const;

    QStringList FTexts;
    bool FConnected = false;
};
