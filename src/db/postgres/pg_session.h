#pragma once

#include "db/provider.h"
#include "pg_link.h"

namespace db
{

// A PostgreSQL session: one libpq connection.
class TPgSession : public TBackendSession
{
public:
    // Connects; a failure raises TError with libpq's or the server's message.
    TPgSession(const TConnectionItems &AItems, const TCredentials &ACredentials);

    std::unique_ptr<TRecordset> Execute(const QString &ABatch) override;
    std::unique_ptr<TRecordset> OpenSchema(TSchema ASchema,
                                           const QVariantList &ARestrictions) override;
    TEditableResult ExecuteEditable(const QString &AStatement) override;
    std::unique_ptr<TRecordset> ExecuteParams(const QString &ASql,
                                              const std::vector<TParameter> &AParams,
                                              int64_t &AChanged) override;
    TPostTransaction PostTransaction() override;
    // The notices of the last Execute or NextRecordset. Those that arrive while rows
    // are fetched come with the next NextRecordset (or with the failure that ends the
    // fetch), so that a caller that shows the messages once per result set loses none.
    QStringList Messages() const override { return Link->Shown; }
    void Cancel() override { Link->Cancel(); }
    void ClearCancel() override { Link->ClearCancel(); }
    void Abandon() override { Link->Abandon(); }
    bool IsBroken() const override { return Link->IsBroken(); }

private:
    std::shared_ptr<TPgLink> Link;
};

// The provider of "Provider=PostgreSQL".
class TPgProvider : public TProvider
{
public:
    QString Name() const override { return QStringLiteral("PostgreSQL"); }
    QStringList Aliases() const override;
    QString Description() const override;
    std::unique_ptr<TBackendSession> OpenSession(const TConnectionItems &AItems,
                                                 const TCredentials &ACredentials) override;
};

} // namespace db
