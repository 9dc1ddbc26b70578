/*
 * Edits how one server's editor looks, and its template group, on a working copy. The constructor
 * copies the server's EditorSettings, selects the matching rows of the highlighter and colour
 * scheme lists and builds a preview. Each change of a row or a picked colour updates the copy and
 * runs SetColors, which applies it to the preview editor through TEditForm::CustomizeEditor. Only
 * OK writes the copy and the group text back to the server; Cancel and Esc leave the server
 * untouched.
 */
#include "colors_form.h"

#include "connections/editor_schemes.h"
#include "editor/edit_form.h"
#include "platform/bgr_color.h"
#include "platform/code_editor.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

namespace
{

// Each line is a key, an '=' and a caption. The key goes to AKeys and the caption to the list, so
// row i of the list has the key AKeys[i]. For "a=b=c" the key is "a" and the caption "b=c"; a line
// without '=' gives an empty caption.
void FillList(QListWidget *AList, const QStringList &ALines, QStringList &AKeys)
{
    for (const QString &line : ALines) {
        AKeys << line.section(QLatin1Char('='), 0, 0);
        AList->addItem(line.section(QLatin1Char('='), 1));
    }
}

void ShowSwatch(QPushButton *ASwatch, const QColor &AColor)
{
    // The button's background shows the colour and its tooltip gives the colour's name, such as
    // #ff0000.
    ASwatch->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid #808080; }")
            .arg(AColor.name()));
    ASwatch->setToolTip(AColor.name());
}

// The template group becomes a folder name: characters that a file name cannot hold
// are dropped as they are typed or pasted, the rest of the text stays.
class TGroupValidator : public QValidator
{
public:
    using QValidator::QValidator;

    // Always returns Acceptable: instead of refusing input, it removes characters below a space
    // and the listed ones, and moves the cursor back once for each one removed before it. Example:
    // "a:b" with the cursor at 3 becomes "ab" with the cursor at 2.
    State validate(QString &AInput, int &APos) const override
    {
        static const QString Forbidden = QStringLiteral("\"*/:<>?\\|");
        QString kept;
        int pos = APos;
        for (qsizetype i = 0; i < AInput.size(); ++i) {
            const QChar c = AInput.at(i);
            if (c < u' ' || Forbidden.contains(c)) {
                pos -= i < APos;
                continue;
            }
            kept += c;
        }
        AInput = kept;
        APos = pos;
        return Acceptable;
    }
};

} // namespace

