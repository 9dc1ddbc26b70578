#pragma once

// Template folders, without windows. Each connection names a template group; a group
// is a folder under the base folder holding the list file "template.sql", whose lines
// are the entries of the template list, and template files "<name>.sql" that lines
// beginning with "[FILE]" refer to. Files are read like query files and written back
// in the encoding they were read in, through a temporary file and a rename. Failures
// raise platform::TError with a message for the user.

#include <QList>
#include <QString>

struct TTemplItem {
    // The one-line template, or the template name of a file entry.
    QString Text;
    bool IsFile = false;
};

class TTemplFiles
{
public:
    // ABase: the folder that holds the groups, ending in "/".
    explicit TTemplFiles(const QString &ABase = DefaultBase());
    // $XDG_DATA_HOME/kestrova/Templates/
    static QString DefaultBase();
    const QString &Base() const { return FBase; }

    // The folder of AGroup ("Default" for an empty name), ending in "/". A name that
    // leads out of the base folder is refused like a folder that cannot be made.
    QString Path(const QString &AGroup) const;
    // The group's list file, made empty (with its folders) when missing.
    QString GetTemplFile(const QString &AGroup) const;
    // The entries of the group's list file, one per line.
    QList<TTemplItem> Load(const QString &AGroup) const;
    // What a file entry inserts: the template file's lines, each followed by a line break.
    QString TemplateText(const QString &AGroup, const QString &AName) const;
    // Saves AText as the template file AName and lists it; false when the list had it
    // already (compared ignoring case) and so stayed as it was.
    bool SaveTempl(const QString &AText, const QString &AName, const QString &AGroup) const;
    // Appends ALine to the list as a one-line template; false for a blank line, which is
    // not saved.
    bool SaveTempl(const QString &ALine, const QString &AGroup) const;

private:
    QString FBase;
};
