#pragma once

// The embedded highlighting definitions and colour schemes, found by their key
// without regard to letter case ("Color_Visual_Studio" is COLOR_VISUAL_STUDIO).

#include <QByteArray>
#include <QString>

// The embedded documents and the margin cursor's picture are linked from a static
// library: they are registered on first use.
void EnsureEditorResources();
bool LoadEditorResource(const QString &AKey, QByteArray &AData, QString *AError);
