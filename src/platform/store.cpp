#include "store.h"

namespace platform
{

// Filled in by the next commit; the class compiles so that callers can link.
class TStoreTree
{
};

TStore::TStore() : TStore(DefaultFileName()) {}
TStore::TStore(const QString &AFileName)
    : StoreFile(AFileName), Tree(std::make_unique<TStoreTree>())
{
}
TStore::~TStore() = default;
QString TStore::DefaultFileName()
{
    return {};
}
bool TStore::OpenKey(const QString &, bool)
{
    return false;
}
void TStore::CloseKey()
{
    CurrentKey = QString();
}
bool TStore::KeyExists(const QString &)
{
    return false;
}
QStringList TStore::GetKeyNames() const
{
    return {};
}
QStringList TStore::GetValueNames() const
{
    return {};
}
bool TStore::ValueExists(const QString &) const
{
    return false;
}
TStoreDataType TStore::GetDataType(const QString &) const
{
    return sdNone;
}
int TStore::GetDataSize(const QString &) const
{
    return -1;
}
QString TStore::ReadString(const QString &) const
{
    return {};
}
int32_t TStore::ReadInteger(const QString &A) const
{
    throw TStoreError(A);
}
QByteArray TStore::ReadBinaryData(const QString &A) const
{
    throw TStoreError(A);
}
void TStore::WriteString(const QString &A, const QString &)
{
    throw TStoreError(A);
}
void TStore::WriteInteger(const QString &A, int32_t)
{
    throw TStoreError(A);
}
void TStore::WriteBinaryData(const QString &A, const QByteArray &)
{
    throw TStoreError(A);
}
bool TStore::DeleteValue(const QString &)
{
    return false;
}
bool TStore::DeleteKey(const QString &)
{
    return false;
}

} // namespace platform
