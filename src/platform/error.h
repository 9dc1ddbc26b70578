#pragma once

#include <QString>
#include <stdexcept>

namespace platform
{

// A failure with a message a user can act on: the database's or driver's own text, or
// the store's naming the key or file. The one error class of the program's lower
// layers; windows show Message() as it is.
class TError : public std::runtime_error
{
public:
    explicit TError(const QString &AMessage)
        : std::runtime_error(AMessage.toStdString()), Text(AMessage)
    {
    }
    const QString &Message() const { return Text; }

private:
    QString Text;
};

// The message of any exception: TError's own text, else what() as UTF-8.
QString ErrorText(const std::exception &AError);

} // namespace platform

namespace platform
{

// Long work that the user stopped: not a failure, so nothing to report.
class TStopped : public std::exception
{
public:
    const char *what() const noexcept override { return "stopped"; }
};

} // namespace platform
