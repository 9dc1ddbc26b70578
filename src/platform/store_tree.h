#pragma once

// The store file's content in memory and its .reg text form; used by TStore only.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform
{

// A string value's bytes as stored: UTF-16LE with a terminator, as Windows keeps it.
QByteArray StringData(QStringView AText);
// A string value's text: UTF-16LE up to its terminator.
QString StringText(const QByteArray &AData);
// Whether AText holds a control character, which a quoted name or text cannot carry.
bool HasControl(QStringView AText);

struct TStoreValue {
    QString Name;
    uint32_t Type;
    QByteArray Data;
};

// One key: its values and subkeys, in the order they were first written. Names
// compare without regard to case. A key with many subkeys or values finds them
// through an index, so that no file shape makes reading or writing quadratic.
class TStoreNode
{
public:
    explicit TStoreNode(const QString &AName = QString()) : Name(AName) {}
    ~TStoreNode();
    TStoreNode(const TStoreNode &) = delete;
    TStoreNode &operator=(const TStoreNode &) = delete;

    QString Name;

    const std::vector<std::unique_ptr<TStoreNode>> &Keys() const { return KeyList; }
    TStoreNode *Key(QStringView AName) const;
    // The subkey of that name, created when there is none; ACreated tells which.
    TStoreNode *AddKey(QStringView AName, bool *ACreated = nullptr);
    bool RemoveKey(QStringView AName);

    const std::vector<TStoreValue> &Values() const { return ValueList; }
    const TStoreValue *Value(QStringView AName) const;
    // False when the value already held exactly this.
    bool SetValue(const QString &AName, uint32_t AType, QByteArray &&AData);
    bool RemoveValue(QStringView AName);

private:
    // Below this many entries a scan is cheaper than an index, in time and memory.
    static constexpr size_t IndexFrom = 16;

    // Positions by the seeded hash of the name's case-folded form; a name whose hash
    // another one already has (next to never) waits in Others, looked at in full.
    struct TIndex {
        QHash<size_t, qsizetype> ByHash;
        std::vector<qsizetype> Others;
        bool Built() const { return !ByHash.isEmpty(); }
        void Add(size_t AHash, qsizetype AAt);
        void Clear();
    };

    template <class TList, class TNameOf>
    static qsizetype Find(const TList &AList, TIndex &AIndex, QStringView AName, TNameOf ANameOf);
    template <class TList, class TNameOf>
    static void Added(const TList &AList, TIndex &AIndex, TNameOf ANameOf);
    template <class TList, class TNameOf>
    static bool Remove(TList &AList, TIndex &AIndex, QStringView AName, TNameOf ANameOf);

    std::vector<TStoreValue> ValueList;
    std::vector<std::unique_ptr<TStoreNode>> KeyList;
    // Built on the first lookup past IndexFrom entries, dropped when one is removed.
    mutable TIndex ValueIndex, KeyIndex;
};

// The whole file in memory. The root's children are the hives, so that keys of
// other hives in a hand-made file survive our writes. Changed tells whether the
// changes made through it since it was read alter anything.
class TStoreTree
{
public:
    TStoreNode Root;
    bool Changed = false;

    // The key at APath under HKEY_CURRENT_USER, or null.
    TStoreNode *Find(QStringView APath) const;
    // Creates what is missing of APath; throws TStoreError for a name with a control
    // character, which the text form could not give back.
    TStoreNode *Create(QStringView APath);
    void SetValue(TStoreNode &AKey, const QString &AName, uint32_t AType, const QByteArray &AData);
    bool RemoveValue(TStoreNode &AKey, QStringView AName);
    // Removes the key at APath with everything below it.
    bool Remove(QStringView APath);

    // A file with more keys and values than this is damaged: each costs time and
    // memory however small the file, and twice the entries of 20,000 connections is
    // more than any real store holds.
    static constexpr qsizetype MaxEntries = 500000;

    // The .reg text, and how many keys and values it holds.
    QByteArray Serialize(qsizetype &AEntries) const;
    // Reads what can be read of AFile (released as soon as it is decoded); AProblem
    // tells the first fault and how many there were, empty for a sound file. Time
    // and memory grow linearly with the file's size, whatever its shape.
    static std::unique_ptr<TStoreTree> Parse(QByteArray &&AFile, QString &AProblem);
};

} // namespace platform
