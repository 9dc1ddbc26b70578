#pragma once

#include "connections/server.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class TServer;
struct TSettings;
namespace platform
{
class TCodeEditor;
}

// A connection's editor look and template group, with a live preview. Nothing
// reaches the connection before OK; the caller then re-dresses its editors.
class TColorsForm : public QDialog
{
    Q_OBJECT

public:
    TColorsForm(QWidget *AOwner, TServer *AServer, const TSettings &AAppSettings);

    // Applies the working copy to the preview and the two swatches.
    void SetColors();

    QListWidget *lbHighlighter = nullptr;
    QListWidget *lbColor = nullptr;
    QPushButton *PanelBackground = nullptr;
    QPushButton *PanelActiveLineColor = nullptr;
    QLineEdit *edTemplGroup = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    platform::TCodeEditor *Editor = nullptr;

    TServer *Server = nullptr;
    TServer::TEditorSettings EditorSettings;

public slots:
    void lbHighlighterClick();
    void lbColorClick();
    void PanelBackgroundClick();
    void PanelActiveLineColorClick();
    void btnOKClick();

private:
    // Asks for a colour starting from ACurrent; -1 when the user cancels.
    int32_t PickColor(const QColor &ACurrent);
    const TSettings &AppSettings;
    QStringList ColorKeys, HighlighterKeys;
};
