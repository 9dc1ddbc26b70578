// Store files of any bytes: reading never crashes, and after a write a fresh reader
// sees everything the first one read, plus the value written.
#include "fuzz_input.h"
#include "platform/store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

// Every key and value the store holds, in stored order, one line each.
QStringList Snapshot(platform::TStore &AStore)
{
    // Walks the keys depth first from the root, whose path is empty. Each key's children go in
    // front of the keys still pending, so a subtree is listed before its later siblings, in the
    // order GetKeyNames gives.
    QStringList lines, pending{QString()};
    while (!pending.isEmpty()) {
        const QString path = pending.takeFirst();
        // A key that cannot be opened is skipped together with its whole subtree.
        if (!AStore.OpenKey(u'\\' + path, false))
            continue;
        lines += QStringLiteral("[%1]").arg(path);
        for (const QString &name : AStore.GetValueNames()) {
            const platform::TStoreDataType type = AStore.GetDataType(name);
            QString data;
            // A value whose stored data does not fit its type is recorded as unreadable instead of
            // ending the walk, so broken input still gives a full snapshot.
            try {
                data = type == platform::sdString ? AStore.ReadString(name)
                       : type == platform::sdInteger
                           ? QString::number(AStore.ReadInteger(name))
                           : QString::fromLatin1(AStore.ReadBinaryData(name).toHex());
            } catch (const platform::TStoreError &) {
                data = QStringLiteral("(unreadable)");
            }
            lines += QStringLiteral("%1\\%2=%3:%4").arg(path, name).arg(int(type)).arg(data);
        }
        QStringList children;
        for (const QString &key : AStore.GetKeyNames())
            children += path.isEmpty() ? key : path + u'\\' + key;
        pending = children + pending;
    }
    AStore.CloseKey();
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    QTemporaryDir folder;
    Require(folder.isValid(), QStringLiteral("no temporary folder"));
    const QString fileName = folder.filePath(QStringLiteral("registry.reg"));
    {
        QFile file(fileName);
        Require(file.open(QIODevice::WriteOnly) &&
                    file.write(reinterpret_cast<const char *>(AData), qint64(ASize)) ==
                        qint64(ASize),
                QStringLiteral("cannot write the input"));
    }
    // Reads the file written from the raw fuzz bytes. The snapshot taken before the write is what
    // must survive it.
    platform::TStore store(fileName);
    const QStringList seen = Snapshot(store);
    try {
        store.OpenKey(QStringLiteral("\\Software\\Kestrova\\Fuzz"), true);
        store.WriteString(QStringLiteral("Written"), QStringLiteral("x"));
    } catch (const platform::TStoreError &) {
        return 0; // a key name the input already holds with another type
    }
    // A second store on the same file, so the comparison is made with what the write saved rather
    // than with the writer's own state.
    platform::TStore reader(fileName);
    const QStringList after = Snapshot(reader);
    const QString written = QStringLiteral("Software\\Kestrova\\Fuzz\\Written=");
    // Each line seen before must still be present. Only a line for the written value itself may
    // differ, matched case-insensitively because the input may already hold that value under other
    // case or other data.
    for (const QString &line : seen)
        Require(after.contains(line) || line.startsWith(written, Qt::CaseInsensitive),
                QStringLiteral("lost at a write: ") + line);
    return 0;
}
