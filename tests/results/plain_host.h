#pragma once

// A result panel's host without an editor: a plain text box above the panel, the
// default settings, and a connection only when a test gives one.

#include "connections/settings.h"
#include "results/result_host.h"

#include <QPlainTextEdit>

class TPlainHost : public TResultHost
{
public:
    explicit TPlainHost(QPlainTextEdit *AText = nullptr, db::TConnection *AConnection = nullptr)
        : Text(AText), Conn(AConnection)
    {
    }

    db::TConnection *Connection() const override { return Conn; }
    const TSettings &Settings() const override { return AppSettings; }
    QWidget *TextSurface() const override { return Text; }
    void FocusText() override
    {
        if (Text)
            Text->setFocus();
    }
    void InsertText(const QString &AText) override
    {
        if (Text)
            Text->insertPlainText(AText);
    }
    QString &SearchText() override { return Search; }
    int SharedHeight() const override
    {
        return Text && Text->parentWidget() ? Text->parentWidget()->height() : 600;
    }
    TViewCellForm *CellViewer() const override { return Viewer; }

    TSettings AppSettings;
    QPlainTextEdit *Text;
    db::TConnection *Conn;
    QString Search;
    TViewCellForm *Viewer = nullptr;
};
