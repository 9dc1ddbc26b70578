#pragma once

#include "connections/server.h"

#include <QStringList>
#include <QWidget>

class QAction;
class QComboBox;
class QKeyEvent;
class QMenu;
class QToolBar;
class QToolButton;
class TEditStatusBar;
class TProcess;
class TResultPanel;
class TServerNode;

namespace platform
{
class TCodeEditor;
}

// The query editor window: one connection's SQL text, its file, its commands,
// search and replace, and the result panel under the editor.
class TEditForm : public QWidget
{
    Q_OBJECT

public:
    TEditForm(QWidget *AOwner, TServer *AServer, TServerNode *ANode, const QString &AFileName,
              int ANumber);
    ~TEditForm() override;

    // Dresses an editor control with a connection's highlighter, colour scheme,
    // own colours and the application's editor font. Needs no window.
    static void CustomizeEditor(platform::TCodeEditor *AEditor,
                                const TServer::TEditorSettings &ASettings);

    void MakeCaption();
    void OnConnect();
    void ApplySettings();
    void OpenFile(const QString &AFileName);
    void ShowStatusBarInfo();
    TProcess *Process() const;
    int Number() const { return FNumber; }
    bool IsDetached() const { return FDetached; }

    platform::TCodeEditor *Editor = nullptr;
    TResultPanel *Results = nullptr;
    QWidget *MainPanel = nullptr;
    TEditStatusBar *StatusBar = nullptr;
    QToolBar *ToolBar = nullptr;
    QComboBox *cbFind = nullptr;
    QMenu *MenuEdit = nullptr;
    QMenu *MenuEditButton = nullptr;
    QMenu *MenuRunQuery = nullptr;
    QMenu *SubMenuEditList = nullptr;
    QMenu *SubMenuInsertCommand = nullptr;

    TServer *Server = nullptr;
    TServerNode *Node = nullptr;
    QString FileName;
    bool FileIsChanged = false;
    QString SearchStr;
    QString NodeName;

    QAction *actOpen = nullptr;
    QAction *actSave = nullptr;
    QAction *actSaveAs = nullptr;
    QAction *actSaveTempl = nullptr;
    QAction *actToTop = nullptr;
    QAction *actToBottom = nullptr;
    QAction *actSearch = nullptr;
    QAction *actFindNext = nullptr;
    QAction *actFindPrevious = nullptr;
    QAction *actReplace = nullptr;
    QAction *actSelectAll = nullptr;
    QAction *actSelectString = nullptr;
    QAction *actCut = nullptr;
    QAction *actCopy = nullptr;
    QAction *actPaste = nullptr;
    QAction *actIndent = nullptr;
    QAction *actUnIndent = nullptr;
    QAction *actUpperCase = nullptr;
    QAction *actLowerCase = nullptr;
    QAction *actLineComment = nullptr;
    QAction *actBlockComment = nullptr;
    QAction *actSQLExecute = nullptr;
    QAction *actLiveQuery = nullptr;
    QAction *actSQLStop = nullptr;
    QAction *actCloseRes = nullptr;
    QAction *actExportToExcel = nullptr;
    QAction *actOnDesktop = nullptr;
    QAction *actExit = nullptr;

private:
    int FNumber = 0;
    bool FDetached = false;
};
