#pragma once

#include "connections/server.h"
#include "editor/editor_popups.h"
#include "platform/key_table.h"
#include "results/result_host.h"

#include <QStringList>
#include <QUuid>
#include <QWidget>

class QAction;
class QComboBox;
class QFileDialog;
class QKeyEvent;
class QMenu;
class QSplitter;
class QToolBar;
class QTimer;
class QToolButton;
class TDraftStore;
class TEditStatusBar;
class TProcess;
class TResultPanel;
struct TDraft;
class TViewCellForm;
struct TSettings;
enum TObjType : uint8_t;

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
              const QString &AFileName, int ANumber, const TEditorPopups &APopups = {});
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
    // From now on the text that is not safe in a file is kept in AStore, which
    // outlives the window: a few seconds after the last change, when a file is opened
    // over it and when the window closes.
    void KeepDrafts(TDraftStore &AStore);
    // Takes over a closed draft: its text, file and name become the window's, the
    // text unsaved against the file.
    void RestoreDraft(const TDraft &ADraft);
    // How long the text rests before its draft is written.
    static constexpr int DraftDelay = 3000;

    // The word being typed: the selection, else the word characters before the caret.
    QString TypedName() const;
    // True while the completion list is open for this window.
    bool InObjSearch() const;
    // Puts a chosen name in place of the typed word (of the selection, if any).
    void ReplaceTypedName(const QString &AName);
    // Inserts a chosen template at the caret, in place of the selection; at the end of
    // the text a line break follows it, with the caret staying right after the template.
    void InsertTemplate(const QString &AText);

    // The program's cell viewer, which outlives the window.
    void SetCellViewer(TViewCellForm *AViewer) { FCellViewer = AViewer; }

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
    // Made when first used, and kept so that they remember their folder.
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
    // Opens the completion list of tables and views, or of procedures, under the caret.
    void ShowObjects(TObjType AObjType);
    // Opens the connection's templates at AGlobalPos; ALineHeight is the height of the
    // line above that point, which the list keeps clear of when it has to open upwards.
    void ShowTemplates(const QPoint &AGlobalPos, int ALineHeight = 0);
    void actSaveTemplExecute();
    void mnSaveTemplClick();
    void mnReloadTemplClick();
    void mnEditTemplClick();

signals:
    // The user brought the window to the front (inside the document area or on the
    // desktop).
    void Activated();
    // The caption changed (file, name, modified mark), and with it the tree's text.
    void CaptionChanged();
    // The window accepted its close and goes away.
    void Closed();
    // The user asked to edit a file (the template list) in a new editor window of the
    // same connection.
    void FileOpenRequested(const QString &AFileName);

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
    void EditorExit();
    // Closes the completion list if it is open for this window and the user has not
    // gone into the list itself.
    void CloseObjList();
    // Searches the completion list with the word before the caret after a text change.
    void NarrowObjList();
    void SearchStart(bool AForward);
    void UpdateResultStatus();
    bool WriteFile(const QString &AFileName);
    void FileSaved(const QString &AFileName);
    static void Run(QAction *AAction);

    // TResultHost
    db::TConnection *Connection() const override;
    const TSettings &Settings() const override { return FSettings; }
    QWidget *TextSurface() const override;
    void FocusText() override;
    void InsertText(const QString &AText) override;
    QString &SearchText() override { return SearchStr; }
    int SharedHeight() const override;
    TViewCellForm *CellViewer() const override { return FCellViewer; }

    const TSettings &FSettings;
    const TEditorPopups Popups;
    bool FObjSearchPending = false;
    TViewCellForm *FCellViewer = nullptr;
    int FNumber = 0;
    bool FDetached = false;
    // The keys the window takes from its editor control before anyone else.
    platform::TKeyTable Keys;

    // Drafts (edit_form_drafts.cpp).
    bool HasUnsavedText() const;
    // Writes the draft, or removes it when the text is safe; false (and AError) when
    // it could not be written.
    bool WriteDraft(bool AOpen, QString *AError = nullptr);
    // Keeps the text about to be replaced as a closed draft; the window goes on under
    // a new draft. False when it could not be kept and the user keeps the text.
    bool SetDraftAside();
    // The window goes away and its draft is closed. False when it could not be
    // written and the user keeps the window (only asked when AMayAsk).
    bool CloseDraft(bool AMayAsk);
    // Asks whether to go on although the text could not be kept.
    bool MayLoseText(const QString &AError);
    TDraftStore *FDrafts = nullptr;
    QUuid FDraftId = QUuid::createUuid();
    QTimer *FDraftTimer = nullptr;
    bool FDraftClosed = false;
};
