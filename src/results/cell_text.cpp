#include "results/cell_text.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <QTimeZone>

QString FullText(const db::TValue &AValue)
{
    using db::TValue;
    switch (AValue.Kind()) {
    case TValue::vkEmpty:
    case TValue::vkNull:
        return {};
    case TValue::vkBoolean:
        return AValue.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    case TValue::vkInt64:
        return QString::number(AValue.AsInt64());
    case TValue::vkUInt64:
        return QString::number(AValue.AsUInt64());
    case TValue::vkSingle:
        return QLocale()
            .toString(double(AValue.AsSingle()), 'g', 15)
            .remove(QLocale().groupSeparator());
    case TValue::vkDouble:
        return QLocale().toString(AValue.AsDouble(), 'g', 15).remove(QLocale().groupSeparator());
    case TValue::vkCurrency:
        return QLocale().toString(AValue.AsInt64() / 10000.0, 'f', 4);
    case TValue::vkDate:
        return QDate(1970, 1, 1).addDays(AValue.AsInt64()).toString(Qt::ISODate);
    case TValue::vkTime:
        return QTime(0, 0).addMSecs(AValue.AsInt64() / 1000).toString(Qt::ISODate);
    case TValue::vkDateTime:
        return QDateTime::fromMSecsSinceEpoch(AValue.AsInt64() / 1000, QTimeZone::utc())
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case TValue::vkDecimal:
    case TValue::vkText:
        return AValue.TextString();
    case TValue::vkBinary:
        return QStringLiteral("0x") +
               QString::fromLatin1(
                   QByteArray(AValue.Bytes().data(), AValue.Bytes().size()).toHex());
    }
    return {};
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
    QString text = FullText(AValue);
    if (text.size() > MaxCellText) {
        text.truncate(MaxCellText);
        text += QStringLiteral(" <...>");
    }
    return text;
}
