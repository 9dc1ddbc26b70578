#pragma once

#include <QString>
#include <stdexcept>

namespace db {

// A failure of the access layer or of a database, with a message a user can act on
// (the server's or driver's own text where there is one).
class TError : public std::runtime_error {
public:
    explicit TError(const QString &AMessage)
        : std::runtime_error(AMessage.toStdString()), Text(AMessage)
    {
    }
    const QString &Message() const { return Text; }

private:
    QString Text;
};

} // namespace db
