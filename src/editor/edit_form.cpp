/*
 * Builds one query window: a code editor over a hidden result panel in a vertical splitter, with a
 * toolbar, an edit context menu and a status bar. The constructor must create the actions before
 * the toolbar that shows them, and the toolbar before CreateMenus, which hangs menus on its
 * buttons. The editor's KeyWanted and KeyDown signals are answered from the key table that
 * MakeKeys builds from those actions, and most entries go through Run so a disabled action ignores
 * its key. Opening and saving swap the text or the file name, rebuild the caption through
 * MakeCaption and pass the text to the draft calls. The result panel's run state decides which
 * run, stop and close actions are enabled.
 */
#include "editor/edit_form.h"

#include "connections/settings.h"
#include "editor/edit_status_bar.h"
#include "editor/editor_resources.h"
#include "editor/obj_list_form.h"
#include "editor/query_file.h"
#include "platform/bgr_color.h"
#include "platform/code_editor.h"
#include "platform/code_editor_syntax.h"
#include "platform/file_dialog.h"
#include "results/live_query_form.h"
#include "results/result_grid.h"
#include "results/result_panel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// One filter serves both file dialogs: SQL files first, then all files.
const QString SqlFilter = QStringLiteral("Файлы SQL (*.sql);;Все файлы (*)");

// The right-pointing arrow shown over the margins, hot spot at its tip.
QCursor MarginCursor()
{
    // Called before the cursor image is loaded from its resource path.
    EnsureEditorResources();
    return QCursor(QPixmap(QStringLiteral(":/cursors/rarrow.svg")), 15, 0);
}

QFont EditorFont(const TSettings &ASettings)
{
    QFont font(ASettings.FontName);
    // A size of 0 or less in the settings gives 10 points.
    font.setPointSize(ASettings.FontSize > 0 ? ASettings.FontSize : 10);
    // If FontName isn't installed, the hint lets Qt pick some monospace family instead.
    font.setStyleHint(QFont::Monospace);
    return font;
}

void ShowError(QWidget *AParent, const QString &AText)
{
    QMessageBox::critical(AParent, QStringLiteral("Kestrova"), AText);
}

} // namespace

// These are static, so one pair of strings is shared by every edit window.
QString TEditForm::ReplaceStr1;
QString TEditForm::ReplaceStr2;

// NodeName is the window number as text: ANumber 3 gives "3", which is shown in brackets in the
// caption while no file is open.
TEditForm::TEditForm(QWidget *AOwner, TServer *AServer, const TSettings &ASettings,
                     const QString &AFileName, int ANumber, const TEditorPopups &APopups)
    : QWidget(AOwner), Server(AServer), NodeName(QString::number(ANumber)), FSettings(ASettings),
      Popups(APopups), FNumber(ANumber)
{
    setObjectName(QStringLiteral("EditForm"));
    // This font serves the window's own widgets; the editor's text gets EditorFont through
    // CustomizeEditor or ApplySettings.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    resize(864, 619);

    Editor = new platform::TCodeEditor(this);
    Editor->setObjectName(QStringLiteral("Editor"));
    MainPanel = new QWidget(this);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    Splitter = new QSplitter(Qt::Vertical, MainPanel);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    // Neither the editor nor the results can be dragged down to nothing.
    Splitter->setChildrenCollapsible(false);
    Splitter->addWidget(Editor);
    Results = new TResultPanel(*this, Splitter);
    Results->setObjectName(QStringLiteral("Panel"));
    Splitter->addWidget(Results);
    // Extra height goes to the editor at index 0, not to the results.
    Splitter->setStretchFactor(0, 1);
    // The panel starts hidden; its ShownChanged signal later enables the export and close actions.
    Results->hide();
    auto *mainLayout = new QVBoxLayout(MainPanel);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(Splitter);
    StatusBar = new TEditStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));

    // Order matters here: the toolbar adds the actions, so they must exist first, and CreateMenus
    // sets menus on tbEditList and tbRunQuery, which CreateToolBar makes.
    CreateActions();
    CreateToolBar();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(MainPanel, 1);
    layout->addWidget(StatusBar);

    setWindowTitle(QStringLiteral("%1 [%2]").arg(Server ? Server->Name() : QString(), NodeName));
    // Without a server, no colour scheme, highlighter or editor font is applied here.
    if (Server)
        CustomizeEditor(Editor, Server->EditorSettings, FSettings);
    CreateMenus();
    // MenuEdit exists only after CreateMenus has run.
    Editor->SetContextMenu(MenuEdit);
    Editor->SetMarginCursor(MarginCursor());
    // The table captures the action pointers, so it is built after CreateActions.
    Keys = MakeKeys();

    // Both handlers fill a bool passed by reference, which the editor reads once the signal
    // returns, so they must run inside the emit and never be queued.
    connect(Editor, &platform::TCodeEditor::KeyDown, this, &TEditForm::EditorKeyDown,
            Qt::DirectConnection);
    connect(Editor, &platform::TCodeEditor::KeyWanted, this, &TEditForm::EditorKeyWanted,
            Qt::DirectConnection);
    connect(Editor, &platform::TCodeEditor::TextChanged, this, &TEditForm::EditorChange);
    connect(Editor, &platform::TCodeEditor::ModifiedChanged, this, &TEditForm::EditorChange);
    connect(Editor, &platform::TCodeEditor::CaretChanged, this, &TEditForm::ShowStatusBarInfo);
    connect(Editor, &platform::TCodeEditor::SelectionChanged, this,
            &TEditForm::EditorSelectionChanged);
    connect(Editor, &platform::TCodeEditor::Clicked, this, &TEditForm::EditorClick);
    connect(Editor, &platform::TCodeEditor::FocusLost, this, &TEditForm::EditorExit);
    // A click on a line number puts the caret at that line's start and selects the whole line.
    connect(Editor, &platform::TCodeEditor::LineNumberClicked, this, [this](int ALine) {
        Editor->SetCaret(ALine, 0);
        SelectCaretLine();
    });
    connect(Results, &TResultPanel::StatusChanged, this, &TEditForm::UpdateResultStatus);
    connect(Results, &TResultPanel::RunStateChanged, this, &TEditForm::UpdateResultStatus);
    connect(Results, &TResultPanel::RunStateChanged, this, &TEditForm::UpdateRunActions);
    connect(Results, &TResultPanel::ShownChanged, this, [this] {
        // Export and close follow whether the panel is shown, whatever state they were created
        // with.
        actExportToExcel->setEnabled(Results->Shown());
        actCloseRes->setEnabled(Results->Shown());
    });
    // Because these go through Run, a request from the panel does nothing while the query actions
    // are disabled.
    connect(Results, &TResultPanel::RunRequested, this, [this] { Run(actSQLExecute); });
    connect(Results, &TResultPanel::LiveQueryRequested, this, [this] { Run(actLiveQuery); });
    if (Server) {
        // Connection state changes re-run OnConnect, and renames rebuild the caption.
        connect(Server, &TServer::StateChanged, this, &TEditForm::OnConnect);
        connect(Server, &TServer::NameChanged, this, &TEditForm::MakeCaption);
    }

    // Sets the first enabled state of the run actions before any file is read.
    OnConnect();
    ShowStatusBarInfo();
    // OpenFile makes the caption itself on success; on failure the title set above stays.
    if (!AFileName.isEmpty())
        OpenFile(AFileName);
    else
        MakeCaption();
}

