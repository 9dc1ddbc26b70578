#pragma once

#include "editor/templ_files.h"
#include "platform/key_table.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QListWidget;
class TEditForm;

// The template list: a pop-up with the entries of one template group, opened at the
// caret of an editor window, which receives the chosen template. One list serves every
// editor window; it holds one group at a time and reads it again only when another
// group is asked for, after a save into the group, or on request.
class TTemplForm : public QWidget
{
    Q_OBJECT

public:
    // ABase: the folder of the template groups.
    explicit TTemplForm(QWidget *AOwner = nullptr,
                        const QString &ABase = TTemplFiles::DefaultBase());

    // The group folder and the list file (made when missing); both refuse a group
    // name that leads out of the templates' folder.
    QString Path(const QString &AGroup) const { return Files.Path(AGroup); }
    QString GetTemplFile(const QString &AGroup) const { return Files.GetTemplFile(AGroup); }
    // Fills the list with AGroup's entries. A list file that cannot be read leaves the
    // list empty and holding no group, so that the next request reads again.
    void LoadTemple(const QString &AGroup);
    // Saves an editor's whole text as the template file AName of AGroup, and lists it.
    void SaveTempl(const QString &AText, const QString &AName, const QString &AGroup);
    // Appends ALine to AGroup's list as a one-line template; a blank line is not saved.
    void SaveTempl(const QString &ALine, const QString &AGroup);

    // Opens AGroup's entries at AGlobalPos for ACallingForm (above the line of height
    // ALineHeight over that point when there is no room below); nothing opens for a
    // group without entries.
    void Popup(TEditForm *ACallingForm, const QString &AGroup, const QPoint &AGlobalPos,
               int ALineHeight);
    // Inserts the selected entry into the calling editor and closes the list.
    void MakeChoice();

    // The group the list holds; none after a failed load.
    const std::optional<QString> &TemplGroup() const { return FTemplGroup; }
    TEditForm *CallingForm() const { return FCallingForm; }

    QListWidget *lbTempl = nullptr;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    TTemplFiles Files;
    std::optional<QString> FTemplGroup;
    QPointer<TEditForm> FCallingForm;
    platform::TKeyTable Keys;
};
