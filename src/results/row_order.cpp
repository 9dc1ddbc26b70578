#include "results/row_order.h"

#include "results/cell_text.h"
#include "results/text_collator.h"
#include "results/utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace
{
using TRow = TResultList::TRow;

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

// A value's text as UTF-8: its own bytes, or its formatted text kept in AStorage.
std::string_view TextOf(const db::TValue &AValue, QByteArray &AStorage)
{
    if (AValue.Kind() == db::TValue::vkText)
        return AValue.Bytes();
    AStorage = FullText(AValue).toUtf8();
    return {AStorage.constData(), static_cast<size_t>(AStorage.size())};
}

template <typename T> int Sign(T A, T B)
{
    return A < B ? -1 : (B < A ? 1 : 0);
}

// Values of one kind by their own order; numbers of different kinds as numbers, texts
// by the collator; numbers before texts before everything else, so that a column of
// mixed values still sorts consistently.
int CompareByValue(const db::TValue &A, const db::TValue &B, const TTextCollator &ACollator)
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
        return ACollator.Compare(A.Bytes(), B.Bytes());
    case TValue::vkBinary: {
        const std::string_view x = A.Bytes(), y = B.Bytes();
        const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
        return c != 0 ? (c < 0 ? -1 : 1) : Sign(x.size(), y.size());
    }
    default:
        return 0;
    }
}

// Counts the steps of a sort and looks at its stop flag every 65536 of them: often enough
// to end within a few milliseconds, seldom enough to cost nothing.
class TStopCheck
{
public:
    explicit TStopCheck(const std::atomic<bool> *AStop) : Stop(AStop) {}
    void operator()()
    {
        if (Stop && (++Steps & 0xFFFF) == 0 && Stop->load(std::memory_order_relaxed))
            throw TSortStopped();
    }

private:
    const std::atomic<bool> *Stop;
    uint32_t Steps = 0;
};

template <typename TKey> struct TKeyed {
    TKey Key;
    TRow Row;
};

// Sorts by key, then by row, so that equal values keep their fetch order.
template <typename TKey> void SortKeyed(std::vector<TKeyed<TKey>> &AKeys, TStopCheck &ACheck)
{
    std::sort(AKeys.begin(), AKeys.end(), [&](const TKeyed<TKey> &A, const TKeyed<TKey> &B) {
        ACheck();
        return A.Key < B.Key || (!(B.Key < A.Key) && A.Row < B.Row);
    });
}

// A text's key is looked at PartBytes at a time; where texts tie that far, deeper parts
// are made for them alone, and past MaxParts they are compared whole.
constexpr size_t PartBytes = 12;
constexpr size_t MaxParts = 6;
struct TTextKey {
    uint8_t Part[PartBytes];
    TRow Row;
};
static_assert(sizeof(TTextKey) == 16, "a text's sort entry stays at 16 bytes");

class TTextSort
{
public:
    TTextSort(const TResultList &AList, int AColumn, TStopCheck &ACheck)
        : List(AList), Column(AColumn), Check(ACheck)
    {
    }

    void Sort(std::vector<TTextKey> &AKeys)
    {
        for (TTextKey &key : AKeys) {
            Check();
            MakePart(key, 0);
        }
        SortParts(AKeys.begin(), AKeys.end());
        Refine(AKeys.begin(), AKeys.end(), 1);
    }

private:
    using TIter = std::vector<TTextKey>::iterator;

    void MakePart(TTextKey &AKey, size_t ALevel)
    {
        QByteArray storage;
        Collator.KeyPart(TextOf(List.Value(AKey.Row, Column), storage), ALevel * PartBytes,
                         AKey.Part, PartBytes);
    }

    void SortParts(TIter AFirst, TIter ALast)
    {
        std::sort(AFirst, ALast, [&](const TTextKey &A, const TTextKey &B) {
            Check();
            const int c = std::memcmp(A.Part, B.Part, PartBytes);
            return c < 0 || (c == 0 && A.Row < B.Row);
        });
    }

    // Orders each run of equal parts by the next part of their keys.
    void Refine(TIter AFirst, TIter ALast, size_t ALevel)
    {
        for (TIter run = AFirst; run != ALast;) {
            TIter end = run + 1;
            while (end != ALast && std::memcmp(end->Part, run->Part, PartBytes) == 0)
                ++end;
            // A key never holds a zero byte: a part ending in one ends the key, and keys
            // equal to their end are equal texts, already in fetch order.
            if (end - run > 1 && run->Part[PartBytes - 1] != 0) {
                if (ALevel >= MaxParts) {
                    CompareWhole(run, end);
                } else {
                    for (TIter key = run; key != end; ++key) {
                        Check();
                        MakePart(*key, ALevel);
                    }
                    SortParts(run, end);
                    Refine(run, end, ALevel + 1);
                }
            }
            run = end;
        }
    }

