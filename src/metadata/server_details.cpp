#include "connections/server.h"
#include "details.h"
#include "metadata.h"

namespace
{

// Fills one of a record's detail lists; the list is created even when the reading fails,
// so that a failing object is not asked again until the catalogue is reloaded.
void LoadList(TServer &AServer, TMetaRec &AMetaRec, TDetailKind AKind,
              std::unique_ptr<QStringList> &AList)
{
    if (AServer.State != stConnected)
        return;
    if (!AList)
        AList = std::make_unique<QStringList>();
    *AList += FetchDetails(*AServer.Connection, TDetailRequest::For(AKind, AMetaRec)).Lines;
}

} // namespace

void TServer::LoadFields(TMetaRec *AMetaRec)
{
    LoadList(*this, *AMetaRec, dkFields, AMetaRec->FieldList);
}

void TServer::LoadParams(TMetaRec *AMetaRec)
{
    LoadList(*this, *AMetaRec, dkParams, AMetaRec->FieldList);
}

void TServer::LoadGrants(TMetaRec *AMetaRec)
{
    LoadList(*this, *AMetaRec, dkGrants, AMetaRec->GrantList);
}

QString TServer::FieldsAsString(TMetaRec *AMetaRec)
{
    if (State != stConnected)
        return {};
    return FetchDetails(*Connection, TDetailRequest::For(dkSelectList, *AMetaRec)).Text;
}