TEditForm::~TEditForm()
{
    // The text control outlives this body by a moment (QWidget's destructor hides it,
    // which moves the focus): its signals must not reach a half-destroyed window.
    Editor->disconnect(this);
    if (InObjSearch())
        Popups.ObjList->Close();
    // Destroyed without a close (the main window going away): the text is kept all
    // the same.
    if (!FDraftClosed)
        CloseDraft(false);
    if (Results)
        Results->ShowPanel(false);
}

void TEditForm::Run(QAction *AAction)
{
    // Runs only enabled actions, so keys and panel requests keep to the state set by OnConnect,
    // UpdateRunActions and EditorSelectionChanged; a null action is ignored.
    if (AAction && AAction->isEnabled())
        AAction->trigger();
}

void TEditForm::CreateActions()
{
    QStyle *style = this->style();
    // Makes an action owned by this window, with the hint as both tooltip and status tip, and
    // returns it so each connect below is one expression. No shortcut is set: the keys named in
    // the hints are served by MakeKeys.
    auto make = [this](QAction *&AAction, const char *AName, const QString &ACaption,
                       const QString &AHint, bool AEnabled, const QIcon &AIcon = QIcon()) {
        AAction = new QAction(AIcon, ACaption, this);
        AAction->setObjectName(QLatin1String(AName));
        AAction->setToolTip(AHint);
        AAction->setStatusTip(AHint);
        // Some actions start disabled: EditorSelectionChanged enables those that need a selection,
        // and OnConnect enables the query ones.
        AAction->setEnabled(AEnabled);
        return AAction;
    };
    using Sp = QStyle::StandardPixmap;
    auto icon = [style](Sp APixmap) { return style->standardIcon(APixmap); };
    connect(make(actOpen, "actOpen", QStringLiteral("Открыть файл"),
                 QStringLiteral("Открыть файл (Ctrl+O)"), true, icon(QStyle::SP_DialogOpenButton)),
            &QAction::triggered, this, &TEditForm::actOpenExecute);
    connect(make(actSave, "actSave", QStringLiteral("Сохранить файл"),
                 QStringLiteral("Сохранить файл (Ctrl+S)"), true,
                 icon(QStyle::SP_DialogSaveButton)),
            &QAction::triggered, this, &TEditForm::actSaveExecute);
    connect(make(actSaveAs, "actSaveAs", QStringLiteral("Сохранить как"),
                 QStringLiteral("Сохранить как"), true, icon(QStyle::SP_DriveFDIcon)),
            &QAction::triggered, this, &TEditForm::actSaveAsExecute);
    connect(make(actSaveTempl, "actSaveTempl", QStringLiteral("Сохранить шаблон"),
                 QStringLiteral("Сохранить как файл шаблона"), true,
                 icon(QStyle::SP_FileDialogNewFolder)),
            &QAction::triggered, this, &TEditForm::actSaveTemplExecute);
    connect(make(actToTop, "actToTop", QStringLiteral("Перейти в начало"),
                 QStringLiteral("Перейти в начало (Ctrl+Home)"), true, icon(QStyle::SP_ArrowUp)),
            &QAction::triggered, this, [this] { Editor->GoToStart(); });
    connect(make(actToBottom, "actToBottom", QStringLiteral("Перейти в конец"),
                 QStringLiteral("Перейти в конец (Ctrl+End)"), true, icon(QStyle::SP_ArrowDown)),
            &QAction::triggered, this, [this] { Editor->GoToEnd(); });
    connect(make(actSearch, "actSearch", QStringLiteral("Поиск"), QStringLiteral("Поиск (Ctrl+F)"),
                 true, icon(QStyle::SP_FileDialogContentsView)),
            &QAction::triggered, this, &TEditForm::actSearchExecute);
    connect(make(actFindNext, "actFindNext", QStringLiteral("Следующий"),
                 QStringLiteral("Следующий (F3)"), false, icon(QStyle::SP_ArrowRight)),
            &QAction::triggered, this, &TEditForm::actFindNextExecute);
    connect(make(actFindPrevious, "actFindPrevious", QStringLiteral("Предыдущий"),
                 QStringLiteral("Предыдущий (Shift+F3)"), false, icon(QStyle::SP_ArrowLeft)),
            &QAction::triggered, this, &TEditForm::actFindPreviousExecute);
    connect(make(actReplace, "actReplace", QStringLiteral("Заменить"),
                 QStringLiteral("Заменить (Ctrl+R)"), false),
            &QAction::triggered, this, &TEditForm::actReplaceExecute);
    connect(make(actSelectAll, "actSelectAll", QStringLiteral("Выделить всё"),
                 QStringLiteral("Выделить всё (Ctrl+A)"), true),
            &QAction::triggered, this, [this] { Editor->SelectAll(); });
    connect(make(actSelectString, "actSelectString", QStringLiteral("Выделить строку"),
                 QStringLiteral("Выделить строку (Ctrl+W)"), true),
            &QAction::triggered, this, &TEditForm::actSelectStringExecute);
    connect(make(actCut, "actCut", QStringLiteral("Вырезать"), QStringLiteral("Вырезать (Ctrl+X)"),
                 false),
            &QAction::triggered, this, [this] { Editor->Cut(); });
    connect(make(actCopy, "actCopy", QStringLiteral("Копировать"),
                 QStringLiteral("Копировать (Ctrl+C)"), false),
            &QAction::triggered, this, [this] { Editor->Copy(); });
    connect(make(actPaste, "actPaste", QStringLiteral("Вставить"),
                 QStringLiteral("Вставить (Ctrl+V)"), true),
            &QAction::triggered, this, [this] { Editor->Paste(); });
    connect(make(actIndent, "actIndent", QStringLiteral("Сдвиг вперёд"),
                 QStringLiteral("Сдвиг вперёд (Tab)"), false),
            &QAction::triggered, this, [this] { Editor->Indent(); });
    connect(make(actUnIndent, "actUnIndent", QStringLiteral("Сдвиг назад"),
                 QStringLiteral("Сдвиг назад (Shift+Tab)"), false),
            &QAction::triggered, this, [this] { Editor->Unindent(); });
    connect(make(actUpperCase, "actUpperCase", QStringLiteral("Верхний регистр"),
                 QStringLiteral("Верхний регистр"), false),
            &QAction::triggered, this, [this] { Editor->UpperCase(); });
    connect(make(actLowerCase, "actLowerCase", QStringLiteral("Нижний регистр"),
                 QStringLiteral("Нижний регистр"), false),
            &QAction::triggered, this, [this] { Editor->LowerCase(); });
    connect(make(actLineComment, "actLineComment", QStringLiteral("Комментарий --"),
                 QStringLiteral("Комментарий -- (Ctrl+/)"), true),
            &QAction::triggered, this, [this] { Editor->ToggleLineComment(); });
    connect(make(actBlockComment, "actBlockComment", QStringLiteral("Комментарий /*...*/"),
                 QStringLiteral("Комментарий /*...*/ (Ctrl+Shift+/)"), true),
            &QAction::triggered, this, [this] { Editor->ToggleBlockComment(); });
    connect(make(actSQLExecute, "actSQLExecute", QStringLiteral("Выполнить запрос"),
                 QStringLiteral("Выполнить запрос (Ctrl+E)"), false, icon(QStyle::SP_MediaPlay)),
            &QAction::triggered, this, &TEditForm::actSQLExecuteExecute);
    connect(make(actLiveQuery, "actLiveQuery", QStringLiteral("Выполнить Live Query (Ctrl+Alt+E)"),
                 QStringLiteral("Выполнить Live Query (Ctrl+Alt+E)"), false),
            &QAction::triggered, this, &TEditForm::actLiveQueryExecute);
    connect(make(actSQLStop, "actSQLStop", QStringLiteral("Прервать"),
                 QStringLiteral("Прервать выполнение (Esc)"), false, icon(QStyle::SP_MediaStop)),
            &QAction::triggered, this, &TEditForm::actSQLStopExecute);
    connect(make(actCloseRes, "actCloseRes", QStringLiteral("Закрыть"),
                 QStringLiteral("Закрыть панель результатов (Shift+Esc)"), false,
                 icon(QStyle::SP_DialogDiscardButton)),
            &QAction::triggered, this, [this] { Results->actCloseResExecute(); });
    connect(make(actExportToExcel, "actExportToExcel", QStringLiteral("Выгрузить в Excel"),
                 QStringLiteral("Выгрузить результаты в Excel (Shift+F4)"), false,
                 icon(QStyle::SP_FileDialogDetailedView)),
            &QAction::triggered, this, [this] { Results->ExportToExcel(); });
    connect(make(actOnDesktop, "actOnDesktop", QStringLiteral("Отдельное окно"),
                 QStringLiteral("Отдельное окно"), true, icon(QStyle::SP_TitleBarNormalButton)),
            &QAction::triggered, this, &TEditForm::actOnDesktopExecute);
    connect(make(actExit, "actExit", QStringLiteral("Закрыть"), QStringLiteral("Закрыть (Ctrl+F4)"),
                 true, icon(QStyle::SP_DialogCloseButton)),
            &QAction::triggered, this, &TEditForm::actExitExecute);

    // The secondary shortcut of actOnDesktop works anywhere in the window.
    auto *onDesktopKey = new QAction(this);
    onDesktopKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft));
    // The shortcut is active while focus is anywhere inside this window, the editor included, but
    // not in other windows.
    onDesktopKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(onDesktopKey, &QAction::triggered, this, [this] { Run(actOnDesktop); });
    // An action's shortcut works only once the action is added to a widget.
    addAction(onDesktopKey);
}

