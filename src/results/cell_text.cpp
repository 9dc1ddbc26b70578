#include "results/cell_text.h"

#include "results/utils.h"

QString FullText(const db::TValue &AValue)
{
    return ValueToText(AValue);
}

QString SearchText(const db::TValue &AValue)
{
    return AValue.IsNull() ? QStringLiteral("null") : FullText(AValue);
}

QString DisplayText(const db::TValue &AValue)
{
    if (AValue.IsNull())
        return QStringLiteral("null");
    // Only the shown part of a long text is decoded.
    if (AValue.Kind() == db::TValue::vkText && AValue.Bytes().size() > MaxCellText) {
        const std::string_view bytes = AValue.Bytes();
        // 4 bytes per character at most: enough bytes for more than MaxCellText characters.
        QString head =
            QString::fromUtf8(bytes.data(), std::min<size_t>(bytes.size(), MaxCellText * 4 + 4));
        if (head.size() > MaxCellText) {
            head.truncate(MaxCellText);
            head += QStringLiteral(" <...>");
        }
        return head;
    }
    // Nor the whole of a long binary value: "0x" and two digits a byte, of which the
    // cell shows the first bytes.
    constexpr size_t shownBytes = (MaxCellText - 2) / 2 + 1;
    if (AValue.Kind() == db::TValue::vkBinary && AValue.Bytes().size() > shownBytes) {
        QString head = FullText(db::TValue::Binary(AValue.Bytes().data(), shownBytes));
        head.truncate(MaxCellText);
        return head + QStringLiteral(" <...>");
    }
    QString text = FullText(AValue);
    if (text.size() > MaxCellText) {
        text.truncate(MaxCellText);
        text += QStringLiteral(" <...>");
    }
    return text;
}
