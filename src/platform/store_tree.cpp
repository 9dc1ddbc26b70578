/*
 * Reads the .reg text form into a tree of TStoreNode keys and typed values, and writes a tree back
 * in that form. Parse decodes the bytes, walks them line by line with TLines, opens keys from
 * section lines under Root and adds the values ParseValue yields, noting faults in TFaults and
 * stopping at MaxEntries keys and values. Serialize walks the tree depth first with its own stack
 * and writes each value in the form that reads back to the same bytes. Nodes find names without
 * regard to case, by a linear scan for short lists and otherwise by an index of case-folded hashes
 * built on first use and cleared on removal. TStoreTree's mutators set Changed only when the
 * content really changed.
 */
#include "store_tree.h"

#include "store.h"

#include <QList>
#include <QStringDecoder>
#include <QStringTokenizer>
#include <QVarLengthArray>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <iterator>

namespace platform
{

namespace
{

// Find, Create and Remove all start at this key under Root; Parse keeps a section's full written
// path, so "[HKEY_CURRENT_USER\A]" lands under it.
const QString Hive = QStringLiteral("HKEY_CURRENT_USER");
// The first line that is neither blank nor a comment must be this or "REGEDIT4"; Serialize writes
// it followed by one blank line.
const QByteArray Header = "Windows Registry Editor Version 5.00";

// Empty parts are skipped, so "\a\\b\" yields just "a" and "b": leading, doubled and trailing
// separators mean nothing.
auto PathParts(QStringView APath)
{
    return qTokenize(APath, u'\\', Qt::SkipEmptyParts);
}

bool IsLineBreak(QChar AChar)
{
    return AChar == u'\n' || AChar == u'\r';
}

// The lines of a text: "\r\n", "\n" and a lone "\r" each end one, so that a file
// saved with any of them reads the same.
class TLines
{
public:
    explicit TLines(QStringView AText) : Text(AText) {}

