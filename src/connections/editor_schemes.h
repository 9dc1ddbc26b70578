#pragma once

#include <QStringList>

// The colour schemes and highlighters an editor can be dressed with, as
// "KEY=Display name" lines in the order the dialogs list them; the keys name the
// embedded scheme and highlighter documents.
const QStringList &ColorList();
const QStringList &HighlighterList();
