// The main window's actions, menus and toolbar.

#include "icons.h"
#include "main_form.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

void TMainForm::CreateActions()
{
    // The group only collects the six connection actions (connect, disconnect, add, edit, delete,
    // tune); with exclusion policy None, checking one of them never unchecks another.
    ServerActionList = new QActionGroup(this);
    ServerActionList->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    // The action is written through the reference into the form's own field. Adding it to the form
    // gives its shortcut a widget to live on. With Qt::ApplicationShortcut, the key works from any
    // window of the program, not only while the main window has focus.
    auto make = [this](QAction *&AAction, const char *AName, const QString &ACaption,
                       const QString &AHint, TMainImage AImage, const QKeySequence &AShortcut,
                       void (TMainForm::*AHandler)(), bool AServerList) {
        AAction = new QAction(MainImage(AImage), ACaption, this);
        AAction->setObjectName(QLatin1String(AName));
        AAction->setToolTip(AHint);
        // The default-constructed `none` is empty, so actions made with it get no shortcut and
        // keep the default shortcut context.
        if (!AShortcut.isEmpty()) {
            AAction->setShortcut(AShortcut);
            AAction->setShortcutContext(Qt::ApplicationShortcut);
        }
        connect(AAction, &QAction::triggered, this, AHandler);
        if (AServerList)
            ServerActionList->addAction(AAction);
        addAction(AAction);
    };
    // An empty key sequence is passed for every action that has no shortcut.
    const QKeySequence none;
    make(actConnect, "actConnect", QStringLiteral("Подключить"), QStringLiteral("Подключить"),
         miConnect, none, &TMainForm::actConnectExecute, true);
    make(actDisconnect, "actDisconnect", QStringLiteral("Отключить"), QStringLiteral("Отключить"),
         miDisconnect, none, &TMainForm::actDisconnectExecute, true);
    make(actAddConnection, "actAddConnection", QStringLiteral("Добавить"),
         QStringLiteral("Добавить подключение"), miAddConnection,
         QKeySequence(Qt::CTRL | Qt::Key_D), &TMainForm::actAddConnectionExecute, true);
    make(actEditConnection, "actEditConnection", QStringLiteral("Изменить"),
         QStringLiteral("Изменить подключение"), miEditConnection, QKeySequence(Qt::Key_F2),
         &TMainForm::actEditConnectionExecute, true);
    make(actDeleteConnection, "actDeleteConnection", QStringLiteral("Удалить"),
         QStringLiteral("Удалить подключение"), miDeleteConnection, none,
         &TMainForm::actDeleteConnectionExecute, true);
    make(actTuneConnection, "actTuneConnection", QStringLiteral("Настроить"),
         QStringLiteral("Настроить подключение"), miTuneConnection, none,
         &TMainForm::actTuneConnectionExecute, true);
    make(actNewEditor, "actNewEditor", QStringLiteral("Новый запрос"),
         QStringLiteral("Новое окно запроса"), miNewEditor, QKeySequence(Qt::CTRL | Qt::Key_N),
         &TMainForm::actNewEditorExecute, false);
    make(actSettings, "actSettings", QStringLiteral("Настройки"), QStringLiteral("Настройки"),
         miSettings, none, &TMainForm::actSettingsExecute, false);
    make(actWindowCascade, "actWindowCascade", QStringLiteral("Каскадом"),
         QStringLiteral("Каскадом"), miCascade, none, &TMainForm::actWindowCascadeExecute, false);
    make(actWindowTileHorizontal, "actWindowTileHorizontal", QStringLiteral("Горизонтально"),
         QStringLiteral("Горизонтально"), miTileHorizontal, none,
         &TMainForm::actWindowTileHorizontalExecute, false);
    make(actWindowTileVertical, "actWindowTileVertical", QStringLiteral("Вертикально"),
         QStringLiteral("Вертикально"), miTileVertical, none,
         &TMainForm::actWindowTileVerticalExecute, false);
    make(actWindowMinimizeAll, "actWindowMinimizeAll", QStringLiteral("Свернуть все"),
         QStringLiteral("Свернуть все"), miMinimizeAll, none,
         &TMainForm::actWindowMinimizeAllExecute, false);
    make(actMaximizeAll, "actMaximizeAll", QStringLiteral("Развернуть все"),
         QStringLiteral("Развернуть все"), miMaximizeAll, none, &TMainForm::actMaximizeAllExecute,
         false);
    make(actExit, "actExit", QStringLiteral("Выход"), QStringLiteral("Выход"), miExit,
         QKeySequence(Qt::ALT | Qt::Key_F4), &TMainForm::actExitExecute, false);
    make(actCloseAll, "actCloseAll", QStringLiteral("Закрыть все"), QStringLiteral("Закрыть все"),
         miCloseAll, none, &TMainForm::actCloseAllExecute, false);
    make(actOpenFile, "actOpenFile", QStringLiteral("Открыть файл"), QStringLiteral("Открыть файл"),
         miOpenFile, QKeySequence(Qt::CTRL | Qt::Key_O), &TMainForm::actOpenFileExecute, false);
    make(actSchema, "actSchema", QStringLiteral("Метаданные"), QStringLiteral("Метаданные"),
         miSchema, QKeySequence(Qt::CTRL | Qt::Key_M), &TMainForm::actSchemaExecute, false);
    // It borrows the new-editor icon. It is not in ServerActionList, so it stays outside the
    // connection group even though it acts on the focused connection.
    make(actReopenEditor, "actReopenEditor", QStringLiteral("Открыть закрытое окно"),
         QStringLiteral("Открыть последнее закрытое окно запроса"), miNewEditor,
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), &TMainForm::actReopenEditorExecute, false);

    // The caption shows Ctrl+F4 after a tab; no shortcut is attached by it.
    mnCloseEditor = new QAction(QStringLiteral("Закрыть окно\tCtrl+F4"), this);
    // These three actions carry no icon and no shortcut; they appear only in menus, never on the
    // toolbar.
    mnCloseEditor->setObjectName(QStringLiteral("mnCloseEditor"));
    connect(mnCloseEditor, &QAction::triggered, this, &TMainForm::mnCloseEditorClick);
    mnCloseAllWnd = new QAction(QStringLiteral("Закрыть все окна"), this);
    mnCloseAllWnd->setObjectName(QStringLiteral("mnCloseAllWnd"));
    connect(mnCloseAllWnd, &QAction::triggered, this, &TMainForm::mnCloseAllWndClick);
    mnSaveServers = new QAction(QStringLiteral("Сохранить список"), this);
    mnSaveServers->setObjectName(QStringLiteral("mnSaveServers"));
    // Disabled until the list changes: adding, editing or recolouring a connection enables it, and
    // a successful SaveServers disables it again.
    mnSaveServers->setEnabled(false);
    connect(mnSaveServers, &QAction::triggered, this, &TMainForm::mnSaveServersClick);

    // No MDI window exists yet, so the arranging commands start disabled; UpdateWindowActions
    // enables them once a child window is placed.
    for (QAction *action : {actWindowCascade, actWindowTileHorizontal, actWindowTileVertical,
                            actWindowMinimizeAll, actMaximizeAll, actCloseAll})
        action->setEnabled(false);
}