void TEditForm::CreateToolBar()
{
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setIconSize(QSize(16, 16));
    auto spacer = [this] { ToolBar->addSeparator(); };
    ToolBar->addActions({actOpen, actSave, actSaveAs, actSaveTempl});
    spacer();
    ToolBar->addActions({actToTop, actToBottom, actSearch});
    cbFind = new QComboBox(ToolBar);
    cbFind->setObjectName(QStringLiteral("cbFind"));
    cbFind->setEditable(true);
    // NoInsert keeps Enter from adding the typed text to the list, and ClickFocus keeps Tab from
    // landing here.
    cbFind->setInsertPolicy(QComboBox::NoInsert);
    cbFind->setFixedWidth(250);
    cbFind->setFocusPolicy(Qt::ClickFocus);
    cbFind->lineEdit()->setPlaceholderText(QStringLiteral("Поиск"));
    // Events of both the box and its inner line edit go to this window's event filter, whichever
    // of them has focus.
    cbFind->installEventFilter(this);
    cbFind->lineEdit()->installEventFilter(this);
    connect(cbFind, &QComboBox::editTextChanged, this, &TEditForm::cbFindChange);
    ToolBar->addWidget(cbFind);
    ToolBar->addActions({actFindNext, actFindPrevious});
    spacer();
    tbSelectAndCopy = new QToolButton(ToolBar);
    tbSelectAndCopy->setObjectName(QStringLiteral("tbSelectAndCopy"));
    tbSelectAndCopy->setText(QStringLiteral("Выделить и скопировать всё"));
    tbSelectAndCopy->setToolTip(QStringLiteral("Выделить и скопировать всё"));
    tbSelectAndCopy->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    connect(tbSelectAndCopy, &QToolButton::clicked, this, &TEditForm::tbSelectAndCopyClick);
    ToolBar->addWidget(tbSelectAndCopy);
    tbEditList = new QToolButton(ToolBar);
    tbEditList->setObjectName(QStringLiteral("tbEditList"));
    tbEditList->setText(QStringLiteral("Редактирование"));
    tbEditList->setToolTip(QStringLiteral("Редактирование"));
    tbEditList->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    // A click on the button opens its menu just as its arrow does.
    tbEditList->setPopupMode(QToolButton::InstantPopup);
    ToolBar->addWidget(tbEditList);
    spacer();
    tbRunQuery = new QToolButton(ToolBar);
    tbRunQuery->setObjectName(QStringLiteral("tbRunQuery"));
    tbRunQuery->setDefaultAction(actSQLExecute);
    // A click on the button runs actSQLExecute, and its arrow opens MenuRunQuery, which
    // CreateMenus sets later.
    tbRunQuery->setPopupMode(QToolButton::MenuButtonPopup);
    ToolBar->addWidget(tbRunQuery);
    ToolBar->addAction(actSQLStop);
    spacer();
    ToolBar->addActions({actCloseRes, actExportToExcel});
    spacer();
    ToolBar->addAction(actOnDesktop);
    spacer();
    ToolBar->addAction(actExit);
}

