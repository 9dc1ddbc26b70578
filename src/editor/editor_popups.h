#pragma once

#include <QPointer>

class TObjListForm;
class TTemplForm;

// The pop-up lists that every editor window shares: made once by the program's start-up
// and handed to each editor window when it is created. An editor without them (a
// window made on its own) offers no completion and no templates.
struct TEditorPopups {
    QPointer<TObjListForm> ObjList;
    QPointer<TTemplForm> Templates;
};
