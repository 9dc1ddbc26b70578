#include "connections/server.h"
#include "loader.h"
#include "metadata.h"

void TServer::LoadFields(TMetaRec *AMetaRec)
{
    (void)AMetaRec;
}

void TServer::LoadParams(TMetaRec *AMetaRec)
{
    (void)AMetaRec;
}

void TServer::LoadGrants(TMetaRec *AMetaRec)
{
    (void)AMetaRec;
}

QString TServer::FieldsAsString(TMetaRec *AMetaRec)
{
    (void)AMetaRec;
    return {};
}