void TEditForm::CreateMenus()
{
    // MenuEditButton is built first because SubMenuEditList below copies its actions.
    MenuEditButton = new QMenu(this);
    MenuEditButton->setObjectName(QStringLiteral("MenuEditButton"));
    MenuEditButton->addActions({actPaste, actCopy, actCut, actReplace});
    MenuEditButton->addSeparator();
    MenuEditButton->addActions({actIndent, actUnIndent});
    MenuEditButton->addSeparator();
    MenuEditButton->addActions({actUpperCase, actLowerCase});
    MenuEditButton->addSeparator();
    MenuEditButton->addActions({actLineComment, actBlockComment});
    tbEditList->setMenu(MenuEditButton);

    MenuRunQuery = new QMenu(this);
    MenuRunQuery->setObjectName(QStringLiteral("MenuRunQuery"));
    MenuRunQuery->addAction(actLiveQuery);
    tbRunQuery->setMenu(MenuRunQuery);

    MenuEdit = new QMenu(this);
    MenuEdit->setObjectName(QStringLiteral("MenuEdit"));
    mnTemplates = MenuEdit->addAction(QStringLiteral("Шаблоны"));
    QFont bold = mnTemplates->font();
    bold.setBold(true);
    mnTemplates->setFont(bold);
    MenuEdit->setDefaultAction(mnTemplates);
    // From the menu, the templates appear at the mouse; Ctrl+Q in MakeKeys shows them below the
    // caret instead.
    connect(mnTemplates, &QAction::triggered, this, [this] { ShowTemplates(QCursor::pos()); });
    mnShowTables = MenuEdit->addAction(QStringLiteral("Список таблиц"));
    connect(mnShowTables, &QAction::triggered, this, [this] { ShowObjects(otTable); });
    mnShowProcs = MenuEdit->addAction(QStringLiteral("Список процедур"));
    connect(mnShowProcs, &QAction::triggered, this, [this] { ShowObjects(otProc); });
    MenuEdit->addSeparator();
    MenuEdit->addActions({actSearch, actSelectString, actSelectAll});
    SubMenuEditList = MenuEdit->addMenu(QStringLiteral("Редактирование"));
    SubMenuEditList->setObjectName(QStringLiteral("SubMenuEditList"));
    SubMenuEditList->menuAction()->setToolTip(QStringLiteral("Редактирование"));
    // The same action objects go into both menus, so their enabled state and triggering are
    // shared; separators are made anew for the submenu.
    for (QAction *item : MenuEditButton->actions())
        if (item->isSeparator())
            SubMenuEditList->addSeparator();
        else
            SubMenuEditList->addAction(item);
    SubMenuInsertCommand = MenuEdit->addMenu(QStringLiteral("Вставить"));
    SubMenuInsertCommand->setObjectName(QStringLiteral("SubMenuInsertCommand"));
    BuildInsertCommands();
    MenuEdit->addSeparator();
    mnSetMarker = MenuEdit->addAction(QStringLiteral("Поставить/снять закладку"));
    connect(mnSetMarker, &QAction::triggered, this, &TEditForm::mnSetMarkerClick);
    mnDelMarkers = MenuEdit->addAction(QStringLiteral("Удалить все закладки"));
    connect(mnDelMarkers, &QAction::triggered, this, &TEditForm::mnDelMarkersClick);
    mnSaveTempl = MenuEdit->addAction(QStringLiteral("Сохранить строку в шаблонах"));
    connect(mnSaveTempl, &QAction::triggered, this, &TEditForm::mnSaveTemplClick);
    mnReloadTempl = MenuEdit->addAction(QStringLiteral("Обновить шаблоны"));
    connect(mnReloadTempl, &QAction::triggered, this, &TEditForm::mnReloadTemplClick);
    mnEditTempl = MenuEdit->addAction(QStringLiteral("Редактировать файл шаблонов"));
    connect(mnEditTempl, &QAction::triggered, this, &TEditForm::mnEditTemplClick);
    MenuEdit->addSeparator();
    MenuEdit->addAction(actExit);

    // The key texts shown at the right edge of the menu lines; the keys themselves
    // are handled by EditorKeyDown and the control.
    const QList<QPair<QAction *, const char *>> keyTexts = {{actSearch, "Ctrl+F"},
                                                            {actSelectAll, "Ctrl+A"},
                                                            {actSelectString, "Ctrl+W"},
                                                            {actCut, "Ctrl+X"},
                                                            {actCopy, "Ctrl+C"},
                                                            {actPaste, "Ctrl+V"},
                                                            {actReplace, "Ctrl+R"},
                                                            {actIndent, "Tab"},
                                                            {actUnIndent, "Shift+Tab"},
                                                            {actLineComment, "Ctrl+/"},
                                                            {actBlockComment, "Ctrl+Shift+/"},
                                                            {actExit, "Ctrl+F4"},
                                                            {mnTemplates, "Ctrl+Q"},
                                                            {mnShowTables, "Ctrl+Space"},
                                                            {mnShowProcs, "Ctrl+P"},
                                                            {mnSetMarker, "Ctrl+F2"}};
    // Text after a tab is drawn right-aligned as the shortcut column; setShortcut is not called,
    // so these keys are not registered a second time.
    for (const auto &[action, keys] : keyTexts)
        action->setText(action->text() + QLatin1Char('\t') + QLatin1String(keys));
}

