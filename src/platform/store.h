#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace platform
{

// A failure of the per-user store: a value of another type than asked for, a key
// that cannot be opened, a file that cannot be written. The message names the key
// or value so that a user can act on it.
class TStoreError : public std::runtime_error
{
public:
    explicit TStoreError(const QString &AMessage)
        : std::runtime_error(AMessage.toStdString()), Text(AMessage)
    {
    }
    const QString &Message() const { return Text; }

private:
    QString Text;
};

// Value types, numbered as the .reg text form numbers them (hex(N):).
enum TStoreDataType : uint32_t {
    sdNone = 0,
    sdString = 1,
    sdExpandString = 2,
    sdBinary = 3,
    sdInteger = 4, // 32 bits, little-endian
    sdMultiString = 7,
    sdInt64 = 11,
};

class TStoreTree;
class TStoreNode;

// What identifies one version of the store file without reading it. Our writers
// replace the file (a new inode) and keep its modification time rising, so an equal
// stamp means the same content.
struct TStoreStamp {
    bool Exists = false;
    uint64_t Device = 0, Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedSec = 0, ModifiedNsec = 0, ChangedSec = 0, ChangedNsec = 0;
    bool operator==(const TStoreStamp &) const = default;
};

// What was wrong with a damaged store file and where its original was kept.
struct TStoreDamage {
    QString Problem; // what was wrong, in words for the user
    QString KeptAs;  // the copy of the original; empty when none could be made
};

// The per-user hierarchical store: keys with subkeys and named, typed values, kept
// in the .reg text file $XDG_CONFIG_HOME/kestrova/registry.reg. Paths use "\" and
// are relative to HKEY_CURRENT_USER (a leading "\" is allowed). Key and value names
// compare without regard to case and keep the case and order of their first writing.
//
// Only a regular file of at most MaxFileSize is read, in time linear in its size
// whatever its shape; anything else (a FIFO, a device, a folder, a larger file) is
// a damaged store, never read. A damaged store is read as far as it can be and kept
// aside (registry.reg.bad-<time>) before anything is written over it.
//
// Every read sees the file as it is now: the parsed file is kept and reused while
// the file on disk is unchanged, and read anew when another writer replaced it.
// Every write is one transaction on the file (lock, read anew, apply, replace
// atomically), so two running copies of the program never lose each other's keys;
// Transaction groups several writes into one such transaction. A write of what the
// file already holds leaves the file untouched.
class TStore
{
public:
    TStore();                                  // the user's store file
    explicit TStore(const QString &AFileName); // another file (tests, tools)
    ~TStore();
    TStore(const TStore &) = delete;
    TStore &operator=(const TStore &) = delete;

    // No real store comes near this; reading more would let any file exhaust memory.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

    static QString DefaultFileName();
    const QString &FileName() const { return StoreFile; }

    // Opens AKey: relative to the open key, or from the root when it starts with "\"
    // or no key is open. False when it does not exist and ACanCreate is false.
    // Creating a key is a write. Throws TStoreError when the file cannot be written.
    bool OpenKey(const QString &AKey, bool ACanCreate);
    void CloseKey();
    bool HasCurrentKey() const { return !CurrentKey.isNull(); }
    // The open key's path from the root, without a leading "\"; null when none.
    const QString &CurrentPath() const { return CurrentKey; }

    bool KeyExists(const QString &AKey);
    // Names of the open key's subkeys, in stored order.
    QStringList GetKeyNames() const;
    QStringList GetValueNames() const;

    bool ValueExists(const QString &AName) const;
    // sdNone when the value does not exist.
    TStoreDataType GetDataType(const QString &AName) const;
    // Bytes of the value as stored (a string counts UTF-16 units and its
    // terminator, as Windows does); -1 when the value does not exist.
    int GetDataSize(const QString &AName) const;

    // The readers throw TStoreError for a value of another type. A missing string
    // reads as empty; a missing integer or binary value is an error.
    QString ReadString(const QString &AName) const;
    int32_t ReadInteger(const QString &AName) const;
    QByteArray ReadBinaryData(const QString &AName) const;
    // A 32-bit integer, true for any non-zero number.
    bool ReadBool(const QString &AName) const { return ReadInteger(AName) != 0; }

    // Each write is one transaction; it throws TStoreError when no key is open or
    // the file cannot be written.
    void WriteString(const QString &AName, const QString &AValue);
    void WriteInteger(const QString &AName, int32_t AValue);
    void WriteBinaryData(const QString &AName, const QByteArray &AValue);
    void WriteBool(const QString &AName, bool AValue) { WriteInteger(AName, AValue ? 1 : 0); }
    bool DeleteValue(const QString &AName);
    // Deletes AKey (relative as in OpenKey) with all its subkeys and values.
    // False when it does not exist.
    bool DeleteKey(const QString &AKey);

    // Runs AChanges as one transaction: the file is locked and read anew once, every
    // write made through the store inside AChanges applies to that state (and reads
    // inside see them), and the result is written once, atomically. When AChanges
    // throws, nothing is written, the open key is restored and the exception passes
    // on. A transaction inside another one is part of it. A write through another TStore
    // inside AChanges raises TStoreError (it would wait for this one's lock).
    void Transaction(const std::function<void(TStore &)> &AChanges);

    // Runs AReads on one version of the file: the reads inside see the file as it was
    // when it began (and the writes made inside), without looking at the disk again
    // for each. Many values are then read consistently while another program
    // writes, and fast.
    void Snapshot(const std::function<void(TStore &)> &AReads);

    // What was wrong with the file at the last read, in words for the user: empty
    // when it was well formed.
    const QString &LoadProblem() const { return Problem; }
    // When the file is damaged: keeps the original aside and writes what could be
    // read in its place, so that the damage is found and told only once. Nothing
    // when the file is sound (or another copy of the program has mended it). Raises
    // nothing: when the file cannot be written it stays as it is.
    std::optional<TStoreDamage> RepairDamage();

private:
    void Refresh() const;
    const TStoreNode *Current() const;
    QString Resolve(const QString &AKey) const;
    template <class F> void Change(F &&AChange);
    void Commit(TStoreTree &ATree, const std::optional<TStoreStamp> &AOld, const QString &AProblem);
    void WriteValue(const QString &AName, uint32_t AType, const QByteArray &AData);

    QString StoreFile;
    QString CurrentKey;
    bool InTransaction = false;
    bool InSnapshot = false;
    // The parsed file and the stamp of the version it was read from; reads refresh
    // them, so they change in const members too.
    mutable QString Problem;
    QString KeptAside; // where the last write kept a damaged original
    mutable std::unique_ptr<TStoreTree> Tree;
    mutable TStoreStamp TreeStamp;
    mutable bool TreeValid = false;
    // The open key's node in Tree, found again after Tree changes.
    mutable const TStoreNode *Node = nullptr;
    mutable bool NodeValid = false;
};

} // namespace platform
