#include "password.h"

#include "password_key.h"

#include <cstring>

namespace platform
{

namespace
{

constexpr char Magic[4] = {'K', 'P', 'W', '1'};
constexpr size_t NonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t TagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr size_t Header = sizeof Magic + NonceSize;

// The protected text is UTF-8 of every code point, a lone surrogate included (as the
// three bytes UTF-8 would give its number), so that any QString comes back exactly:
// a leading U+FEFF, a noncharacter, an unpaired half, a zero. Well-formed text is
// plain UTF-8, as in blobs made before.
QByteArray EncodeText(QStringView AText)
{
    QByteArray out;
    out.reserve(AText.size() * 3);
    for (qsizetype i = 0; i < AText.size(); ++i) {
        char32_t c = AText[i].unicode();
        if (AText[i].isHighSurrogate() && i + 1 < AText.size() && AText[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(AText[i], AText[i + 1]);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The reverse of EncodeText; a byte that starts no code point reads as U+FFFD.
QString DecodeText(QByteArrayView ABytes)
{
    static constexpr char32_t Least[] = {0, 0x80, 0x800, 0x10000}; // by continuation bytes
    QString text;
    text.reserve(ABytes.size());
    for (qsizetype i = 0; i < ABytes.size();) {
        const uchar lead = uchar(ABytes[i]);
        const int extra = lead < 0x80             ? 0
                          : (lead & 0xE0) == 0xC0 ? 1
                          : (lead & 0xF0) == 0xE0 ? 2
                          : (lead & 0xF8) == 0xF0 ? 3
                                                  : -1;
        bool ok = extra >= 0 && i + extra < ABytes.size();
        char32_t c = ok ? lead & (0x7F >> extra) : 0;
        for (int k = 1; ok && k <= extra; ++k) {
            const uchar next = uchar(ABytes[i + k]);
            ok = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        if (!ok || c < Least[extra] || c > 0x10FFFF) {
            text += QChar(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        i += extra + 1;
        if (QChar::requiresSurrogates(c)) {
            text += QChar(QChar::highSurrogate(c));
            text += QChar(QChar::lowSurrogate(c));
        } else {
            text += QChar(char16_t(c));
        }
    }
    return text;
}

void Wipe(QByteArray &ABytes)
{
    sodium_memzero(ABytes.data(), size_t(ABytes.size()));
}

} // namespace

TPasswordBytes ProtectPassword(const QString &APassword)
{
    if (APassword.isEmpty())
        return {};
    std::vector<TPasswordKey> keys = PasswordKeys();
    if (keys.empty())
        return {};
    // The text with a zero after it, as blobs have always held.
    QByteArray plain = EncodeText(APassword);
    plain.append('\0');
    TPasswordBytes blob(qsizetype(Header + plain.size() + TagSize), '\0');
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    memcpy(out, Magic, sizeof Magic);
    randombytes_buf(out + sizeof Magic, NonceSize);
    unsigned long long cipherSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + Header, &cipherSize, reinterpret_cast<const unsigned char *>(plain.constData()),
        plain.size(), reinterpret_cast<const unsigned char *>(Magic), sizeof Magic, nullptr,
        out + sizeof Magic, keys.front().Bytes);
    Wipe(plain);
    sodium_memzero(keys.data(), keys.size() * sizeof(TPasswordKey));
    return blob;
}

std::optional<QString> TryUnprotectPassword(const TPasswordBytes &ABlob)
{
    if (ABlob.isEmpty())
        return QString();
    if (size_t(ABlob.size()) < Header + TagSize || memcmp(ABlob.constData(), Magic, sizeof Magic))
        return std::nullopt;
    std::vector<TPasswordKey> keys = PasswordKeys();
    const auto *in = reinterpret_cast<const unsigned char *>(ABlob.constData());
    const size_t cipherSize = size_t(ABlob.size()) - Header;
    QByteArray plain(qsizetype(cipherSize - TagSize), '\0');
    std::optional<QString> password;
    for (const TPasswordKey &key : keys) {
        unsigned long long plainSize = 0;
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(
                reinterpret_cast<unsigned char *>(plain.data()), &plainSize, nullptr, in + Header,
                cipherSize, reinterpret_cast<const unsigned char *>(Magic), sizeof Magic,
                in + sizeof Magic, key.Bytes) != 0)
            continue;
        // The text is all but its final zero, so that a zero inside it is kept too.
        const bool terminated = plainSize > 0 && plain[qsizetype(plainSize - 1)] == '\0';
        password = DecodeText(QByteArrayView(plain).first(qsizetype(plainSize) - terminated));
        break;
    }
    Wipe(plain);
    sodium_memzero(keys.data(), keys.size() * sizeof(TPasswordKey));
    return password;
}

QString UnprotectPassword(const TPasswordBytes &ABlob)
{
    return TryUnprotectPassword(ABlob).value_or(QString());
}

} // namespace platform