void TEditForm::BuildInsertCommands()
{
    // The insert commands are taken from the editor's highlighter sample.
    const QStringList commands =
        platform::TSyntaxDefinition::SampleCommands(Editor->HighlighterSample());
    // Only the first two commands get keys, Ctrl+Alt+S and Ctrl+Alt+D in that order; later ones
    // have none.
    const QKeySequence keys[] = {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S),
                                 QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D)};
    int index = 0;
    for (const QString &command : commands) {
        QAction *item = SubMenuInsertCommand->addAction(command);
        item->setToolTip(command);
        item->setStatusTip(command);
        if (index < 2) {
            item->setShortcut(keys[index]);
            item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(item); // a menu's shortcuts work only on a visible widget
        }
        ++index;
        // When triggered, the handler reads the command back from the item's status tip.
        connect(item, &QAction::triggered, this,
                [this, item] { SubMenuInsertCommandClick(item->statusTip()); });
    }
    // The placeholder has no connection, so choosing it does nothing.
    if (commands.isEmpty())
        SubMenuInsertCommand->addAction(QStringLiteral("<пусто>"));
}

void TEditForm::SubMenuInsertCommandClick(const QString &ACommand)
{
    QString text = ACommand;
    // The first '|' marks where the caret should end up; only that one is removed before the text
    // is inserted.
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    if (bar >= 0) {
        text.remove(bar, 1);
        Editor->ReplaceSelection(text);
        // After insertion the caret sits at the text's end. For "ab|cd" inserted at column 10: bar
        // is 2, the text becomes "abcd" and the caret 14, so the column is 14 - 4 + 3 - 1 = 12,
        // between b and c.
        const int column = Editor->CaretColumn() - int(text.size()) + int(bar + 1) - 1;
        Editor->SetCaret(Editor->CaretLine(), std::max(0, column));
    } else {
        Editor->ReplaceSelection(text);
    }
    // Each inserted command is followed by the table list.
    ShowObjects(otTable);
}

