/*
 * Gives gtest printers for QString and QStringList, so failed comparisons show quoted text and
 * lists as { "a" "b" }.
 */
#pragma once

// Readable gtest output for Qt strings.

#include <QStringList>
#include <ostream>

inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

inline void PrintTo(const QStringList &AList, std::ostream *AOut)
{
    *AOut << "{ ";
    for (const QString &text : AList) {
        PrintTo(text, AOut);
        *AOut << ' ';
    }
    *AOut << '}';
}