// The same action objects go into the menu bar, the connection popup and the toolbar. Enabling or
// disabling an action therefore changes it in every place at once. The actions must already exist
// from CreateActions.
void TMainForm::CreateMenus()
{
    QMenu *connections = menuBar()->addMenu(QStringLiteral("Подключение"));
    connections->setObjectName(QStringLiteral("MenuConnection"));
    connections->addActions({actNewEditor, actOpenFile, actSchema});
    connections->addSeparator();
    connections->addActions({actConnect, actDisconnect, actAddConnection, actEditConnection,
                             actTuneConnection, actDeleteConnection});
    connections->addSeparator();
    connections->addAction(actExit);

    QMenu *view = menuBar()->addMenu(QStringLiteral("Вид"));
    view->setObjectName(QStringLiteral("MenuView"));
    view->addActions({actWindowCascade, actWindowTileHorizontal, actWindowTileVertical,
                      actWindowMinimizeAll, actMaximizeAll, actCloseAll, actReopenEditor});
    view->addSeparator();
    view->addAction(actSettings);

    // This menu is not attached to the menu bar; it is a standalone popup. Its default action,
    // connect, is shown in bold.
    MenuServer = new QMenu(this);
    MenuServer->setObjectName(QStringLiteral("MenuServer"));
    MenuServer->addActions({mnCloseEditor, actNewEditor, actSchema, mnCloseAllWnd});
    MenuServer->addSeparator();
    MenuServer->addActions({actConnect, actDisconnect, actEditConnection, actTuneConnection,
                            actAddConnection, actDeleteConnection});
    MenuServer->addSeparator();
    MenuServer->addAction(mnSaveServers);
    MenuServer->setDefaultAction(actConnect);

    // The toolbar is fixed in place and shows icons only, at 32 pixels, so the captions appear
    // only as tooltips.
    QToolBar *toolBar = addToolBar(QStringLiteral("MainToolBar"));
    toolBar->setObjectName(QStringLiteral("MainToolBar"));
    toolBar->setIconSize(QSize(32, 32));
    toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar->setMovable(false);
    // Each spacer is a blank 12×38 widget, as tall as a button, that separates groups of buttons.
    // A new one is made per call, because a widget can sit on the toolbar only once.
    auto spacer = [toolBar] {
        auto *blank = new QWidget;
        blank->setFixedSize(12, 38);
        toolBar->addWidget(blank);
    };
    toolBar->addActions({actConnect, actDisconnect, actAddConnection, actEditConnection,
                         actTuneConnection, actDeleteConnection});
    spacer();
    toolBar->addActions({actNewEditor, actOpenFile, actSchema});
    spacer();
    toolBar->addActions({actWindowCascade, actWindowTileHorizontal, actWindowTileVertical,
                         actWindowMinimizeAll, actMaximizeAll});
    spacer();
    toolBar->addAction(actSettings);
    spacer();
    toolBar->addAction(actExit);
    // This runs after all items are added, so widgetForAction finds a button for each. The
    // spacers' actions have no icon and keep their 12×38 size; every icon button is made 39×38.
    for (QAction *action : toolBar->actions())
        if (QWidget *button = toolBar->widgetForAction(action); button && !action->icon().isNull())
            button->setFixedSize(39, 38);
}