void TEditForm::CustomizeEditor(platform::TCodeEditor *AEditor,
                                const TServer::TEditorSettings &ASettings,
                                const TSettings &AAppSettings)
{
    if (!AEditor)
        return;
    QString error;
    QByteArray data;
    // The && chain stops at the first failing step, and error then holds that step's message; one
    // buffer serves both resources in turn.
    const bool loaded = LoadEditorResource(ASettings.ColorScheme, data, &error) &&
                        AEditor->LoadColors(data, &error) &&
                        LoadEditorResource(ASettings.HighlighterScheme, data, &error) &&
                        AEditor->LoadHighlighter(data, &error);
    // Folding is set only when both scheme and highlighter loaded; the error box takes the
    // editor's top-level window as its parent.
    if (loaded)
        AEditor->SetCodeFolding(AAppSettings.CodeFolding);
    else
        ShowError(AEditor->window(),
                  QStringLiteral("Не удалось загрузить цветовую схему: \r\n") + error);
    // A value of -1 leaves the editor's own colour; other values are BGR integers that
    // ColorFromBgr turns into colours.
    if (ASettings.ActiveLineColor != -1)
        AEditor->SetActiveLineColor(platform::ColorFromBgr(ASettings.ActiveLineColor));
    if (ASettings.BackgroundColor != -1)
        AEditor->SetBackgroundColor(platform::ColorFromBgr(ASettings.BackgroundColor));
    // The font is applied whether or not the schemes loaded.
    AEditor->SetEditorFont(EditorFont(AAppSettings));
}

void TEditForm::ApplySettings()
{
    // Only the font, folding and the grids are refreshed; colours and highlighter stay as
    // CustomizeEditor left them.
    Editor->SetEditorFont(EditorFont(FSettings));
    Editor->SetCodeFolding(FSettings.CodeFolding);
    for (TResultGrid *grid : Results->Grids())
        grid->ApplySettings();
}

void TEditForm::MakeCaption()
{
    const QString name = Server ? Server->Name() : QString();
    // With a file the caption is "Server [/path/q.sql*]", with the star only while changed;
    // without one it is "Server [3]".
    if (!FileName.isEmpty())
        setWindowTitle(QStringLiteral("%1 [%2%3]")
                           .arg(name, FileName, FileIsChanged ? QStringLiteral("*") : QString()));
    else
        setWindowTitle(QStringLiteral("%1 [%2]").arg(name, NodeName));
    emit CaptionChanged();
    // Save stays enabled for a window without a file, where it goes on to Save As.
    actSave->setEnabled(FileIsChanged || FileName.isEmpty());
    // Status bar field 4 shows the modified mark.
    StatusBar->SetText(4, FileIsChanged ? QStringLiteral("Изменён") : QString());
}

void TEditForm::OnConnect()
{
    const bool connected = Server && Server->State() == stConnected;
    // Running needs a connected server and no process in the result panel.
    actSQLExecute->setEnabled(connected && !Process());
    actLiveQuery->setEnabled(connected && !Process());
    StatusBar->SetConnected(connected);
}

void TEditForm::UpdateRunActions()
{
    OnConnect();
    // Close is disabled while a process runs, matching closeEvent, which refuses to close then.
    actExit->setEnabled(!Process());
    actSQLStop->setEnabled(Process() != nullptr);
}

TProcess *TEditForm::Process() const
{
    // Returns null when no result panel exists, and then nothing counts as running.
    return Results ? Results->Process() : nullptr;
}

void TEditForm::OpenFile(const QString &AFileName)
{
    Results->ShowPanel(false);
    // The text is replaced only once the file has been read: an emptied editor that
    // still names the previous file would overwrite it with nothing on the next save.
    QString text, error;
    if (!ReadQueryFile(AFileName, text, &error)) {
        ShowError(this, QStringLiteral("Не удалось открыть файл:\r\n") + error);
        return;
    }
    // When SetDraftAside declines, the file just read is dropped, and the editor keeps its text
    // and file name.
    if (!SetDraftAside())
        return;
    Editor->SetText(text);
    // The new text counts as unmodified, so EditorChange won't mark the file changed.
    Editor->ClearModified();
    // The name is kept absolute, so the caption and the save dialog's folder get a full path.
    FileName = QFileInfo(AFileName).absoluteFilePath();
    FileIsChanged = false;
    MakeCaption();
}

bool TEditForm::WriteFile(const QString &AFileName)
{
    QString error;
    if (!WriteQueryFile(AFileName, Editor->Text(), &error)) {
        ShowError(this,
                  QStringLiteral("Не удалось сохранить файл:\r\n%1\r\n%2").arg(AFileName, error));
        return false;
    }
    return true;
}

void TEditForm::actOpenExecute()
{
    // The dialog is made once and reused, so later openings start where the last one left off.
    if (!OpenDialog) {
        OpenDialog = platform::NewFileDialog(this, QStringLiteral("OpenDialog"),
                                             QFileDialog::AcceptOpen, SqlFilter);
        OpenDialog->setWindowTitle(Server ? Server->Name() : QString());
    }
    // Clears the name selected last time.
    OpenDialog->selectFile(QString());
    if (OpenDialog->exec() == QDialog::Accepted && !OpenDialog->selectedFiles().isEmpty())
        OpenFile(OpenDialog->selectedFiles().first());
}

void TEditForm::actSaveExecute()
{
    if (FileName.isEmpty()) {
        actSaveAsExecute();
        return;
    }
    if (WriteFile(FileName))
        FileSaved(FileName);
}

void TEditForm::actSaveAsExecute()
{
    if (!SaveDialog) {
        SaveDialog = platform::NewFileDialog(this, QStringLiteral("SaveDialog"),
                                             QFileDialog::AcceptSave, SqlFilter);
        SaveDialog->setDefaultSuffix(QStringLiteral("sql"));
    }
    // The dialog opens in the current file's folder with its name filled in; for a text without a
    // file, the folder stays as last time and the name is empty.
    if (!FileName.isEmpty())
        SaveDialog->setDirectory(QFileInfo(FileName).absolutePath());
    SaveDialog->selectFile(FileName.isEmpty() ? QString() : QFileInfo(FileName).fileName());
    if (SaveDialog->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty())
        return;
    const QString path = SaveDialog->selectedFiles().first();
    // Only a successful write moves FileName to the new path.
    if (WriteFile(path))
        FileSaved(path);
}

