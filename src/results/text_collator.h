#pragma once

#include <QLocale>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct UCollator;

// Orders UTF-8 texts as the user's locale does, without regard to case (the root order
// of Unicode for the C locale). It works on the fetched bytes as they are: a million
// texts are compared without turning one of them into a QString. One object per thread.
class TTextCollator
{
public:
    explicit TTextCollator(const QLocale &ALocale = QLocale());
    ~TTextCollator();
    TTextCollator(const TTextCollator &) = delete;
    TTextCollator &operator=(const TTextCollator &) = delete;

    // Negative, zero or positive.
    int Compare(std::string_view A, std::string_view B) const;

    // Bytes [AFrom, AFrom + ASize) of AText's sort key, zeros past its end: texts order
    // as these parts do, part by part. True when the key may go on past them; two texts
    // whose parts are equal and end within them are equal.
    bool KeyPart(std::string_view AText, size_t AFrom, uint8_t *AOut, size_t ASize) const;

private:
    UCollator *Collator = nullptr;
};
