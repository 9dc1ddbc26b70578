#pragma once

#include "metadata/metadata.h"
#include "platform/key_table.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QSizeGrip;
class QTreeView;
class TEditForm;
class TNameIndex;
class TObjListModel;

// Which catalogue list the completion list shows.
enum TObjType : uint8_t { otTable, otProc };

// The name completion list: a borderless pop-up under the caret with a connection's
// tables and views, or its procedures, that narrows as the user types and puts the
// chosen object's name in place of the typed word. One list serves every editor
// window; the keyboard stays in the editor, whose window hands over the keys meant for
// the list. Its rows point into the catalogue without a copy, so it closes as soon as
// that catalogue starts to reload.
class TObjListForm : public QWidget
{
    Q_OBJECT

public:
    explicit TObjListForm(QWidget *AOwner = nullptr);
    ~TObjListForm() override;

    // Opens the list of AObjType for ACallingForm under its caret, focused on the typed
    // word's first match. Nothing opens while the catalogue is missing, loading, or
    // without such objects.
    void Open(TEditForm *ACallingForm, TObjType AObjType);
    void Close();
    // The editor window the list is open for; null while it is closed.
    TEditForm *CallingForm() const { return isVisible() ? FCallingForm.data() : nullptr; }
    TObjType ObjType() const { return FObjType; }

    // Focuses and centres the first entry whose name starts with AText, ignoring case;
    // an empty text or no match leaves no entry focused and the list at its top.
    void VTSearch(const QString &AText);
    // Puts the focused entry's name in place of the typed word and closes the list.
    void MakeChoice();
    // The focused entry, or null.
    const TMetaRec *FocusedRec() const;
    // A key pressed in the calling editor; true when it was the list's and must not
    // reach the text.
    bool EditorKey(QKeyEvent *AEvent);

    QTreeView *VT = nullptr;
    QSizeGrip *lbGrip = nullptr;

protected:
    void resizeEvent(QResizeEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void PlaceGrip();
    // A key typed while the list itself has the focus goes on to the editor.
    void PassToEditor(QKeyEvent *AEvent);
    // Gives the keyboard back to the calling editor.
    void FocusEditor();

    TObjListModel *Model = nullptr;
    QPointer<TEditForm> FCallingForm;
    TObjType FObjType = otTable;
    // Built on the first search of an opening: a list opened right after a dot
    // needs none.
    std::unique_ptr<TNameIndex> FIndex;
    QMetaObject::Connection FReloadWatch;
    // The size the user gave the list; a placement near a screen edge may cut it.
    QSize FUserSize;
    bool FPlacing = false;
    platform::TKeyTableOf<QKeyEvent *> EditorKeys;
    platform::TKeyTable VTKeys;
};
