#include "results/row_order.h"

#include "results/cell_text.h"
#include "results/result_list.h"
#include "results/utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace
{
// A value of a numeric column as a double; false when it has none (a text in a column
// of a typeless database, say).
bool NumberOf(const db::TValue &AValue, double &AResult)
{
    using db::TValue;
    switch (AValue.Kind()) {
    case TValue::vkBoolean:
        AResult = AValue.AsBoolean() ? 1 : 0;
        return true;
    case TValue::vkInt64:
        AResult = static_cast<double>(AValue.AsInt64());
        return true;
    case TValue::vkUInt64:
        AResult = static_cast<double>(AValue.AsUInt64());
        return true;
    case TValue::vkSingle:
        AResult = AValue.AsSingle();
        return true;
    case TValue::vkDouble:
        AResult = AValue.AsDouble();
        return true;
    case TValue::vkCurrency:
        AResult = static_cast<double>(AValue.AsInt64()) / 10000.0;
        return true;
    case TValue::vkDecimal:
    case TValue::vkText: {
        const std::string_view bytes = AValue.Bytes();
        const char *first = bytes.data();
        const char *last = first + bytes.size();
        while (first < last && *first == ' ')
            ++first;
        if (first < last && *first == '+')
            ++first;
        const auto result = std::from_chars(first, last, AResult);
        return result.ec == std::errc() && result.ptr == last;
    }
    default:
        return false;
    }
}

template <typename T> int Sign(T A, T B)
{
    return A < B ? -1 : (B < A ? 1 : 0);
}

// Values of one kind by their own order; numbers of different kinds as numbers, texts
// by the collator; numbers before texts before everything else, so that a column of
// mixed values still sorts consistently.
int CompareByValue(const db::TValue &A, const db::TValue &B, const QCollator &ACollator)
{
    using db::TValue;
    double a, b;
    const bool an = A.Kind() != TValue::vkText && NumberOf(A, a);
    const bool bn = B.Kind() != TValue::vkText && NumberOf(B, b);
    if (an && bn)
        return Sign(a, b);
    if (an != bn)
        return an ? -1 : 1;
    if (A.Kind() != B.Kind())
        return Sign(static_cast<int>(A.Kind()), static_cast<int>(B.Kind()));
    switch (A.Kind()) {
    case TValue::vkDate:
    case TValue::vkTime:
    case TValue::vkDateTime:
        return Sign(A.AsInt64(), B.AsInt64());
    case TValue::vkText:
        return ACollator.compare(A.TextString(), B.TextString());
    case TValue::vkBinary: {
        const std::string_view x = A.Bytes(), y = B.Bytes();
        const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
        return c != 0 ? (c < 0 ? -1 : 1) : Sign(x.size(), y.size());
    }
    default:
        return 0;
    }
}
} // namespace

QCollator TextCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

int CompareValues(int AType, const db::TValue &A, const db::TValue &B, const QCollator &ACollator)
{
    if (A.IsNull())
        return -1;
    if (B.IsNull())
        return 1;
    if (db::IsStringType(AType)) {
        const int c = ACollator.compare(FullText(A), FullText(B));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (db::IsNumericType(AType)) {
        double a, b;
        if (!NumberOf(A, a) || !NumberOf(B, b))
            return 0;
        const double tolerance = std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b)));
        if (std::fabs(a - b) <= tolerance)
            return 0;
        return a < b ? -1 : 1;
    }
    return CompareByValue(A, B, ACollator);
}

std::vector<uint32_t> SortedRows(const TResultList &AList, int AColumn, bool ADescending)
{
    const size_t count = AList.RowCount();
    std::vector<uint32_t> order;
    order.reserve(count);
    std::vector<uint32_t> rest;
    const int type = AList.TypeList[AColumn];
    for (size_t i = 0; i < count; ++i) {
        if (AList.Value(i, AColumn).IsNull())
            order.push_back(static_cast<uint32_t>(i));
        else
            rest.push_back(static_cast<uint32_t>(i));
    }
    const QCollator collator = TextCollator();
    if (db::IsNumericType(type)) {
        // Doubles in a plain array sort as fast as the machine allows; the row number
        // breaks ties, which keeps equal values in fetch order.
        std::vector<std::pair<double, uint32_t>> keys;
        keys.reserve(rest.size());
        std::vector<uint32_t> others;
        for (const uint32_t row : rest) {
            double key;
            if (NumberOf(AList.Value(row, AColumn), key) && !std::isnan(key))
                keys.emplace_back(key, row);
            else
                others.push_back(row);
        }
        std::sort(keys.begin(), keys.end());
        for (const auto &key : keys)
            order.push_back(key.second);
        rest = std::move(others);
    } else if (db::IsStringType(type)) {
        // The C locale's collator compares code points and its keys keep case.
        const bool fold = collator.locale().language() == QLocale::C;
        std::vector<QCollatorSortKey> keys;
        keys.reserve(rest.size());
        for (const uint32_t row : rest) {
            const QString text = FullText(AList.Value(row, AColumn));
            keys.push_back(collator.sortKey(fold ? text.toCaseFolded() : text));
        }
        std::vector<uint32_t> positions(rest.size());
        for (uint32_t i = 0; i < positions.size(); ++i)
            positions[i] = i;
        std::stable_sort(positions.begin(), positions.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a].compare(keys[b]) < 0; });
        for (const uint32_t position : positions)
            order.push_back(rest[position]);
        rest.clear();
    }
    std::stable_sort(rest.begin(), rest.end(), [&](uint32_t a, uint32_t b) {
        return CompareByValue(AList.Value(a, AColumn), AList.Value(b, AColumn), collator) < 0;
    });
    order.insert(order.end(), rest.begin(), rest.end());
    if (ADescending)
        std::reverse(order.begin(), order.end());
    return order;
}
