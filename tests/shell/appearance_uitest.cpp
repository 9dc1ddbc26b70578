// The look of the main window and its editors: text room for the font, the per-connection
// look dialog, the settings dialog and the font dialogs.
#include "main_form_fixture.h"

// init calls ForgetStore before each test and cleanup resets Form after it; each test builds its
// own form with NewForm.
class TAppearanceTest : public TMainFormFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { Prepare(); }
    void init() { ForgetStore(); }
    // Closing without the exit path: windows first, then the store is written.
    void cleanup() { Form.reset(); }

    // Sizes laid out for Tahoma grow with the font actually drawn: the user panel of
    // the status bar and the tree's rows.
    void textsGetTheRoomTheirFontNeeds()
    {
        // Set only around NewForm, so that the long names reach the status bar built there and no
        // later test sees them.
        qputenv("USERNAME", "a.very.long.user.name.from.the.directory");
        qputenv("USERDNSDOMAIN", "headquarters.example-corporation.org");
        NewForm();
        qunsetenv("USERNAME");
        qunsetenv("USERDNSDOMAIN");
        auto *user = Form->findChild<QLabel *>(QStringLiteral("StatusUser"));
        QVERIFY(user->font().bold());
        // The bold user label must be at least as wide as its whole text plus 2 pixels.
        QVERIFY(user->width() >= QFontMetrics(user->font()).horizontalAdvance(user->text()) + 2);

        TServer *server = AddSqlite(QStringLiteral("q_1"));
        QTreeView *tree = Form->ServerVT();
        const QModelIndex index = Form->ServerModel()->IndexOf(Form->NodeOf(server));
        // Each row is 22 pixels high at the tree's starting font.
        QCOMPARE(tree->visualRect(index).height(), 22);
        QFont large = tree->font();
        large.setPixelSize(30);
        tree->setFont(large);
        // Lays the rows out again so that visualRect reflects the 30-pixel font.
        tree->doItemsLayout();
        // The row must then grow past the new font's height plus 4 pixels.
        QVERIFY(tree->visualRect(index).height() > QFontMetrics(large).height() + 4);
    }

    void tuneDialogChangesTheLookOnlyOnOk()
    {
        NewForm();
        TServer *server = AddSqlite(QStringLiteral("s"));
        Form->SetFocusedNode(Form->NodeOf(server));
        QString highlighter, color, background, previewBackground, preview, group;
        // OnModal answers the next modal window. The tune action opens the look dialog modally, so
        // the handler is set before the trigger; any other modal is simply closed.
        OnModal([&](QWidget *AModal) {
            auto *form = qobject_cast<TColorsForm *>(AModal);
            if (!form)
                return AModal->close(), void();
            highlighter = form->lbHighlighter->currentItem()->text();
            color = form->lbColor->currentItem()->text();
            background = form->PanelBackground->toolTip();
            previewBackground = form->Editor->BackgroundColor().name();
            preview = form->Editor->Text();
            // Own colours go when another scheme is picked.
            form->EditorSettings.BackgroundColor = 0x0000ff;
            form->SetColors();
            form->lbColor->setCurrentRow(2);
            form->lbColorClick();
            // Characters a folder name cannot hold are dropped as they are typed, leaving abc.
            QTest::keyClicks(form->edTemplGroup, QStringLiteral("a:b\\c*"));
            group = form->edTemplGroup->text();
            QTest::mouseClick(form->btnOK, Qt::LeftButton);
        });
        Form->actTuneConnection->trigger();
        QCOMPARE(highlighter, QStringLiteral("SQL - Standard"));
        QCOMPARE(color, QStringLiteral("Default"));
        QCOMPARE(background, previewBackground);
        QVERIFY(!preview.isEmpty());
        QVERIFY(!preview.contains(QStringLiteral("$$$")));
        QCOMPARE(group, QStringLiteral("abc"));
        QCOMPARE(server->EditorSettings.ColorScheme, QStringLiteral("COLOR_BLUE"));
        QCOMPARE(server->EditorSettings.BackgroundColor, -1);
        QCOMPARE(server->TemplGroup, QStringLiteral("abc"));
        // OK changed the connection, so saving the connections becomes possible.
        QVERIFY(Form->mnSaveServers->isEnabled());
        QCOMPARE(Form->FocusedNode(), Form->NodeOf(server));

        // Saving clears that state, so the second round can show that Escape marks nothing as
        // changed.
        Form->SaveServers();
        OnModal([](QWidget *AModal) {
            auto *form = qobject_cast<TColorsForm *>(AModal);
            if (form)
                form->lbColor->setCurrentRow(3), form->lbColorClick();
            // Escape goes to whatever modal is open; in the look dialog it cancels the row 3 pick.
            QTest::keyClick(AModal, Qt::Key_Escape);
        });
        Form->actTuneConnection->trigger();
        QCOMPARE(server->EditorSettings.ColorScheme, QStringLiteral("COLOR_BLUE"));
        QVERIFY(!Form->mnSaveServers->isEnabled());
    }

    void settingsDialogConfirmAndCancel()
    {
        NewForm();
        // A copy taken before the dialog, to show that confirming it untouched changes no font
        // setting.
        const TSettings before = Form->Settings;
        OnModal([](QWidget *AModal) {
            auto *form = qobject_cast<TSettingsForm *>(AModal);
            QVERIFY(form);
            QCOMPARE(form->edFont->text(), QStringLiteral("Courier New, 10 pts"));
            QCOMPARE(form->edDataFont->text(), QStringLiteral("MS Sans Serif, 8 pts"));
            QVERIFY(form->chCodeFolding->isChecked());
            QTest::mouseClick(form->btnOK, Qt::LeftButton);
        });
        Form->actSettings->trigger();
        QCOMPARE(Form->Settings.FontName, before.FontName);
        QCOMPARE(Form->Settings.FontSize, before.FontSize);
        QCOMPARE(Form->Settings.FontDataName, before.FontDataName);
        QCOMPARE(Form->Settings.FontDataSize, before.FontDataSize);
        QCOMPARE(Form->Settings.FontDataBold, before.FontDataBold);
        QCOMPARE(Form->Settings.FontDataColor, before.FontDataColor);

        OnModal([](QWidget *AModal) {
            auto *form = qobject_cast<TSettingsForm *>(AModal);
            form->chCodeFolding->setChecked(false);
            form->EditorFont = QFont(QStringLiteral("DejaVu Sans Mono"), 12);
            // Changes made before Cancel are dropped: folding stays on and the size stays 10.
            QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        });
        Form->actSettings->trigger();
        QVERIFY(Form->Settings.CodeFolding);
        QCOMPARE(Form->Settings.FontSize, 10);

        OnModal([](QWidget *AModal) {
            auto *form = qobject_cast<TSettingsForm *>(AModal);
            form->chCodeFolding->setChecked(false);
            form->DataColor = QColor(0x11, 0x22, 0x33);
            // accept() confirms the dialog the same way the OK button does.
            form->accept();
        });
        Form->actSettings->trigger();
        QVERIFY(!Form->Settings.CodeFolding);
        // Red 0x11, green 0x22 and blue 0x33 are stored with red in the low byte: 0x332211.
        QCOMPARE(Form->Settings.FontDataColor, 0x332211);
        // written when the window goes, read at the next start
        Form->SetTreeWidth(260);
        // A new form reads back the folding, the data colour and the tree width.
        NewForm();
        QVERIFY(!Form->Settings.CodeFolding);
        QCOMPARE(Form->Settings.FontDataColor, 0x332211);
        QCOMPARE(Form->TreeWidth(), 260);
    }

    // A face that is not installed is shown as the one drawn in its place; confirmed
    // untouched, the stored font stays exactly as it was.
    void fontDialogsKeepAnUntouchedFontAndTakeAChosenOne()
    {
        NewForm();
        QFont dataShown;
        QStringList editorFaces;
        int editorSize = 0;
        // The font dialogs are modal inside the modal settings dialog, so each handler is set just
        // before the button that opens its dialog.
        OnModal([&](QWidget *AModal) {
            auto *form = qobject_cast<TSettingsForm *>(AModal);
            QVERIFY(form);
            OnModal([&](QWidget *ADialog) {
                auto *dialog = qobject_cast<QFontDialog *>(ADialog);
                QVERIFY(dialog);
                dataShown = dialog->currentFont();
                dialog->accept();
            });
            form->btnDataFont->click();
            OnModal([&](QWidget *ADialog) {
                auto *dialog = qobject_cast<TFixedFontDialog *>(ADialog);
                if (!dialog) {
                    // Rejected first so the dialog's event loop ends; QFAIL then returns from the
                    // handler.
                    static_cast<QDialog *>(ADialog)->reject();
                    QFAIL("the editor font dialog offers more than a fixed-pitch face and size");
                }
                for (int i = 0; i < dialog->cbFamily->count(); ++i)
                    editorFaces << dialog->cbFamily->itemText(i);
                editorSize = dialog->edSize->value();
                dialog->accept();
            });
            form->btnFont->click();
            // Accepting both font dialogs untouched leaves both stored texts as they were.
            QCOMPARE(form->edDataFont->text(), QStringLiteral("MS Sans Serif, 8 pts"));
            QCOMPARE(form->edFont->text(), QStringLiteral("Courier New, 10 pts"));
            form->accept();
        });
        Form->actSettings->trigger();
        // The data font dialog shows the family that QFontInfo resolves for MS Sans Serif, which
        // is the face actually drawn.
        QCOMPARE(dataShown.family(), QFontInfo(QFont(QStringLiteral("MS Sans Serif"))).family());
        QVERIFY(dataShown.bold());
        QCOMPARE(dataShown.pointSize(), 8);
        // Only fixed-pitch faces are offered: the mono face is listed and the proportional face of
        // the same family is not.
        QVERIFY(editorFaces.contains(QStringLiteral("DejaVu Sans Mono")));
        QVERIFY(!editorFaces.contains(QStringLiteral("DejaVu Sans")));
        QCOMPARE(editorSize, 10);
        QCOMPARE(Form->Settings.FontDataName, QStringLiteral("MS Sans Serif"));
        QCOMPARE(Form->Settings.FontDataSize, 8);
        QVERIFY(Form->Settings.FontDataBold);
        QCOMPARE(Form->Settings.FontName, QStringLiteral("Courier New"));
        QCOMPARE(Form->Settings.FontSize, 10);

        OnModal([&](QWidget *AModal) {
            auto *form = qobject_cast<TSettingsForm *>(AModal);
            OnModal([](QWidget *ADialog) {
                auto *dialog = qobject_cast<QFontDialog *>(ADialog);
                // A chosen font replaces the stored one in full, bold included, so this plain font
                // clears FontDataBold.
                dialog->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 11));
                dialog->accept();
            });
            form->btnDataFont->click();
            OnModal([](QWidget *ADialog) {
                auto *dialog = qobject_cast<TFixedFontDialog *>(ADialog);
                dialog->cbFamily->setCurrentFont(QFont(QStringLiteral("DejaVu Sans Mono")));
                dialog->edSize->setValue(12);
                dialog->accept();
            });
            form->btnFont->click();
            form->accept();
        });
        Form->actSettings->trigger();
        QCOMPARE(Form->Settings.FontDataName, QStringLiteral("DejaVu Serif"));
        QCOMPARE(Form->Settings.FontDataSize, 11);
        QVERIFY(!Form->Settings.FontDataBold);
        QCOMPARE(Form->Settings.FontName, QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(Form->Settings.FontSize, 12);
    }
};

QTEST_MAIN(TAppearanceTest)
#include "appearance_uitest.moc"
