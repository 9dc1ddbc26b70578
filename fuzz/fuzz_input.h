#pragma once

// The framing of a fuzz input, read the way libFuzzer's FuzzedDataProvider reads it
// (integers from the end, strings from the front, "\" followed by anything but "\"
// ending a string), so that inputs found by a fuzzer built on it replay here.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

class TFuzzInput
{
public:
    TFuzzInput(const uint8_t *AData, size_t ASize) : Data(AData), Left(ASize) {}

    template <class T> T Integral()
    {
        static_assert(std::is_integral_v<T>);
        const uint64_t range = uint64_t(std::numeric_limits<T>::max()) -
                               uint64_t(std::numeric_limits<T>::min());
        uint64_t result = 0;
        for (size_t bits = 0; bits < sizeof(T) * 8 && (range >> bits) > 0 && Left > 0; bits += 8)
            result = (result << 8) | Data[--Left];
        if (range != std::numeric_limits<uint64_t>::max())
            result %= range + 1;
        return T(uint64_t(std::numeric_limits<T>::min()) + result);
    }

    QByteArray String()
    {
        QByteArray result;
        while (Left > 0) {
            char next = char(Take());
            if (next == '\\' && Left > 0) {
                next = char(Take());
                if (next != '\\')
                    break;
            }
            result += next;
        }
        return result;
    }

    QByteArray Rest()
    {
        const QByteArray result(reinterpret_cast<const char *>(Data), qsizetype(Left));
        Data += Left;
        Left = 0;
        return result;
    }

private:
    uint8_t Take()
    {
        --Left;
        return *Data++;
    }

    const uint8_t *Data;
    size_t Left;
};

// Stops the run at a broken property, so that libFuzzer keeps the input and the
// replay test fails on it.
inline void Require(bool ACondition, const QString &AWhat)
{
    if (ACondition)
        return;
    std::fprintf(stderr, "broken: %s\n", AWhat.toLocal8Bit().constData());
    std::abort();
}
