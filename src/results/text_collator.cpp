/*
 * Wraps an ICU collator opened for a Qt locale, falling back to another when that locale's
 * collator fails to open. Compare orders two UTF-8 texts directly, while KeyPart hands out a slice
 * of a text's sort key, rebuilding the key from the text's start on every call. The collator lives
 * from constructor to destructor.
 */
#include "results/text_collator.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <vector>

namespace
{
int32_t Length(std::string_view AText)
{
    // A text beyond 2 GB orders by its first 2 GB.
    return static_cast<int32_t>(std::min<size_t>(AText.size(), INT32_MAX));
}
} // namespace

TTextCollator::TTextCollator(const QLocale &ALocale)
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name =
        ALocale.language() == QLocale::C ? QByteArray() : ALocale.name().toLatin1();
    Collator = ucol_open(name.constData(), &status);
    if (U_FAILURE(status)) {
        // ICU calls do nothing while status holds a failure, so it is reset before retrying and
        // setting attributes.
        status = U_ZERO_ERROR;
        Collator = ucol_open("", &status);
    }
    // Secondary strength: letters and accents count, case does not.
    ucol_setAttribute(Collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    // Canonically equivalent texts, such as precomposed and combining accents, compare equal.
    ucol_setAttribute(Collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
}

TTextCollator::~TTextCollator()
{
    ucol_close(Collator);
}

int TTextCollator::Compare(std::string_view A, std::string_view B) const
{
    UErrorCode status = U_ZERO_ERROR;
    return ucol_strcollUTF8(Collator, A.data(), Length(A), B.data(), Length(B), &status);
}

bool TTextCollator::KeyPart(std::string_view AText, size_t AFrom, uint8_t *AOut,
                            size_t ASize) const
{
    // The key is made from its start each time; only ties ask for more than the first part.
    uint8_t buffer[256];
    std::vector<uint8_t> large;
    uint8_t *key = buffer;
    const size_t wanted = AFrom + ASize;
    // Keys up to 256 bytes stay on the stack.
    if (wanted > sizeof buffer) {
        large.resize(wanted);
        key = large.data();
    }
    UCharIterator iterator;
    uiter_setUTF8(&iterator, AText.data(), Length(AText));
    uint32_t state[2] = {0, 0};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t made = ucol_nextSortKeyPart(Collator, &iterator, state, key,
                                              static_cast<int32_t>(wanted), &status);
    // A failed key counts as empty.
    const size_t got = U_FAILURE(status) ? 0 : static_cast<size_t>(made);
    std::memset(AOut, 0, ASize);
    if (got > AFrom)
        std::memcpy(AOut, key + AFrom, got - AFrom);
    // Example: AFrom 12, ASize 12 wants 24; a 20-byte key copies 8 bytes, zeros 4, returns false.
    return got >= wanted;
}
