#include "store/text/TextCodec.h"

#include "store/log/LogLines.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <mutex>

namespace patapata {

namespace {

// One converter per direction and thread, opened once: iconv_open is costly.
class Converter
{
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (ok())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get()
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return m_cd;
    }

private:
    iconv_t m_cd;
};

iconv_t toUtf8()
{
    thread_local Converter c("UTF-8", "CP932");
    return c.ok() ? c.get() : reinterpret_cast<iconv_t>(-1);
}

iconv_t fromUtf8()
{
    thread_local Converter c("CP932", "UTF-8");
    return c.ok() ? c.get() : reinterpret_cast<iconv_t>(-1);
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

enum class Seq
{
    Valid,
    Invalid,
    CutOff
};

// Checks the UTF-8 sequence starting at s[i]; len is its length when valid.
Seq utf8SequenceAt(std::string_view s, std::size_t i, std::size_t& len)
{
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = b(0);
    len = 1;
    if (c < 0x80)
        return Seq::Valid;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return Seq::Invalid;
    }
    std::size_t have = std::min(len, s.size() - i);
    for (std::size_t k = 1; k < have; ++k) {
        unsigned char x = b(k);
        if (k == 1 ? (x < lo || x > hi) : (x < 0x80 || x > 0xBF))
            return Seq::Invalid;
    }
    return have < len ? Seq::CutOff : Seq::Valid;
}

std::size_t utf8Length(std::string_view s, std::size_t i)
{
    std::size_t len;
    return utf8SequenceAt(s, i, len) == Seq::Valid ? len : 1;
}

// Whether bytes is valid UTF-8, allowing a sequence cut off at the very end
// when cutOff is set; validEnd is where the complete sequences end.
bool isUtf8(std::string_view bytes, bool cutOff, std::size_t& validEnd)
{
    std::size_t i = 0;
    const std::size_t size = bytes.size();
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    while (i < size) {
        // The common cases first, without the general check: ASCII eight
        // bytes at a time, and a three-byte character of E1..EC or EE..EF
        // (kana and most kanji), whose second byte has no special range.
        std::uint64_t word = 0;
        if (i + 8 <= size && (std::memcpy(&word, s + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        if (s[i] >= 0xE1 && s[i] <= 0xEF && s[i] != 0xED && i + 2 < size &&
            (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            i += 3;
            continue;
        }
        std::size_t len;
        Seq seq = utf8SequenceAt(bytes, i, len);
        if (seq == Seq::Invalid)
            return false;
        if (seq == Seq::CutOff) {
            // Only the head of a longer file may end inside a character: in a
            // whole line it means the bytes are CP932 after all.
            if (!cutOff)
                return false;
            break;
        }
        i += len;
    }
    validEnd = i;
    return true;
}

// iconv over input, appending to out. At a byte sequence it cannot convert it
// asks skipBad(offset): true steps over one byte and goes on, false stops there.
template <typename SkipBad>
bool convert(iconv_t cd, std::string_view input, std::string& out, SkipBad skipBad)
{
    char buffer[4096];
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (r != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        if (!skipBad(static_cast<std::size_t>(in - input.data())))
            return false;
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

// Plain iconv conversion to CP932; on failure failAt is the offset of the
// character iconv could not convert.
bool encodeRaw(std::string_view utf8, std::string& out, std::size_t& failAt)
{
    out.clear();
    iconv_t cd = fromUtf8();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        failAt = 0;
        return false;
    }
    return convert(cd, utf8, out, [&](std::size_t at) {
        failAt = at;
        return false;
    });
}

} // namespace

std::string Utf8Of(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

bool Utf8CodePoint(std::string_view character, char32_t& codePoint)
{
    std::size_t len = 0;
    if (character.empty() || utf8SequenceAt(character, 0, len) != Seq::Valid ||
        len != character.size())
        return false;
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = static_cast<unsigned char>(character[0]) & kLeadBits[len];
    for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(character[k]) & 0x3F);
    codePoint = cp;
    return true;
}

namespace {

// CP932 through a table of iconv's own answers: each single byte, and each
// pair after a lead byte, its row made the first time the lead byte is met:
// text uses few of the 60 lead bytes, and rows never made are never touched.
// Text holding anything the table does not know (a bad or cut-off sequence)
// goes to iconv whole, so the result is iconv's byte for byte.
class Cp932Table
{
public:
    struct Entry
    {
        std::uint8_t length = 0; // 0: not a character alone (a lead byte, or bad)
        char bytes[3] = {};
    };

    Cp932Table()
    {
        for (int b = 0; b < 256; ++b) {
            const char one = static_cast<char>(b);
            m_single[b] = ask(std::string_view(&one, 1), m_lead[b]);
        }
    }

    const Entry& single(unsigned char b) const { return m_single[b]; }
    bool lead(unsigned char b) const { return m_lead[b]; }
    const Entry& pair(unsigned char lead, unsigned char trail)
    {
        const Entry* row = m_rows[lead].load(std::memory_order_acquire);
        if (!row)
            row = fill(lead);
        return row[trail];
    }

private:
    // iconv's answer for one character's bytes; incomplete says the bytes
    // begin a longer character.
    static Entry ask(std::string_view bytes, bool& incomplete)
    {
        Entry entry;
        incomplete = false;
        iconv_t cd = toUtf8();
        if (cd == reinterpret_cast<iconv_t>(-1))
            return entry;
        char buffer[16];
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
        const auto made = static_cast<std::size_t>(out - buffer);
        if (r == static_cast<std::size_t>(-1)) {
            incomplete = errno == EINVAL;
            return entry;
        }
        if (inLeft == 0 && made > 0 && made <= sizeof entry.bytes) {
            entry.length = static_cast<std::uint8_t>(made);
            std::memcpy(entry.bytes, buffer, made);
        }
        return entry;
    }

    const Entry* fill(unsigned char lead)
    {
        std::lock_guard lock(m_fillMutex);
        if (const Entry* made = m_rows[lead].load(std::memory_order_relaxed))
            return made;
        m_owned[lead] = std::make_unique<Entry[]>(256);
        for (int t = 0; t < 256; ++t) {
            const char two[2] = {static_cast<char>(lead), static_cast<char>(t)};
            bool incomplete = false;
            m_owned[lead][t] = ask(std::string_view(two, 2), incomplete);
        }
        m_rows[lead].store(m_owned[lead].get(), std::memory_order_release);
        return m_owned[lead].get();
    }

    Entry m_single[256];
    bool m_lead[256] = {};
    std::mutex m_fillMutex;
    std::atomic<const Entry*> m_rows[256] = {};
    std::unique_ptr<Entry[]> m_owned[256];
};

Cp932Table& cp932Table()
{
    static Cp932Table* table = new Cp932Table; // lives to the end, used from any thread
    return *table;
}

} // namespace

std::string DecodeCp932(std::string_view bytes)
{
    Cp932Table& table = cp932Table();
    std::string out;
    out.resize(bytes.size() * 3 / 2 + 16);
    std::size_t at = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        // Room for one character more than CP932 can double in length.
        if (out.size() - at < 4)
            out.resize(out.size() * 2);
        const Cp932Table::Entry* entry = &table.single(s[i]);
        std::size_t used = 1;
        if (entry->length == 0) {
            if (!table.lead(s[i]) || i + 1 >= size)
                return DecodeCp932WithIconv(bytes);
            entry = &table.pair(s[i], s[i + 1]);
            if (entry->length == 0)
                return DecodeCp932WithIconv(bytes);
            used = 2;
        }
        std::memcpy(out.data() + at, entry->bytes, 3);
        at += entry->length;
        i += used;
    }
    out.resize(at);
    return out;
}

std::string DecodeCp932WithIconv(std::string_view bytes)
{
    iconv_t cd = toUtf8();
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 3 / 2 + 16);
    // An invalid or cut-off byte shows as U+FFFD; decoding goes on after it.
    convert(cd, bytes, out, [&](std::size_t) {
        out += kReplacement;
        return true;
    });
    return out;
}

std::string MapJisForms(std::string_view utf8)
{
    struct Form
    {
        std::string_view jis, cp932;
    };
    static constexpr Form forms[] = {
        {"\u301C", "\uFF5E"}, {"\u2212", "\uFF0D"}, {"\u2016", "\u2225"}, {"\u2014", "\u2015"},
        {"\u00A2", "\uFFE0"}, {"\u00A3", "\uFFE1"}, {"\u00AC", "\uFFE2"},
    };
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Every form starts with 0xC2 or 0xE2 or 0xE3; other bytes are copied in runs.
        const std::size_t next = utf8.find_first_of("\xC2\xE2\xE3", i);
        out.append(utf8.substr(i, next - i));
        if (next == std::string_view::npos)
            break;
        i = next;
        const Form* hit = nullptr;
        for (const Form& f : forms) {
            if (utf8.substr(i, f.jis.size()) == f.jis) {
                hit = &f;
                break;
            }
        }
        if (hit) {
            out += hit->cp932;
            i += hit->jis.size();
        } else {
            out += utf8[i++];
        }
    }
    return out;
}

Result<std::string> EncodeCp932(std::string_view text)
{
    const std::string mapped = MapJisForms(text);
    const std::string_view utf8 = mapped;
    auto refuse = [&](std::size_t at) {
        return Error::Of(ErrorCode::Encoding, {},
                         at < utf8.size() ? std::string(utf8.substr(at, utf8Length(utf8, at)))
                                          : std::string());
    };
    std::string out;
    std::size_t failAt = 0;
    if (!encodeRaw(utf8, out, failAt))
        return refuse(failAt);
    // iconv maps some characters one way only ("¥" to a backslash, "〜" to the
    // code of "～"); only what decodes back to itself may be written.
    if (DecodeCp932(out) == utf8)
        return out;
    std::string one;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t len = utf8Length(utf8, i);
        std::string_view ch = utf8.substr(i, len);
        if (!encodeRaw(ch, one, failAt) || DecodeCp932(one) != ch)
            return refuse(i);
        i += len;
    }
    return refuse(0);
}

std::string DecodeMemoText(std::string_view bytes, bool cutOff)
{
    bool utf8 = false;
    return DecodeMemoText(bytes, cutOff, utf8);
}

std::string DecodeMemoText(std::string_view bytes, bool cutOff, bool& utf8)
{
    std::string_view body = bytes;
    std::size_t validEnd = 0;
    utf8 = isUtf8(body, cutOff, validEnd);
    if (utf8) {
        body = body.substr(0, validEnd);
        if (body.substr(0, 3) == "\xEF\xBB\xBF")
            body.remove_prefix(3);
        return std::string(body);
    }
    return DecodeCp932(bytes);
}

std::vector<std::string> SplitMemoLines(std::string_view text)
{
    const LogLines split(std::string(text), LogLines::LineEnds::CrLfOrCrOrLf);
    return std::vector<std::string>(split.begin(), split.end());
}

std::vector<std::string> MemoHeadLines(std::string_view head, std::size_t maxBytes)
{
    return SplitMemoLines(DecodeMemoText(head, head.size() == maxBytes));
}

namespace {

bool continuesUtf8(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

} // namespace

std::size_t Utf8CharacterCount(std::string_view utf8)
{
    std::size_t n = 0;
    for (unsigned char c : utf8)
        n += continuesUtf8(c) ? 0 : 1;
    return n;
}

std::size_t Utf8CharactersEnd(std::string_view utf8, std::size_t count)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (continuesUtf8(static_cast<unsigned char>(utf8[i])))
            continue;
        if (characters == count)
            return i;
        ++characters;
    }
    return utf8.size();
}

} // namespace patapata
