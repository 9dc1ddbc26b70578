#pragma once

#include "connections/server.h"
#include "platform/key_table.h"
#include "results/result_host.h"

#include <QStringList>
#include <QWidget>

class QAction;
class QComboBox;
class QFileDialog;
class QKeyEvent;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class TEditStatusBar;
class TProcess;
class TResultPanel;
struct TSettings;

namespace platform
{
class TCodeEditor;
}

// The query editor window: one connection's SQL text, its file, its commands,
// search and replace, and the result panel under the editor. It follows its
// connection's state and name by itself and tells its owner by signals when it is
// activated, renamed or closed.
class TEditForm : public QWidget, private TResultHost
{
    Q_OBJECT

public:
    // ASettings are the application's, kept by the owner for as long as this window.
    TEditForm(QWidget *AOwner, TServer *AServer, const TSettings &ASettings,
              const QString &AFileName, int ANumber);
    ~TEditForm() override;

    // Dresses an editor control with a connection's highlighter, colour scheme,
    // own colours and the application's editor font. Needs no window.
    static void CustomizeEditor(platform::TCodeEditor *AEditor,
                                const TServer::TEditorSettings &ASettings,
                                const TSettings &AAppSettings);

    void MakeCaption();
    void OnConnect();
    void ApplySettings();
    void OpenFile(const QString &AFileName);
    void ShowStatusBarInfo();
    TProcess *Process() const;
    int Number() const { return FNumber; }
    bool IsDetached() const { return FDetached; }
    // Selects the caret's line, with its line break unless it is the last line.
    void SelectCaretLine();

    // The replace dialog's last confirmed strings, shared by every editor window.
    static QString ReplaceStr1;
    static QString ReplaceStr2;

    platform::TCodeEditor *Editor = nullptr;
    TResultPanel *Results = nullptr;
    QWidget *MainPanel = nullptr;
    QSplitter *Splitter = nullptr;
    TEditStatusBar *StatusBar = nullptr;
    QToolBar *ToolBar = nullptr;
    QComboBox *cbFind = nullptr;
    QToolButton *tbSelectAndCopy = nullptr;
    QToolButton *tbEditList = nullptr;
    QToolButton *tbRunQuery = nullptr;
    QMenu *MenuEdit = nullptr;
    QMenu *MenuEditButton = nullptr;
    QMenu *MenuRunQuery = nullptr;
    QMenu *SubMenuEditList = nullptr;
    QMenu *SubMenuInsertCommand = nullptr;
    QFileDialog *OpenDialog = nullptr;
    QFileDialog *SaveDialog = nullptr;

    TServer *Server = nullptr;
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
    QAction *mnTemplates = nullptr;
    QAction *mnShowTables = nullptr;
    QAction *mnShowProcs = nullptr;
    QAction *mnSetMarker = nullptr;
    QAction *mnDelMarkers = nullptr;
    QAction *mnSaveTempl = nullptr;
    QAction *mnReloadTempl = nullptr;
    QAction *mnEditTempl = nullptr;

public slots:
    void actOpenExecute();
    void actSaveExecute();
    void actSaveAsExecute();
    void actSearchExecute();
    void actFindNextExecute();
    void actFindPreviousExecute();
    void actReplaceExecute();
    void actSelectStringExecute();
    void actSQLExecuteExecute();
    void actLiveQueryExecute();
    // Opens AStatement in the live query window, modal until the user closes it.
    void RunLiveQuery(const QString &AStatement);
    void actSQLStopExecute();
    void actOnDesktopExecute();
    void actExitExecute();
    void mnSetMarkerClick();
    void mnDelMarkersClick();
    void tbSelectAndCopyClick();
    void cbFindChange();
    void cbFindDblClick();
    // The completion list (tables and views, or procedures) and the template list
    // open from here; they are filled in together with those pop-up windows.
    void ShowObjects(bool AProcedures);
    void ShowTemplates(const QPoint &AGlobalPos);

signals:
    // The user brought the window to the front (inside the document area or on the
    // desktop).
    void Activated();
    // The caption changed (file, name, modified mark), and with it the tree's text.
    void CaptionChanged();
    // The window accepted its close and goes away.
    void Closed();

private slots:
    void SubWindowStateChanged(Qt::WindowStates AOld, Qt::WindowStates ANew);

protected:
    bool event(QEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void FormActivate();
    void CreateActions();
    void CreateToolBar();
    void CreateMenus();
    void BuildInsertCommands();
    void SubMenuInsertCommandClick(const QString &ACommand);
    platform::TKeyTable MakeKeys();
    void EditorKeyDown(QKeyEvent *AEvent, bool &AHandled);
    void EditorKeyWanted(QKeyEvent *AEvent, bool &AWanted);
    void UpdateRunActions();
    void EditorChange();
    void EditorSelectionChanged();
    void EditorClick();
    void SearchStart(bool AForward);
    void UpdateResultStatus();
    bool WriteFile(const QString &AFileName);
    static void Run(QAction *AAction);

    // TResultHost
    db::TConnection *Connection() const override;
    const TSettings &Settings() const override { return FSettings; }
    QWidget *TextSurface() const override;
    void FocusText() override;
    void InsertText(const QString &AText) override;
    QString &SearchText() override { return SearchStr; }
    int SharedHeight() const override;

    const TSettings &FSettings;
    int FNumber = 0;
    bool FDetached = false;
    // The keys the window takes from its editor control before anyone else.
    platform::TKeyTable Keys;
};
