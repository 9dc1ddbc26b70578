#pragma once

#include "db/provider.h"
#include "odbc_connect.h"
#include "odbc_link.h"

namespace db
{

// An ODBC session: one connection of a driver through unixODBC.
class TOdbcSession : public TBackendSession
{
public:
    // Connects; a missing driver or data source, or the driver's refusal, raises TError.
    TOdbcSession(TOdbcFlavour AFlavour, const TConnectionItems &AItems,
                 const TCredentials &ACredentials);

    std::unique_ptr<TRecordset> Execute(const QString &ABatch) override;
    std::unique_ptr<TRecordset> OpenSchema(TSchema ASchema,
                                           const QVariantList &ARestrictions) override;
    TEditableResult ExecuteEditable(const QString &AStatement) override;
    std::unique_ptr<TRecordset> ExecuteParams(const QString &ASql,
                                              const std::vector<TParameter> &AParams,
                                              int64_t &AChanged) override;
    TPostTransaction PostTransaction() override;
    // The driver's informational messages (SQL_SUCCESS_WITH_INFO) and row counts of the
    // last step; those that arrive while rows are fetched come with the next step.
    QStringList Messages() const override { return Link->Shown; }
    void Cancel() override { Link->Cancel(); }
    void ClearCancel() override { Link->ClearCancel(); }
    void Abandon() override { Link->Abandon(); }
    bool IsBroken() const override { return Link->IsBroken(); }

private:
    std::shared_ptr<TOdbcLink> Link;
};

// "Provider=MSDASQL" (or ODBC): any installed ODBC driver, by DSN or by Driver.
class TOdbcProvider : public TProvider
{
public:
    QString Name() const override { return QStringLiteral("MSDASQL"); }
    QStringList Aliases() const override;
    QString Description() const override;
    std::unique_ptr<TBackendSession> OpenSession(const TConnectionItems &AItems,
                                                 const TCredentials &ACredentials) override;
};

// "Provider=SQLOLEDB" (MSOLEDBSQL, SQLNCLI11): SQL Server or Sybase through FreeTDS.
class TFreeTdsProvider : public TProvider
{
public:
    QString Name() const override { return QStringLiteral("SQLOLEDB"); }
    QStringList Aliases() const override;
    QString Description() const override;
    std::unique_ptr<TBackendSession> OpenSession(const TConnectionItems &AItems,
                                                 const TCredentials &ACredentials) override;
};

} // namespace db
