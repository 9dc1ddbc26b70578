#pragma once

#include "platform/key_table.h"

#include <QByteArray>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QFileDialog;
class QLabel;
class QToolBar;

namespace db
{
class TValue;
}

namespace platform
{
class TCodeEditor;
}

// The cell viewer: one value of a result grid in a read-only editor, as plain text,
// re-indented XML or re-indented JSON with highlighting and folding; it searches,
// copies and saves the text. One window for the whole program, on top of the others
// and not modal; closing hides it until the next value. Formatting and saving run off
// the window thread, so a value of many megabytes never holds the window up.
class TViewCellForm : public QWidget
{
    Q_OBJECT

public:
    // What the viewer takes from the layers above it: the embedded highlighter and
    // colour-scheme documents, and the writer of the query file format it saves in.
    struct TSupport {
        std::function<bool(const QString &AKey, QByteArray &AData, QString *AError)> LoadResource;
        std::function<bool(const QString &AFileName, const QString &AText, QString *AError)>
            WriteFile;
    };

    // Texts larger than this are shown without word wrap: the control would lay out
    // every line at once.
    static constexpr qsizetype MaxWrapBytes = 1 << 20;
    // Lines longer than this are shown broken into pieces of it; saving, copying and
    // formatting take the text as it is.
    static constexpr qsizetype MaxShownLine = 10'000;

    TViewCellForm(QWidget *AOwner, TSupport ASupport);
    ~TViewCellForm() override;

    // Fills the viewer with a grid's value, as plain text, and shows it.
    void Open(const QString &ACaption, const db::TValue &AValue);
    // The plain view of Field.
    void RestoreMemoProp();
    void StartSearch();

    // The cell's text as the grid gave it, in UTF-8.
    const QByteArray &Field() const { return FField; }
    // The text of the current view in UTF-8: what is saved, copied and formatted.
    const QByteArray &ViewText() const { return FText; }
    // True while a formatting runs.
    bool Formatting() const { return bool(FStop); }

    platform::TCodeEditor *Editor = nullptr;
    QToolBar *ToolBar = nullptr;
    QAction *tbCopy = nullptr;
    QAction *tbSave = nullptr;
    QAction *tbFind = nullptr;
    QAction *tbWordWrap = nullptr;
    QAction *tbXML = nullptr;
    QAction *tbJSON = nullptr;
    QAction *tbRefresh = nullptr;
    QAction *tbClose = nullptr;
    QLabel *StatusLine = nullptr;
    QFileDialog *SaveDialog = nullptr; // made when first used, then kept

public slots:
    void tbCopyClick();
    void tbSaveClick();
    void tbFindClick();
    void tbWordWrapClick();
    void tbXMLClick();
    void tbJSONClick();
    void tbRefreshClick();
    void tbCloseClick();

signals:
    // A formatting or a save that ran off the window thread is over.
    void WorkDone();

protected:
    void closeEvent(QCloseEvent *AEvent) override;

private:
    enum TView { vwXML, vwJSON };
    struct TFormatted;

    void CreateActions();
    platform::TKeyTable MakeKeys();
    void EditorKeyDown(QKeyEvent *AEvent, bool &AHandled);
    void LoadLook(const QString &AKey, bool AHighlighter);
    // Shows AText as the view's text, its long lines broken on the screen only.
    void ShowText(const QByteArray &AText);
    void SetWordWrap(bool AOn);
    void StartFormat(TView AView);
    void FormatDone(TView AView, const TFormatted &AResult);
    void StopFormat();

    TSupport Support;
    QByteArray FField;
    QByteArray FText;
    // The file the text was last saved to.
    QString FSavedName;
    // The stop flag of the formatting that runs; null when none runs.
    std::shared_ptr<std::atomic<bool>> FStop;
    platform::TKeyTable Keys;
};