void TEditForm::FileSaved(const QString &AFileName)
{
    FileName = QFileInfo(AFileName).absoluteFilePath();
    FileIsChanged = false;
    Editor->ClearModified();
    MakeCaption();
    WriteDraft(true); // the text is safe in its file: the draft goes
}

void TEditForm::actSelectStringExecute()
{
    SelectCaretLine();
}

void TEditForm::SelectCaretLine()
{
    const int line = Editor->CaretLine();
    // The anchor goes at the far end so that the caret lands at the line's start.
    if (line >= Editor->LineCount() - 1)
        Editor->SetSelection(line, int(Editor->LineText(line).size()), line, 0);
    else
        Editor->SetSelection(line + 1, 0, line, 0);
}

void TEditForm::actSQLExecuteExecute()
{
    // Runs the selection if there is one, else the whole text; Live Query picks its statement the
    // same way.
    Results->RunQuery(Editor->HasSelection() ? Editor->SelectedText() : Editor->Text());
}

void TEditForm::actLiveQueryExecute()
{
    RunLiveQuery(Editor->HasSelection() ? Editor->SelectedText() : Editor->Text());
}

void TEditForm::RunLiveQuery(const QString &AStatement)
{
    const std::shared_ptr<db::TSession> session = Results->Session();
    // Without a session from the result panel, nothing opens.
    if (!session)
        return;
    // The form is modal and lives on the stack: it is shown only if Open accepts the statement,
    // and it is gone when exec returns.
    TLiveQueryForm form(this, session);
    form.setWindowTitle(windowTitle());
    if (form.Open(AStatement))
        form.exec();
}

void TEditForm::actSQLStopExecute()
{
    Results->Stop();
}

void TEditForm::actOnDesktopExecute()
{
    auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
    // Inside a subwindow, the frame's global top-left and this widget's size keep the window where
    // it was on screen; otherwise its own geometry is used.
    const QRect frame = sub ? QRect(sub->mapToGlobal(QPoint(0, 0)), size()) : geometry();
    setParent(nullptr, Qt::Window);
    // Nothing else owns the window now, so closing it deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    // FDetached makes changeEvent report activation, which the subwindow's state change did
    // before.
    FDetached = true;
    // The action is hidden once the window stands alone.
    actOnDesktop->setVisible(false);
    if (sub) {
        // The subwindow gives up its widget before closing, so its close does not take this window
        // along.
        sub->setWidget(nullptr);
        sub->close();
    }
    setGeometry(frame);
    show();
    activateWindow();
    Editor->SetFocusToText();
}

void TEditForm::actExitExecute()
{
    // Inside a subwindow the frame is closed; a detached window closes itself.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

void TEditForm::closeEvent(QCloseEvent *AEvent)
{
    // A running batch keeps its window, silently; so does a text that could not be
    // kept, when the user says so.
    if (Process() || !CloseDraft(true)) {
        AEvent->ignore();
        return;
    }
    AEvent->accept();
    if (InObjSearch())
        Popups.ObjList->Close();
    // Closed is emitted only for an accepted close.
    emit Closed();
}

void TEditForm::FormActivate()
{
    // Only a visible window reports activation.
    if (isVisible())
        emit Activated();
}

// UniqueConnection keeps repeated parent changes into the same subwindow from connecting the state
// signal twice.
bool TEditForm::event(QEvent *AEvent)
{
    // Inside the document area the window's activation is its frame's.
    if (AEvent->type() == QEvent::ParentChange)
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            connect(sub, &QMdiSubWindow::windowStateChanged, this,
                    &TEditForm::SubWindowStateChanged, Qt::UniqueConnection);
    // CloseObjList runs whenever the window loses activation.
    if (AEvent->type() == QEvent::WindowDeactivate)
        CloseObjList();
    return QWidget::event(AEvent);
}

// XOR leaves the flags that changed, and masking out WindowActive keeps only changes such as
// minimise and maximise. Going from Active to Active|Maximized leaves Maximized, so the list
// closes; going from none to Active leaves nothing.
void TEditForm::SubWindowStateChanged(Qt::WindowStates AOld, Qt::WindowStates ANew)
{
    // Minimised, maximised or restored: the caret is no longer where the list stands.
    if ((AOld ^ ANew) & ~Qt::WindowActive)
        CloseObjList();
    // Only a change into the active state counts as activation.
    if ((ANew & Qt::WindowActive) && !(AOld & Qt::WindowActive))
        FormActivate();
}

void TEditForm::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    // A detached window has no subwindow state to watch, so its activation is reported from here.
    if (AEvent->type() == QEvent::ActivationChange && FDetached && isActiveWindow())
        FormActivate();
    // This is the same changed-flags test as SubWindowStateChanged, applied to the window's own
    // state.
    if (AEvent->type() == QEvent::WindowStateChange &&
        (static_cast<QWindowStateChangeEvent *>(AEvent)->oldState() ^ windowState()) &
            ~Qt::WindowActive)
        CloseObjList();
}

void TEditForm::mnSetMarkerClick()
{
    Editor->ToggleBookmark();
}
void TEditForm::mnDelMarkersClick()
{
    Editor->ClearBookmarks();
}

void TEditForm::tbSelectAndCopyClick()
{
    Editor->SelectAll();
    Editor->Copy();
}

