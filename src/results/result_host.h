#pragma once

#include <QString>

class QPoint;
class QWidget;
class TViewCellForm;
struct TSettings;

namespace db
{
class TConnection;
}

// What the result panel needs of the window it serves: the connection its batches run
// on, the text it sits under, the search text the window shares, the settings the grids
// are dressed with. The window hands itself to the panel and outlives it.
class TResultHost
{
public:
    virtual ~TResultHost() = default;

    // The connection the window's batches run on; null when there is none.
    virtual db::TConnection *Connection() const = 0;
    virtual const TSettings &Settings() const = 0;
    // The widget that shows the window's text: busy while a batch runs, and the target
    // of a column name dragged out of a grid header.
    virtual QWidget *TextSurface() const = 0;
    virtual void FocusText() = 0;
    virtual void InsertText(const QString &AText) = 0;
    // The last searched text, shared by the text search and the grid search.
    virtual QString &SearchText() = 0;
    // The height the text and the results share.
    virtual int SharedHeight() const = 0;
    // The program's cell viewer; null when the window has none.
    virtual TViewCellForm *CellViewer() const = 0;
};
