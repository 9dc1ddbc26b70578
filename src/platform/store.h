#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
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

// The per-user hierarchical store: keys with subkeys and named, typed values, kept
// in the .reg text file $XDG_CONFIG_HOME/kestrova/registry.reg. Paths use "\" and
// are relative to HKEY_CURRENT_USER (a leading "\" is allowed). Key and value names
// compare without regard to case and keep the case and order of their first writing.
//
// Reads work on the state of the file at the last OpenKey or write. Every write is
// one transaction on the file (lock, read anew, apply, replace atomically), so two
// running copies of the program never lose each other's keys.
class TStore
{
public:
    TStore();                                  // the user's store file
    explicit TStore(const QString &AFileName); // another file (tests, tools)
    ~TStore();
    TStore(const TStore &) = delete;
    TStore &operator=(const TStore &) = delete;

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

    // What was wrong with the file at the last read: empty when it was well formed.
    // A malformed file is kept aside (registry.reg.bad-<time>) at the next write.
    const QString &LoadProblem() const { return Problem; }

private:
    void Reload();
    QString Resolve(const QString &AKey) const;
    template <class F> void Transact(F &&AChange);
    void WriteValue(const QString &AName, uint32_t AType, const QByteArray &AData);

    QString StoreFile;
    QString CurrentKey;
    QString Problem;
    std::unique_ptr<TStoreTree> Tree;
};

} // namespace platform