platform::TKeyTable TEditForm::MakeKeys()
{
    using platform::TKeyTable;
    // Entries made with action go through Run, so a disabled action ignores its key; entries made
    // with always wrap a function that checks no action.
    const auto action = [](QAction *AAction) {
        return TKeyTable::Always([AAction] { Run(AAction); });
    };
    const auto always = [](auto AFunc) { return TKeyTable::Always(AFunc); };
    // Each entry holds a key, its modifiers and a handler; Ctrl+E and Ctrl+Alt+E are separate
    // entries.
    return {
        {Qt::Key_Q, Qt::ControlModifier,
         always([this] { ShowTemplates(Editor->PointBelowCaret(), Editor->LineHeight()); })},
        {Qt::Key_W, Qt::ControlModifier, action(actSelectString)},
        {Qt::Key_R, Qt::ControlModifier, action(actReplace)},
        {Qt::Key_O, Qt::ControlModifier, action(actOpen)},
        {Qt::Key_S, Qt::ControlModifier, action(actSave)},
        {Qt::Key_E, Qt::ControlModifier, action(actSQLExecute)},
        {Qt::Key_F, Qt::ControlModifier, action(actSearch)},
        {Qt::Key_P, Qt::ControlModifier, always([this] { ShowObjects(otProc); })},
        {Qt::Key_Space, Qt::ControlModifier, always([this] { ShowObjects(otTable); })},
        {Qt::Key_F4, Qt::ControlModifier, action(actExit)},
        // Directly, whether or not the action is enabled.
        {Qt::Key_F4, Qt::ShiftModifier, always([this] { Results->ExportToExcel(); })},
        {Qt::Key_Escape, Qt::ShiftModifier, action(actCloseRes)},
        // The control still cancels its own modes.
        {Qt::Key_Escape, Qt::NoModifier,
         [this] {
             Run(actSQLStop);
             // Returning false leaves the key unhandled, so after a batch is stopped the key still
             // reaches the control.
             return false;
         }},
        {Qt::Key_E, Qt::ControlModifier | Qt::AltModifier, action(actLiveQuery)},
    };
}

void TEditForm::EditorKeyWanted(QKeyEvent *AEvent, bool &AWanted)
{
    // Claims for the window exactly the keys its table handles.
    AWanted = Keys.Handles(AEvent);
}

// Ctrl+Space itself is in the table, and the last step catches a blank from, for example,
// Ctrl+Shift+Space. It reads the live modifier state, not the event's.
void TEditForm::EditorKeyDown(QKeyEvent *AEvent, bool &AHandled)
{
    // The window's own command runs first (Esc also stops a batch), then the open
    // completion list takes its keys, searched with what the last key typed.
    NarrowObjList();
    AHandled = Keys.Run(AEvent);
    if (InObjSearch() && Popups.ObjList->EditorKey(AEvent))
        AHandled = true;
    if (AHandled)
        return;
    // A blank typed while Ctrl is held (Ctrl+Space with another modifier) must not
    // reach the text either.
    AHandled = AEvent->text() == QLatin1String(" ") &&
               (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
}

void TEditForm::EditorChange()
{
    // Only a window with a file shows changes in its caption; a new text keeps its number as its
    // title.
    if (!FileName.isEmpty() && Editor->IsModified() != FileIsChanged) {
        FileIsChanged = Editor->IsModified();
        MakeCaption();
    }
    ShowStatusBarInfo();
    // The text changes before the caret moves past the change: the list narrows once
    // the edit is over.
    if (InObjSearch() && !FObjSearchPending) {
        // The flag limits a burst of changes to one queued narrowing, and the zero timer runs it
        // after the current event.
        FObjSearchPending = true;
        QTimer::singleShot(0, this, &TEditForm::NarrowObjList);
    }
}

void TEditForm::EditorSelectionChanged()
{
    const bool selected = Editor->HasSelection();
    // All of these need a selection and follow it on every change.
    for (QAction *action :
         {actCopy, actCut, actIndent, actUnIndent, actUpperCase, actLowerCase, actReplace})
        action->setEnabled(selected);
}

void TEditForm::EditorClick()
{
    // A click closes the object list; the result hint is destroyed only when the click left no
    // selection.
    if (InObjSearch())
        Popups.ObjList->Close();
    if (Editor->HasSelection())
        return;
    Results->DestroyHint();
}

void TEditForm::ShowStatusBarInfo()
{
    StatusBar->SetText(1, QStringLiteral("Строк: %1").arg(Editor->LineCount()));
    StatusBar->SetText(
        2, QStringLiteral("%1:%2").arg(Editor->CaretColumn() + 1).arg(Editor->CaretLine() + 1));
}

void TEditForm::UpdateResultStatus()
{
    // Fields 5 and 6 show the grid and progress texts of the result panel.
    StatusBar->SetText(5, Results->GridStatus());
    StatusBar->SetText(6, Results->ProgressStatus());
}

db::TConnection *TEditForm::Connection() const
{
    // The connection stays owned by the server; the result is null when the window has no server.
    return Server ? Server->Connection.get() : nullptr;
}

QWidget *TEditForm::TextSurface() const
{
    // Falls back to the editor itself when it has no inner text widget.
    return Editor->TextWidget() ? Editor->TextWidget() : Editor;
}

void TEditForm::FocusText()
{
    Editor->SetFocusToText();
}

void TEditForm::InsertText(const QString &AText)
{
    Editor->ReplaceSelection(AText);
}

int TEditForm::SharedHeight() const
{
    // This is the height of the editor and results together, without the toolbar or status bar.
    return MainPanel->height();
}
