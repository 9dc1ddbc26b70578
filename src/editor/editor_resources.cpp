/*
 * Finds an embedded JSON document by its key among the highlighter and colour resources and reads
 * its bytes, registering the resource bundle once before the first lookup.
 */
#include "editor/editor_resources.h"

#include <QDir>
#include <QFile>

static void InitEditorResources()
{
    Q_INIT_RESOURCE(editor_resources);
}

void EnsureEditorResources()
{
    // The language runs a function-local static's initialiser exactly once, on the first call,
    // even when first calls run at the same time.
    static const bool initialized = (InitEditorResources(), true);
    Q_UNUSED(initialized);
}

bool LoadEditorResource(const QString &AKey, QByteArray &AData, QString *AError)
{
    EnsureEditorResources();
    const QString fileName = AKey + QStringLiteral(".json");
    for (const QString &folder : {QStringLiteral(":/highlighters"), QStringLiteral(":/colors")}) {
        const QDir dir(folder);
        // Every file is compared with the key plus ".json", ignoring case. Highlighters are
        // searched before colours, and the first match is used even if it fails to open.
        for (const QString &entry : dir.entryList(QDir::Files))
            if (entry.compare(fileName, Qt::CaseInsensitive) == 0) {
                QFile file(dir.filePath(entry));
                if (!file.open(QIODevice::ReadOnly)) {
                    if (AError)
                        *AError = file.errorString();
                    return false;
                }
                AData = file.readAll();
                return true;
            }
    }
    // AError may be null; it is written only when the caller passes one.
    if (AError)
        *AError = QStringLiteral("Ресурс \"%1\" не найден.").arg(AKey);
    return false;
}
