// The per-connection look dialog: what it shows for a connection, how the working copy
// follows the user's picks, the template group field, and that only OK touches the
// connection.

#include "connections/server.h"
#include "connections/settings.h"
#include "platform/bgr_color.h"
#include "platform/code_editor.h"
#include "shell/colors_form.h"
#include "modal.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <functional>

namespace
{

// Answers the next colour dialog with AColor, or cancels it for an invalid colour.
void PickColor(const QColor &AColor)
{
    // Armed before the click that opens the dialog, because the colour dialog is modal; an invalid
    // AColor makes the handler cancel it.
    OnModal([AColor](QWidget *AModal) {
        auto *dialog = qobject_cast<QColorDialog *>(AModal);
        QVERIFY(dialog);
        if (AColor.isValid()) {
            dialog->setCurrentColor(AColor);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
}

// A throwaway connection with only the scheme set gives the background that scheme shows when
// there is no own colour.
QString SchemeOwnBackground(const QString &AScheme, const TSettings &ASettings)
{
    TServer server;
    server.EditorSettings.ColorScheme = AScheme;
    TColorsForm form(nullptr, &server, ASettings);
    return form.Editor->BackgroundColor().name();
}

} // namespace

// Every test builds its own connection and form over the same default-constructed Settings.
class TColorsFormTest : public QObject
{
    Q_OBJECT

    TSettings Settings;

private slots:
    void newConnectionShowsTheDefaultsAndTheirColours()
    {
        TServer server;
        server.SetName(QStringLiteral("Prod"));
        TColorsForm form(nullptr, &server, Settings);
        QCOMPARE(form.windowTitle(), QStringLiteral("Prod - Настройка"));
        QCOMPARE(form.lbHighlighter->currentItem()->text(), QStringLiteral("SQL - Standard"));
        QCOMPARE(form.lbColor->currentItem()->text(), QStringLiteral("Default"));
        // Each colour panel's tooltip names the colour the preview editor draws.
        QCOMPARE(form.PanelBackground->toolTip(), form.Editor->BackgroundColor().name());
        QCOMPARE(form.PanelActiveLineColor->toolTip(), form.Editor->ActiveLineColor().name());
        // An empty group field shows the default as its placeholder text.
        QCOMPARE(form.edTemplGroup->placeholderText(), QStringLiteral("По умолчанию"));
        QVERIFY(form.edTemplGroup->text().isEmpty());

        // The preview holds the sample up to its "$$$" line, without the insert commands.
        for (const char *highlighter : {"SQL - Standard", "SQL - MSSQL"}) {
            form.lbHighlighter->setCurrentItem(
                form.lbHighlighter->findItems(QLatin1String(highlighter), Qt::MatchExactly)[0]);
            // The selected highlighter's sample lines; its $$$ marker must come after the first
            // line, and the preview must stop just before it.
            const QStringList sample = form.Editor->HighlighterSample();
            const qsizetype end = sample.indexOf(QStringLiteral("$$$"));
            QVERIFY(end > 0);
            QCOMPARE(form.Editor->Text(), sample.mid(0, end).join(QLatin1Char('\n')));
        }
        // The insert commands that follow the marker stay out of the preview.
        QVERIFY(!form.Editor->Text().contains(QStringLiteral("select top 1000")));
    }

    void ownColoursLastUntilAnotherSchemeIsPicked()
    {
        TServer server;
        TColorsForm form(nullptr, &server, Settings);
        form.show();
        const QColor pink(255, 200, 220), lime(200, 255, 200);
        PickColor(pink);
        QTest::mouseClick(form.PanelBackground, Qt::LeftButton);
        PickColor(lime);
        QTest::mouseClick(form.PanelActiveLineColor, Qt::LeftButton);
        // The picks land in the working copy in the form BgrFromColor gives, and the preview draws
        // them.
        QCOMPARE(form.EditorSettings.BackgroundColor, platform::BgrFromColor(pink));
        QCOMPARE(form.EditorSettings.ActiveLineColor, platform::BgrFromColor(lime));
        QCOMPARE(form.Editor->BackgroundColor(), pink);
        QCOMPARE(form.PanelBackground->toolTip(), pink.name());
        QCOMPARE(form.PanelActiveLineColor->toolTip(), lime.name());
        // A cancelled colour dialog changes nothing.
        PickColor(QColor());
        QTest::mouseClick(form.PanelBackground, Qt::LeftButton);
        QCOMPARE(form.EditorSettings.BackgroundColor, platform::BgrFromColor(pink));

        // Another highlighter keeps them, with the keys.
        form.lbHighlighter->setFocus();
        // Down moves to the next highlighter, SQL_MSSQL, and the own background stays on the
        // preview.
        QTest::keyClick(form.lbHighlighter, Qt::Key_Down);
        QCOMPARE(form.EditorSettings.HighlighterScheme, QStringLiteral("SQL_MSSQL"));
        QCOMPARE(form.Editor->BackgroundColor(), pink);

        // Another scheme brings its own.
        QTest::mouseClick(form.lbColor->viewport(), Qt::LeftButton, {},
                          form.lbColor->visualItemRect(form.lbColor->item(3)).center());
        QCOMPARE(form.EditorSettings.ColorScheme, QStringLiteral("COLOR_MONOKAI"));
        QCOMPARE(form.EditorSettings.BackgroundColor, -1);
        QCOMPARE(form.EditorSettings.ActiveLineColor, -1);
        QCOMPARE(form.PanelBackground->toolTip(),
                 SchemeOwnBackground(QStringLiteral("COLOR_MONOKAI"), Settings));
        QVERIFY(form.PanelBackground->toolTip() != pink.name());
        // While the dialog is open, the connection itself still holds the default scheme.
        QCOMPARE(server.EditorSettings.ColorScheme, QStringLiteral("COLOR_DEFAULT"));
    }

    void templateGroupTakesFolderNamesOnly()
    {
        TServer server;
        server.TemplGroup = QStringLiteral("Old");
        TColorsForm form(nullptr, &server, Settings);
        form.show();
        QCOMPARE(form.edTemplGroup->text(), QStringLiteral("Old"));
        form.edTemplGroup->clear();
        QTest::keyClicks(form.edTemplGroup, QStringLiteral("a:b\\c*d\"e/f<g>h?i|j"));
        QCOMPARE(form.edTemplGroup->text(), QStringLiteral("abcdefghij"));
        QTest::keyClick(form.edTemplGroup, Qt::Key_Backspace);
        QCOMPARE(form.edTemplGroup->text(), QStringLiteral("abcdefghi"));
        form.edTemplGroup->setCursorPosition(3);
        QApplication::clipboard()->setText(QStringLiteral("X:\tY"));
        // The pasted X:\tY loses its colon and tab; XY goes in at position 3, and the cursor ends
        // at 3 + 2 = 5.
        QTest::keyClick(form.edTemplGroup, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form.edTemplGroup->text(), QStringLiteral("abcXYdefghi"));
        QCOMPARE(form.edTemplGroup->cursorPosition(), 5);

        form.edTemplGroup->clear();
        // An empty group is accepted and stored as an empty string.
        QTest::mouseClick(form.btnOK, Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(server.TemplGroup, QString());
    }

    void onlyOkTouchesTheConnection()
    {
        TServer server;
        server.TemplGroup = QStringLiteral("Keep");
        server.EditorSettings.BackgroundColor = 0x123456;
        // Changes the highlighter, the scheme and the group in one go, so each round can check all
        // three.
        const auto changeEverything = [](TColorsForm &AForm) {
            AForm.lbHighlighter->setCurrentItem(AForm.lbHighlighter->findItems(
                QStringLiteral("SQL - Oracle"), Qt::MatchExactly)[0]);
            AForm.lbColor->setCurrentItem(
                AForm.lbColor->findItems(QStringLiteral("Ocean"), Qt::MatchExactly)[0]);
            AForm.edTemplGroup->setText(QStringLiteral("Other"));
        };
        {
            TColorsForm form(nullptr, &server, Settings);
            form.show();
            changeEverything(form);
            QTest::mouseClick(form.btnCancel, Qt::LeftButton);
            QCOMPARE(form.result(), int(QDialog::Rejected));
        }
        {
            TColorsForm form(nullptr, &server, Settings);
            form.show();
            changeEverything(form);
            // Escape pressed in the preview editor closes the dialog as a rejection.
            QTest::keyClick(form.Editor->TextWidget(), Qt::Key_Escape);
            QVERIFY(!form.isVisible());
            QCOMPARE(form.result(), int(QDialog::Rejected));
        }
        QCOMPARE(server.TemplGroup, QStringLiteral("Keep"));
        // Both refusals leave the connection as it was, own background included.
        QCOMPARE(server.EditorSettings.HighlighterScheme, QStringLiteral("SQL_STANDART"));
        QCOMPARE(server.EditorSettings.ColorScheme, QStringLiteral("COLOR_DEFAULT"));
        QCOMPARE(server.EditorSettings.BackgroundColor, 0x123456);

        TColorsForm form(nullptr, &server, Settings);
        form.show();
        changeEverything(form);
        QTest::mouseClick(form.btnOK, Qt::LeftButton);
        QCOMPARE(server.TemplGroup, QStringLiteral("Other"));
        QCOMPARE(server.EditorSettings.HighlighterScheme, QStringLiteral("SQL_ORACLE"));
        QCOMPARE(server.EditorSettings.ColorScheme, QStringLiteral("COLOR_OCEAN"));
        // OK copies the working copy back; picking Ocean dropped the own background to -1.
        QCOMPARE(server.EditorSettings.BackgroundColor, -1);
    }
};

QTEST_MAIN(TColorsFormTest)
#include "colors_form_uitest.moc"