    // Returns the line without its break. Example: "a\r\nb" gives "a", then "b", then false; a
    // text ending in a break yields no extra empty line.
    bool Next(QStringView &ALine)
    {
        if (Pos >= Text.size())
            return false;
        const QChar *begin = Text.data() + Pos;
        const QChar *end = std::find_if(begin, Text.data() + Text.size(), IsLineBreak);
        ALine = QStringView(begin, end);
        Pos = end - Text.data();
        // Consumes one break character, plus a "\n" right after a "\r", so "\r\n" ends one line
        // while "\n\r" ends two.
        if (Pos < Text.size() && Text[Pos++] == u'\r' && Pos < Text.size() && Text[Pos] == u'\n')
            ++Pos;
        ++Number;
        return true;
    }
    // The number of the line last returned, from 1.
    qsizetype Number = 0;

private:
    QStringView Text;
    qsizetype Pos = 0;
};

// Counts the faults of a file and keeps the first one's description.
class TFaults
{
public:
    void Add(qsizetype ALine, const QString &AWhat)
    {
        // Prefixes the number of the line where the fault was found.
        Add(QStringLiteral("строка %1: %2").arg(ALine).arg(AWhat));
    }
    void Add(const QString &AWhat)
    {
        if (Count++ == 0)
            First = AWhat;
    }
    QString Text() const
    {
        // Empty when nothing was added, which is what leaves the problem text empty for a
        // well-formed file; three faults give the first one plus a count of 2.
        return Count <= 1 ? First
                          : QStringLiteral("%1 (и ещё ошибок: %2)").arg(First).arg(Count - 1);
    }

private:
    QString First;
    int Count = 0;
};

// A quoted text starting at APos (at the opening mark); APos ends after the closing
// mark. AText is the text without its escapes: a view of ALine when it had none
// (a long value is then not copied), else of ABuffer. False when it is not closed
// or holds an unknown escape.
bool ParseQuoted(QStringView ALine, qsizetype &APos, QString &ABuffer, QStringView &AText)
{
    // Text is copied into ABuffer in runs only once an escape is met. Example: `"a\"b"` from 0
    // copies "a", then from the escaped mark to the close `"b`, so AText is a"b and APos becomes
    // 6.
    ABuffer.clear();
    bool escaped = false;
    qsizetype run = APos + 1; // start of the text not yet copied to ABuffer
    for (qsizetype i = APos + 1; i < ALine.size(); ++i) {
        const QChar c = ALine[i];
        if (c == u'"') {
            if (escaped) {
                ABuffer += ALine.sliced(run, i - run);
                AText = ABuffer;
            } else {
                AText = ALine.sliced(run, i - run);
            }
            APos = i + 1;
            return true;
        }
        if (c == u'\\') {
            if (i + 1 >= ALine.size() || (ALine[i + 1] != u'\\' && ALine[i + 1] != u'"'))
                return false;
            ABuffer += ALine.sliced(run, i - run);
            escaped = true;
            // Skipping the escaped mark keeps an escaped quote from closing the text and an
            // escaped backslash from starting another escape.
            run = ++i; // the escaped mark itself starts the next run
        }
    }
    return false;
}

int HexDigit(QChar AChar)
{
    const char16_t c = AChar.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads comma-separated bytes of one or two hex digits with blanks around them; " 0a, f ,ff" gives
// 0a 0f ff, and empty or blank text gives no bytes.
bool ParseHexBytes(QStringView AText, QByteArray &AData)
{
    AData.clear();
    const QStringView body = AText.trimmed();
    if (body.isEmpty())
        return true;
    // Each byte usually takes "xx," in the text.
    AData.reserve(body.size() / 3 + 1);
    auto skipBlanks = [&](qsizetype &AAt) {
        while (AAt < body.size() && body[AAt].isSpace())
            ++AAt;
    };
    qsizetype i = 0;
    for (;;) {
        skipBlanks(i);
        uint byte = 0;
        int digits = 0;
        for (; i < body.size(); ++i, ++digits) {
            const int value = HexDigit(body[i]);
            if (value < 0)
                break;
            byte = byte * 16 + uint(value);
        }
        // More than two digits would not fit a byte; no digits means a stray or trailing comma, as
        // in "0a,".
        if (digits == 0 || digits > 2)
            return false;
        AData += char(byte);
        skipBlanks(i);
        if (i == body.size())
            return true;
        if (body[i++] != u',')
            return false;
    }
}

bool StartsWithHex(QStringView AData)
{
    return AData.startsWith(u"hex:") || AData.startsWith(u"hex(");
}

// The data of a hex value: its first line's part, then the lines that continue it
// after a final "\", taken from ALines.
QStringView JoinContinued(QStringView AFirst, TLines &ALines, QString &ABuffer)
{
    // Every line up to the first one not ending in "\" is taken as data, trimmed and without its
    // "\". Example: "hex:01,\", "  02,\", "03" give "hex:01,02,03"; the lines are consumed from
    // ALines, so Parse does not see them again.
    if (!AFirst.endsWith(u'\\'))
        return AFirst;
    ABuffer = AFirst.chopped(1).toString();
    QStringView next;
    while (ALines.Next(next)) {
        next = next.trimmed();
        if (!next.endsWith(u'\\')) {
            ABuffer += next;
            break;
        }
        ABuffer += next.chopped(1);
    }
    return ABuffer;
}

// Value names repeat in every key (each connection's "Name", "Login", ...): the
// names read last are shared rather than allocated anew for every value.
class TNames
{
public:
    // Exact comparison, so "Name" and "name" are kept as two entries. Once 32 are held, a new name
    // replaces them in turn; the returned QString shares the held one's data.
    QString Get(QStringView AName)
    {
        for (const QString &name : Recent)
            if (name == AName)
                return name;
        QString name = AName.toString();
        if (Recent.size() < Capacity)
            Recent.push_back(name);
        else
            Recent[Next++ % Capacity] = name;
        return name;
    }

private:
    static constexpr size_t Capacity = 32;
    std::vector<QString> Recent;
    size_t Next = 0;
};

// One value line (with the lines continuing it) into AName, AType and AData; false
// when it is malformed.
bool ParseValue(QStringView ALine, TLines &ALines, TNames &ANames, QString &AName, uint32_t &AType,
                QByteArray &AData)
{
    qsizetype pos = 0;
    QString buffer;
    QStringView text;
    // "@" stands for the default value, whose name is empty.
    if (ALine.startsWith(u'@')) {
        pos = 1;
        AName.clear();
    } else if (ParseQuoted(ALine, pos, buffer, text)) {
        AName = ANames.Get(text);
    } else {
        return false;
    }
    // The "=" must follow the name directly; blanks between them make the line malformed.
    if (pos >= ALine.size() || ALine[pos] != u'=')
        return false;
    QStringView data = ALine.sliced(pos + 1).trimmed();
    if (data.startsWith(u'"')) {
        qsizetype end = 0;
        // The closing quote must end the line; anything after it is malformed.
        if (!ParseQuoted(data, end, buffer, text) || end != data.size())
            return false;
        AType = sdString;
        // Kept as UTF-16LE with a terminator (StringData), as the readers and GetDataSize expect.
        AData = StringData(text);
        return true;
    }
    if (data.startsWith(u"dword:")) {
        const QStringView digits = data.sliced(6);
        bool ok = false;
        const quint32 v = digits.toUInt(&ok, 16);
        // One to eight hex digits with no sign, so any 32-bit value from dword:0 to
        // dword:ffffffff.
        if (!ok || digits.isEmpty() || digits.size() > 8 || digits.startsWith(u'+'))
            return false;
        AType = sdInteger;
        // AppendValue copies these four bytes back into a quint32 the same way.
        AData = QByteArray(reinterpret_cast<const char *>(&v), 4);
        return true;
    }
    if (!StartsWithHex(data))
        return false;
    data = JoinContinued(data, ALines, buffer);
    AType = sdBinary;
    // Where the bytes start after "hex:".
    qsizetype colon = 4;
    if (data.startsWith(u"hex(")) {
        const qsizetype close = data.indexOf(u"):");
        bool ok = false;
        // The type between "hex(" and "):" is hex: "hex(7):" gives close 5, type 7 and bytes from
        // 7. "hex():" and a missing "):" leave ok false. Any number is kept as given.
        AType = close > 4 ? data.sliced(4, close - 4).toUInt(&ok, 16) : 0;
        if (!ok)
            return false;
        colon = close + 2;
    }
    return ParseHexBytes(data.sliced(colon), AData);
}

QString DecodeFile(const QByteArray &AFile, TFaults &AFaults)
{
    // A UTF-16LE byte-order mark selects that encoding; otherwise UTF-8 is read, skipping its own
    // mark when present.
    const bool utf16 = AFile.startsWith("\xFF\xFE");
    QStringDecoder decoder(utf16 ? QStringDecoder::Utf16LE : QStringDecoder::Utf8);
    const qsizetype mark = utf16 ? 2 : AFile.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QString text = decoder(QByteArrayView(AFile).sliced(mark));
    // The decoder goes on past bad bytes, so the rest of the file is still read and only a fault
    // is noted.
    if (decoder.hasError())
        AFaults.Add(utf16 ? QStringLiteral("файл не является текстом UTF-16")
                          : QStringLiteral("файл не является текстом UTF-8"));
    return text;
}

void AppendQuoted(QByteArray &AOut, QStringView AText)
{
    QString escaped = AText.toString();
    escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
    AOut += '"';
    AOut += escaped.toUtf8();
    AOut += '"';
}

// Lowercase, comma-separated, on one line with no continuations; empty data writes nothing, which
// ParseHexBytes reads back as no bytes.
void AppendHex(QByteArray &AOut, const QByteArray &AData)
{
    static const char digits[] = "0123456789abcdef";
    AOut.reserve(AOut.size() + AData.size() * 3);
    for (qsizetype i = 0; i < AData.size(); ++i) {
        if (i)
            AOut += ',';
        AOut += digits[uchar(AData[i]) >> 4];
        AOut += digits[uchar(AData[i]) & 15];
    }
}

void AppendValue(QByteArray &AOut, const TStoreValue &AValue)
{
    // An empty name becomes "@", which ParseValue reads back as the empty name.
    if (AValue.Name.isEmpty())
        AOut += '@';
    else
        AppendQuoted(AOut, AValue.Name);
    AOut += '=';
    const qsizetype size = AValue.Data.size();
    const QString text = AValue.Type == sdString ? StringText(AValue.Data) : QString();
    // The quoted form only for what it gives back exactly: one terminated,
    // printable, well-formed text; anything else keeps its bytes as hex(1).
    if (AValue.Type == sdString && text.size() * 2 + 2 == size &&
        AValue.Data.endsWith(QByteArray(2, '\0')) && !HasControl(text) && text.isValidUtf16()) {
        AppendQuoted(AOut, text);
    } else if (AValue.Type == sdInteger && size == 4) {
        quint32 v = 0;
        memcpy(&v, AValue.Data.constData(), 4);
        // Eight lowercase digits, 255 becoming "dword:000000ff"; an integer of another size goes
        // to hex(4).
        AOut += "dword:" + QByteArray::number(v, 16).rightJustified(8, '0');
    } else {
        // Any type other than binary keeps its number in hex, so sdInt64 becomes "hex(b):".
        AOut += AValue.Type == sdBinary ? QByteArray("hex:")
                                        : "hex(" + QByteArray::number(AValue.Type, 16) + "):";
        AppendHex(AOut, AValue.Data);
    }
    AOut += '\n';
}

} // namespace

// Example: "ab" gives six bytes, 61 00 62 00 00 00.
QByteArray StringData(QStringView AText)
{
    QByteArray data(qsizetype((AText.size() + 1) * 2), '\0');
    // An empty view may have no data at all, and the copy must not see a null source.
    if (!AText.isEmpty())
        qToLittleEndian<char16_t>(AText.utf16(), AText.size(), data.data());
    return data;
}

QString StringText(const QByteArray &AData)
{
    // Stops at the first null unit; an odd last byte is ignored, and data with no terminator gives
    // all its units.
    qsizetype units = AData.size() / 2;
    for (qsizetype i = 0; i < units; ++i)
        if (AData[i * 2] == 0 && AData[i * 2 + 1] == 0) {
            units = i;
            break;
        }
    QString text(units, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(AData.constData(), units, text.data());
    return text;
}

// C0 control characters and DEL, which cannot be kept inside one line of the file.
bool HasControl(QStringView AText)
{
    for (QChar c : AText)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

TStoreNode::~TStoreNode()
{
    // A key path thousands of levels deep is freed here level by level, not by as
    // many nested destructor calls.
    std::vector<std::unique_ptr<TStoreNode>> pending = std::move(KeyList);
    while (!pending.empty()) {
        std::unique_ptr<TStoreNode> node = std::move(pending.back());
        pending.pop_back();
        std::move(node->KeyList.begin(), node->KeyList.end(), std::back_inserter(pending));
        node->KeyList.clear();
    }
}

namespace
{

// The seeded hash of the case-folded text; short names are folded on the stack.
size_t FoldedHash(QStringView AText)
{
    // A surrogate pair is folded as one code point, so characters beyond the BMP fold too; the
    // global seed keeps hashes the same for the whole process.
    QVarLengthArray<char16_t, 64> folded;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        char32_t c = AText[i].unicode();
        if (AText[i].isHighSurrogate() && i + 1 < AText.size() && AText[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(AText[i], AText[i + 1]);
            ++i;
        }
        c = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(c)) {
            folded.append(QChar::highSurrogate(c));
            folded.append(QChar::lowSurrogate(c));
        } else {
            folded.append(char16_t(c));
        }
    }
    return qHash(QStringView(folded.constData(), folded.size()), QHashSeed::globalSeed());
}

} // namespace

void TStoreNode::TIndex::Add(size_t AHash, qsizetype AAt)
{
    // The first position under a hash goes into ByHash; a later one with the same hash (another
    // name or a repeated one) goes to Others, which Find scans.
    if (!ByHash.contains(AHash))
        ByHash.insert(AHash, AAt);
    else
        Others.push_back(AAt);
}

void TStoreNode::TIndex::Clear()
{
    ByHash.clear();
    Others.clear();
}

template <class TList, class TNameOf>
qsizetype TStoreNode::Find(const TList &AList, TIndex &AIndex, QStringView AName, TNameOf ANameOf)
{
    auto same = [&](qsizetype AAt) {
        return QStringView(ANameOf(AList[size_t(AAt)])).compare(AName, Qt::CaseInsensitive) == 0;
    };
    // Below IndexFrom entries a scan is cheaper than building the index.
    if (AList.size() < IndexFrom) {
        for (qsizetype i = 0; i < qsizetype(AList.size()); ++i)
            if (same(i))
                return i;
        return -1;
    }
    // The index is built from the whole list at the first lookup that needs it.
    if (!AIndex.Built()) {
        AIndex.ByHash.reserve(qsizetype(AList.size()));
        for (size_t i = 0; i < AList.size(); ++i)
            AIndex.Add(FoldedHash(ANameOf(AList[i])), qsizetype(i));
    }
    const auto found = AIndex.ByHash.constFind(FoldedHash(AName));
    // Different names may share a hash, so the position found is confirmed by a real comparison.
    if (found != AIndex.ByHash.cend() && same(*found))
        return *found;
    for (qsizetype at : AIndex.Others)
        if (same(at))
            return at;
    return -1;
}

// Keeps a built index up to date with the entry just appended to AList.
template <class TList, class TNameOf>
void TStoreNode::Added(const TList &AList, TIndex &AIndex, TNameOf ANameOf)
{
    // An index not yet built is left alone; the next Find builds it from the whole list.
    if (AIndex.Built())
        AIndex.Add(FoldedHash(ANameOf(AList.back())), qsizetype(AList.size() - 1));
}

template <class TList, class TNameOf>
bool TStoreNode::Remove(TList &AList, TIndex &AIndex, QStringView AName, TNameOf ANameOf)
{
    // Only the first match is removed.
    const qsizetype at = Find(AList, AIndex, AName, ANameOf);
    if (at < 0)
        return false;
    AList.erase(AList.begin() + at);
    AIndex.Clear(); // every later position moved
    return true;
}

namespace
{

const QString &KeyName(const std::unique_ptr<TStoreNode> &AKey)
{
    return AKey->Name;
}

const QString &ValueName(const TStoreValue &AValue)
{
    return AValue.Name;
}

} // namespace

TStoreNode *TStoreNode::Key(QStringView AName) const
{
    const qsizetype at = Find(KeyList, KeyIndex, AName, KeyName);
    return at < 0 ? nullptr : KeyList[size_t(at)].get();
}

// An existing key matching without regard to case is returned and keeps its first-written case;
// *ACreated is then left untouched, so callers set it false beforehand.
TStoreNode *TStoreNode::AddKey(QStringView AName, bool *ACreated)
{
    if (TStoreNode *key = Key(AName))
        return key;
    KeyList.push_back(std::make_unique<TStoreNode>(AName.toString()));
    Added(KeyList, KeyIndex, KeyName);
    if (ACreated)
        *ACreated = true;
    return KeyList.back().get();
}

bool TStoreNode::RemoveKey(QStringView AName)
{
    return Remove(KeyList, KeyIndex, AName, KeyName);
}

const TStoreValue *TStoreNode::Value(QStringView AName) const
{
    const qsizetype at = Find(ValueList, ValueIndex, AName, ValueName);
    return at < 0 ? nullptr : &ValueList[size_t(at)];
}

// False when the type and bytes are already held, so a write of the same value does not set
// Changed. An existing value keeps its name's case and its position.
bool TStoreNode::SetValue(const QString &AName, uint32_t AType, QByteArray &&AData)
{
    const qsizetype at = Find(ValueList, ValueIndex, AName, ValueName);
    if (at >= 0) {
        TStoreValue &value = ValueList[size_t(at)];
        if (value.Type == AType && value.Data == AData)
            return false;
        value.Type = AType;
        value.Data = std::move(AData);
        return true;
    }
    ValueList.push_back({AName, AType, std::move(AData)});
    Added(ValueList, ValueIndex, ValueName);
    return true;
}

bool TStoreNode::RemoveValue(QStringView AName)
{
    return Remove(ValueList, ValueIndex, AName, ValueName);
}

// Null when the hive or any part is missing; an empty path gives the hive itself.
TStoreNode *TStoreTree::Find(QStringView APath) const
{
    TStoreNode *node = Root.Key(Hive);
    for (QStringView part : PathParts(APath)) {
        if (!node)
            break;
        node = node->Key(part);
    }
    return node;
}

TStoreNode *TStoreTree::Create(QStringView APath)
{
    TStoreNode *node = Root.AddKey(Hive);
    for (QStringView part : PathParts(APath)) {
        // A key name with a control character could not be written into a section line.
        if (HasControl(part))
            throw TStoreError(QStringLiteral("The key name \"%1\" holds a control character.")
                                  .arg(part.toString()));
        bool created = false;
        node = node->AddKey(part, &created);
        Changed = Changed || created;
    }
    return node;
}

void TStoreTree::SetValue(TStoreNode &AKey, const QString &AName, uint32_t AType,
                          const QByteArray &AData)
{
    // The node takes its data by move, so a copy is made here.
    if (AKey.SetValue(AName, AType, QByteArray(AData)))
        Changed = true;
}

bool TStoreTree::RemoveValue(TStoreNode &AKey, QStringView AName)
{
    const bool removed = AKey.RemoveValue(AName);
    Changed = Changed || removed;
    return removed;
}

// An empty path, or one of separators only, removes nothing, so the hive itself is never removed
// here; the parent is reached from the hive through every part but the last.
bool TStoreTree::Remove(QStringView APath)
{
    QList<QStringView> parts;
    for (QStringView part : PathParts(APath))
        parts << part;
    if (parts.isEmpty())
        return false;
    TStoreNode *parent = Root.Key(Hive);
    for (qsizetype i = 0; parent && i + 1 < parts.size(); ++i)
        parent = parent->Key(parts[i]);
    const bool removed = parent && parent->RemoveKey(parts.last());
    Changed = Changed || removed;
    return removed;
}

QByteArray TStoreTree::Serialize(qsizetype &AEntries) const
{
    // Counts each key, the hive included, and each value: the same count that Parse bounds by
    // MaxEntries.
    AEntries = 0;
    QByteArray out = Header + "\n\n";
    // Depth first with a stack of our own, since the depth is the file's to choose;
    // one path buffer grows and shrinks with it.
    struct TStep {
        const TStoreNode *Key;
        qsizetype PathSize;
    };
    std::vector<TStep> pending;
    auto pushSubkeys = [&](const TStoreNode &AKey, qsizetype APathSize) {
        // Pushed in reverse, so the first subkey is popped first and the output keeps the stored
        // order.
        for (auto k = AKey.Keys().rbegin(); k != AKey.Keys().rend(); ++k)
            pending.push_back({k->get(), APathSize});
    };
    pushSubkeys(Root, 0);
    QByteArray path;
    while (!pending.empty()) {
        const TStep step = pending.back();
        pending.pop_back();
        // A key directly under Root starts the path with no separator, and it gets a section only
        // when it holds values.
        const bool hive = step.PathSize == 0;
        // Cuts the buffer back to the parent's path before this key's name is added.
        path.truncate(step.PathSize);
        if (!hive)
            path += '\\';
        path += step.Key->Name.toUtf8();
        // A key needs a section for its values, or to exist at all when it has no
        // subkeys; any other key is implied by its subkeys' sections. So the output
        // never repeats a long path more often than the file read did.
        const TStoreNode &key = *step.Key;
        AEntries += 1 + qsizetype(key.Values().size());
        if (!key.Values().empty() || (!hive && key.Keys().empty())) {
            out += '[' + path + "]\n";
            for (const TStoreValue &v : key.Values())
                AppendValue(out, v);
            out += '\n';
        }
        pushSubkeys(key, path.size());
    }
    return out;
}

std::unique_ptr<TStoreTree> TStoreTree::Parse(QByteArray &&AFile, QString &AProblem)
{
    auto tree = std::make_unique<TStoreTree>();
    AProblem.clear();
    if (AFile.isEmpty())
        return tree;
    TFaults faults;
    const QString text = DecodeFile(AFile, faults);
    // The decoded text holds everything now, so the bytes are freed at once.
    AFile = QByteArray();

    TLines lines(text);
    TStoreNode *key = nullptr;
    bool header = false;
    QStringView line;
    qsizetype entries = 0;
    TNames names;
    QString name;
    QByteArray data;
    while (lines.Next(line)) {
        // The number of the line where the entry starts, since ParseValue may consume continuation
        // lines.
        const qsizetype first = lines.Number;
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';'))
            continue;
        if (!header) {
            header = true;
            if (trimmed == QLatin1String(Header) || trimmed == QLatin1String("REGEDIT4"))
                continue;
            // The line is still read as content after the missing header is noted.
            faults.Add(first, QStringLiteral("нет заголовка «%1»").arg(QLatin1String(Header)));
        }
        // Reading ends at the first key or value that would pass the bound.
        bool full = false;
        if (trimmed.startsWith(u'[')) {
            // Values after a bad section are reported as outside a section, not added to the
            // previous key.
            key = nullptr;
            // A line without its closing "]" gives an empty view, which the test below refuses.
            const QStringView path = trimmed.size() >= 2 && trimmed.endsWith(u']')
                                         ? trimmed.sliced(1, trimmed.size() - 2)
                                         : QStringView();
            // A leading "-" is the .reg form of deleting a key and is refused, as is a path of
            // separators only.
            if (path.startsWith(u'-') ||
                std::all_of(path.begin(), path.end(), [](QChar c) { return c == u'\\'; })) {
                faults.Add(first, QStringLiteral("неверная строка раздела"));
                continue;
            }
            key = &tree->Root;
            for (QStringView part : PathParts(path)) {
                // Existing keys are still walked at the bound; only a new one stops reading, and
                // entries grows only by keys created, so a repeated section costs nothing.
                if (entries >= MaxEntries && !key->Key(part)) {
                    full = true;
                    break;
                }
                bool created = false;
                key = key->AddKey(part, &created);
                entries += created;
            }
        } else {
            uint32_t type = sdNone;
            // Parsed before the key check so that continuation lines are consumed even for a value
            // outside a section.
            const bool parsed = ParseValue(trimmed, lines, names, name, type, data);
            if (!key) {
                faults.Add(first, QStringLiteral("значение вне раздела"));
            } else if (!parsed) {
                faults.Add(first, QStringLiteral("неверное значение"));
            } else if (entries >= MaxEntries && !key->Value(name)) {
                full = true;
            } else {
                const size_t before = key->Values().size();
                key->SetValue(name, type, std::move(data));
                // Grows by 1 for a new value and by 0 for a replaced one.
                entries += qsizetype(key->Values().size() - before);
            }
        }
        if (full) {
            faults.Add(first,
                       QStringLiteral("больше %1 разделов и значений; дальше файл не читается")
                           .arg(MaxEntries));
            // The tree keeps what came before this line; the rest of the file is not read.
            break;
        }
    }
    // Serialize always ends with a line break, so a file ending without one was cut short.
    if (!text.isEmpty() && !IsLineBreak(text.back()))
        faults.Add(lines.Number, QStringLiteral("файл обрывается посреди строки"));
    // Empty when no fault was noted.
    AProblem = faults.Text();
    return tree;
}

} // namespace platform
