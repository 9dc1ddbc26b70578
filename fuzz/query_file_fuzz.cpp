// Query files of any bytes: reading then writing keeps the text the reader gave, and
// a file once written by us is written back byte for byte.
#include "editor/query_file.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    QString text, error;
    if (!DecodeQueryText(bytes, text, &error)) {
        Require(!error.isEmpty(), QStringLiteral("a refused file without a reason"));
        return 0;
    }
    const QByteArray written = EncodeQueryText(text);
    QString again;
    Require(DecodeQueryText(written, again, &error),
            QStringLiteral("what was written cannot be read: ") + error);
    Require(again == text, QStringLiteral("the text changed on its way through a file"));
    Require(EncodeQueryText(again) == written,
            QStringLiteral("a file written by us changes when written again"));
    return 0;
}