TColorsForm::TColorsForm(QWidget *AOwner, TServer *AServer, const TSettings &AAppSettings)
    : QDialog(AOwner), Server(AServer), AppSettings(AAppSettings)
{
    setObjectName(QStringLiteral("ColorsForm"));
    setWindowTitle(AServer->Name() + QStringLiteral(" - Настройка"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    setFont(tahoma);
    QFont bold = font();
    bold.setBold(true);

    lbHighlighter = new QListWidget;
    lbHighlighter->setObjectName(QStringLiteral("lbHighlighter"));
    lbHighlighter->setFont(bold);
    lbColor = new QListWidget;
    lbColor->setObjectName(QStringLiteral("lbColor"));
    lbColor->setFont(bold);
    // Keys are kept apart from the shown captions; SetColors maps a selected row back to its key.
    FillList(lbHighlighter, HighlighterList(), HighlighterKeys);
    FillList(lbColor, ColorList(), ColorKeys);
    PanelBackground = new QPushButton;
    PanelBackground->setObjectName(QStringLiteral("PanelBackground"));
    PanelBackground->setFlat(true);
    PanelBackground->setFixedHeight(22);
    PanelActiveLineColor = new QPushButton;
    PanelActiveLineColor->setObjectName(QStringLiteral("PanelActiveLineColor"));
    PanelActiveLineColor->setFlat(true);
    PanelActiveLineColor->setFixedHeight(22);
    edTemplGroup = new QLineEdit(AServer->TemplGroup);
    edTemplGroup->setObjectName(QStringLiteral("edTemplGroup"));
    edTemplGroup->setPlaceholderText(QStringLiteral("По умолчанию"));
    // The validator is parented to the field, so it is deleted with it.
    edTemplGroup->setValidator(new TGroupValidator(edTemplGroup));
    btnOK = new QPushButton(QStringLiteral("OK"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setFont(bold);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &TColorsForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(PanelBackground, &QPushButton::clicked, this, &TColorsForm::PanelBackgroundClick);
    connect(PanelActiveLineColor, &QPushButton::clicked, this,
            &TColorsForm::PanelActiveLineColorClick);

    auto *panel = new QVBoxLayout;
    // The panel is narrow and a substituted font may be wider than the one it was
    // drawn for: a long label wraps instead of losing its end.
    const auto label = [](const QString &AText) {
        auto *label = new QLabel(AText);
        label->setWordWrap(true);
        return label;
    };
    panel->addWidget(label(QStringLiteral("Подстветка синтаксиса")));
    panel->addWidget(lbHighlighter);
    panel->addWidget(label(QStringLiteral("Цветовая схема")));
    panel->addWidget(lbColor);
    panel->addWidget(label(QStringLiteral("Изменить фон")));
    panel->addWidget(PanelBackground);
    panel->addWidget(label(QStringLiteral("Активная строка")));
    panel->addWidget(PanelActiveLineColor);
    panel->addWidget(label(QStringLiteral("Группа шаблонов")));
    panel->addWidget(edTemplGroup);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    panel->addLayout(buttons);
    auto *panelWidget = new QWidget;
    panelWidget->setLayout(panel);
    panelWidget->setFixedWidth(153);

    Editor = new platform::TCodeEditor;
    Editor->setObjectName(QStringLiteral("Editor"));
    Editor->SetLineNumbersVisible(true);
    connect(
        Editor, &platform::TCodeEditor::KeyDown, this,
        [this](QKeyEvent *AEvent, bool &AHandled) {
            // Esc in the preview cancels the dialog. The connection is direct because the editor
            // reads AHandled as soon as the signal returns.
            if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
                AHandled = true;
                reject();
            }
        },
        Qt::DirectConnection);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(panelWidget);
    layout->addWidget(Editor, 1);
    resize(1079, 563);

    // This is the working copy; the server's own settings change only in btnOKClick.
    EditorSettings = AServer->EditorSettings;
    // A scheme key that is not in the list leaves no row selected, and SetColors then keeps the
    // key from the settings.
    if (const qsizetype row = HighlighterKeys.indexOf(EditorSettings.HighlighterScheme); row >= 0)
        lbHighlighter->setCurrentRow(int(row));
    if (const qsizetype row = ColorKeys.indexOf(EditorSettings.ColorScheme); row >= 0)
        lbColor->setCurrentRow(int(row));
    SetColors();
    // A click or the arrow keys: the preview follows every change of the selection.
    connect(lbHighlighter, &QListWidget::currentRowChanged, this, &TColorsForm::lbHighlighterClick);
    connect(lbColor, &QListWidget::currentRowChanged, this, &TColorsForm::lbColorClick);
}

void TColorsForm::SetColors()
{
    // Row -1, with nothing selected, leaves the scheme in the settings unchanged.
    if (lbHighlighter->currentRow() >= 0)
        EditorSettings.HighlighterScheme = HighlighterKeys[lbHighlighter->currentRow()];
    if (lbColor->currentRow() >= 0)
        EditorSettings.ColorScheme = ColorKeys[lbColor->currentRow()];
    TEditForm::CustomizeEditor(Editor, EditorSettings, AppSettings);
    // The swatches read the colours back from the editor, so after a scheme change, when the
    // settings hold -1, they show the colours the scheme brought.
    ShowSwatch(PanelBackground, Editor->BackgroundColor());
    ShowSwatch(PanelActiveLineColor, Editor->ActiveLineColor());
    // The sample's lines before "$$$" are the preview; the rest are insert commands.
    QStringList lines;
    // A sample without a "$$$" line is shown whole.
    for (const QString &line : Editor->HighlighterSample()) {
        if (line == QLatin1String("$$$"))
            break;
        lines << line;
    }
    Editor->SetText(lines.join(QLatin1Char('\n')));
}

void TColorsForm::lbHighlighterClick()
{
    SetColors();
}

void TColorsForm::lbColorClick()
{
    // A scheme brings its own colours: the user's own are dropped.
    EditorSettings.BackgroundColor = -1;
    EditorSettings.ActiveLineColor = -1;
    SetColors();
}

int32_t TColorsForm::PickColor(const QColor &ACurrent)
{
    const QColor color = QColorDialog::getColor(ACurrent, this);
    // An invalid colour means the dialog was cancelled and gives -1, which the callers treat as no
    // change.
    return color.isValid() ? platform::BgrFromColor(color) : -1;
}

void TColorsForm::PanelBackgroundClick()
{
    // Only a picked colour is stored, and the preview then shows it.
    if (const int32_t color = PickColor(Editor->BackgroundColor()); color != -1) {
        EditorSettings.BackgroundColor = color;
        SetColors();
    }
}

void TColorsForm::PanelActiveLineColorClick()
{
    if (const int32_t color = PickColor(Editor->ActiveLineColor()); color != -1) {
        EditorSettings.ActiveLineColor = color;
        SetColors();
    }
}

void TColorsForm::btnOKClick()
{
    // The working copy and the validated group text go to the server only here.
    Server->EditorSettings = EditorSettings;
    Server->TemplGroup = edTemplGroup->text();
    accept();
}
