#include "editor/obj_search.h"

#include <QStringView>
#include <algorithm>
#include <iterator>
#include <string>

namespace
{

// Case folded one character at a time, as QString's case-insensitive comparisons fold,
// so that a prefix found here is one that startsWith() would accept.
QString Fold(const QString &AText)
{
    QString folded;
    folded.reserve(AText.size());
    for (const char32_t c : QStringView(AText).toUcs4())
        folded += QChar::fromUcs4(QChar::toCaseFolded(c));
    return folded;
}

} // namespace

bool IsWordBreak(char32_t AChar)
{
    static constexpr char16_t Breaks[] = u"!\"$%&'()*+,-./:;<=>?[\\]^`{|}~\u00A7\u00B0\u00B4";
    return AChar <= 32 || (AChar < 256 && std::char_traits<char16_t>::find(
                                              Breaks, std::size(Breaks) - 1, char16_t(AChar)));
}

QString WordBefore(const QString &ALine, int AColumn)
{
    // The caret's column counts characters; the line's text counts UTF-16 units.
    qsizetype end = 0;
    for (int column = 0; column < AColumn && end < ALine.size(); ++column)
        end += ALine.at(end).isHighSurrogate() && end + 1 < ALine.size() &&
                       ALine.at(end + 1).isLowSurrogate()
                   ? 2
                   : 1;
    qsizetype start = end;
    while (start > 0) {
        qsizetype previous = start - 1;
        char32_t c = ALine.at(previous).unicode();
        if (ALine.at(previous).isLowSurrogate() && previous > 0 &&
            ALine.at(previous - 1).isHighSurrogate()) {
            --previous;
            c = QChar::surrogateToUcs4(ALine.at(previous), ALine.at(previous + 1));
        }
        if (IsWordBreak(c))
            break;
        start = previous;
    }
    return ALine.mid(start, end - start);
}

TNameIndex::TNameIndex(const TMetadata::TRecList &AList)
{
    FNames.reserve(size_t(AList.size()));
    for (qsizetype row = 0; row < AList.size(); ++row)
        FNames.emplace_back(Fold(AList[row]->Name), int(row));
    std::sort(FNames.begin(), FNames.end());
}

int TNameIndex::Find(const QString &AText) const
{
    if (AText.isEmpty())
        return -1;
    const QString text = Fold(AText);
    // Names that start with the text follow one another in sorted order, from the first
    // name not less than the text; the earliest row among them is the list's first.
    const auto first = std::lower_bound(FNames.begin(), FNames.end(), text,
                                        [](const std::pair<QString, int> &AEntry,
                                           const QString &AText) { return AEntry.first < AText; });
    const auto last = std::partition_point(
        first, FNames.end(), [&](const auto &AEntry) { return AEntry.first.startsWith(text); });
    if (first == last)
        return -1;
    return std::min_element(first, last,
                            [](const auto &A, const auto &B) { return A.second < B.second; })
        ->second;
}