    void CompareWhole(TIter AFirst, TIter ALast)
    {
        std::sort(AFirst, ALast, [&](const TTextKey &A, const TTextKey &B) {
            Check();
            QByteArray a, b;
            const int c = Collator.Compare(TextOf(List.Value(A.Row, Column), a),
                                           TextOf(List.Value(B.Row, Column), b));
            return c < 0 || (c == 0 && A.Row < B.Row);
        });
    }

    const TResultList &List;
    const int Column;
    TStopCheck &Check;
    const TTextCollator Collator;
};

// The kinds that sort on their 64-bit integer when a whole column holds one of them.
bool IsIntegerKind(db::TValue::TKind AKind)
{
    switch (AKind) {
    case db::TValue::vkBoolean:
    case db::TValue::vkInt64:
    case db::TValue::vkDate:
    case db::TValue::vkTime:
    case db::TValue::vkDateTime:
        return true;
    default:
        return false;
    }
}

} // namespace

int CompareValues(int AType, const db::TValue &A, const db::TValue &B,
                  const TTextCollator &ACollator)
{
    if (A.IsNull())
        return -1;
    if (B.IsNull())
        return 1;
    if (db::IsStringType(AType)) {
        QByteArray a, b;
        const int c = ACollator.Compare(TextOf(A, a), TextOf(B, b));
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

std::vector<TRow> SortedRows(const TResultList &AList, size_t ARows, int AColumn,
                             bool ADescending, const std::atomic<bool> *AStop)
{
    TStopCheck check(AStop);
    const int type = AList.TypeList[AColumn];
    std::vector<TRow> order;
    order.reserve(ARows);
    // The rows that sort by the general comparison, after those sorted on keys.
    std::vector<TRow> rest;
    if (db::IsStringType(type)) {
        std::vector<TTextKey> keys;
        for (size_t i = 0; i < ARows; ++i) {
            check();
            if (AList.Value(i, AColumn).IsNull())
                order.push_back(static_cast<TRow>(i));
            else
                keys.push_back({{}, static_cast<TRow>(i)});
        }
        TTextSort(AList, AColumn, check).Sort(keys);
        for (const TTextKey &key : keys)
            order.push_back(key.Row);
    } else if (db::IsNumericType(type)) {
        // Doubles in a plain array sort as fast as the machine allows.
        std::vector<TKeyed<double>> keys;
        for (size_t i = 0; i < ARows; ++i) {
            check();
            const db::TValue &value = AList.Value(i, AColumn);
            double key;
            if (value.IsNull())
                order.push_back(static_cast<TRow>(i));
            else if (NumberOf(value, key) && !std::isnan(key))
                keys.push_back({key, static_cast<TRow>(i)});
            else
                rest.push_back(static_cast<TRow>(i));
        }
        SortKeyed(keys, check);
        for (const auto &key : keys)
            order.push_back(key.Row);
    } else {
        // Dates and times of one kind (a column as usual) sort on their integers;
        // anything mixed by the general comparison.
        std::vector<TKeyed<int64_t>> keys;
        std::optional<db::TValue::TKind> kind;
        for (size_t i = 0; i < ARows; ++i) {
            check();
            const db::TValue &value = AList.Value(i, AColumn);
            if (value.IsNull()) {
                order.push_back(static_cast<TRow>(i));
                continue;
            }
            if (!kind)
                kind = value.Kind();
            rest.push_back(static_cast<TRow>(i));
            if (value.Kind() == *kind && IsIntegerKind(*kind))
                keys.push_back({value.AsInt64(), static_cast<TRow>(i)});
        }
        if (keys.size() == rest.size()) {
            rest.clear();
            SortKeyed(keys, check);
            for (const auto &key : keys)
                order.push_back(key.Row);
        }
    }
    if (!rest.empty()) {
        const TTextCollator collator;
        std::stable_sort(rest.begin(), rest.end(), [&](TRow A, TRow B) {
            check();
            return CompareByValue(AList.Value(A, AColumn), AList.Value(B, AColumn), collator) < 0;
        });
        order.insert(order.end(), rest.begin(), rest.end());
    }
    if (ADescending)
        std::reverse(order.begin(), order.end());
    return order;
}
