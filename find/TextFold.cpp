#include "find/TextFold.h"

#include "store/text/TextCodec.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>

namespace patapata {

namespace {

bool isAscii(unsigned char c)
{
    return c < 0x80;
}

// Katakana for hiragana, including the iteration marks.
void hiraganaToKatakana(std::u16string_view in, std::u16string& out)
{
    out.assign(in);
    for (char16_t& c : out) {
        if ((c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E)
            c = static_cast<char16_t>(c + 0x60);
    }
}

// Folds one stretch of text through ICU, appending to out.
void foldWithIcu(std::string_view utf8, std::string& out)
{
    thread_local std::u16string source;
    thread_local std::u16string normal;
    thread_local std::u16string kana;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    source.resize(utf8.size() + 1);
    u_strFromUTF8WithSub(source.data(), static_cast<int32_t>(source.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        out.append(utf8);
        return;
    }
    source.resize(static_cast<std::size_t>(length));

    const UNormalizer2* n = FoldNormalizer();
    std::u16string_view normalised = source;
    if (n) {
        // NFKC rarely grows a text by much; one retry covers the rest.
        normal.resize(source.size() * 2 + 16);
        for (int attempt = 0; attempt < 2; ++attempt) {
            status = U_ZERO_ERROR;
            length = unorm2_normalize(n, source.data(), static_cast<int32_t>(source.size()),
                                      normal.data(), static_cast<int32_t>(normal.size()), &status);
            if (status != U_BUFFER_OVERFLOW_ERROR)
                break;
            normal.resize(static_cast<std::size_t>(length) + 1);
        }
        if (U_SUCCESS(status))
            normalised = std::u16string_view(normal.data(), static_cast<std::size_t>(length));
    }
    hiraganaToKatakana(normalised, kana);

    const std::size_t at = out.size();
    out.resize(at + kana.size() * 3 + 1);
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data() + at, static_cast<int32_t>(out.size() - at), &length, kana.data(),
                       static_cast<int32_t>(kana.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? at + static_cast<std::size_t>(length) : at);
}

// The fold of each code point of the Basic Multilingual Plane, filled from
// ICU the first time the code point is met. A code point folds by its entry
// alone only where ICU says nothing composes across its edges; any stretch
// where something may compose goes to ICU whole.
struct Entry
{
    enum : std::uint8_t
    {
        Known = 1,
        BoundaryBefore = 2,
        BoundaryAfter = 4,
        Held = 8
    };
    std::atomic<std::uint8_t> flags{0}; // published last, with the bytes before it
    std::uint8_t length = 0;
    char bytes[14] = {};
};
static_assert(sizeof(Entry) == 16);

std::array<Entry, 0x10000> g_table;
std::mutex g_fillMutex;

bool boundaryBefore(const UNormalizer2* n, char32_t c)
{
    return !n || unorm2_hasBoundaryBefore(n, static_cast<UChar32>(c));
}

bool boundaryAfter(const UNormalizer2* n, char32_t c)
{
    return !n || unorm2_hasBoundaryAfter(n, static_cast<UChar32>(c));
}

std::uint8_t fill(char32_t c)
{
    Entry& e = g_table[c];
    std::lock_guard lock(g_fillMutex);
    std::uint8_t flags = e.flags.load(std::memory_order_relaxed);
    if (flags)
        return flags;
    const UNormalizer2* n = FoldNormalizer();
    flags = Entry::Known;
    if (boundaryBefore(n, c))
        flags |= Entry::BoundaryBefore;
    if (boundaryAfter(n, c))
        flags |= Entry::BoundaryAfter;
    std::string folded;
    foldWithIcu(Utf8Of(c), folded);
    if (folded.size() <= sizeof e.bytes) {
        std::memcpy(e.bytes, folded.data(), folded.size());
        e.length = static_cast<std::uint8_t>(folded.size());
        flags |= Entry::Held;
    }
    e.flags.store(flags, std::memory_order_release);
    return flags;
}

// What is known of U+FFFD, which each stretch of bytes that is not UTF-8 becomes.
struct Replacement
{
    bool before = true;
    bool after = true;
};
const Replacement& replacement()
{
    static const Replacement r{boundaryBefore(FoldNormalizer(), 0xFFFD),
                               boundaryAfter(FoldNormalizer(), 0xFFFD)};
    return r;
}

bool continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at s[i] and its code point, or
// 0 when the bytes there are not one (Unicode's table of well-formed bytes).
[[gnu::always_inline]] inline std::size_t decode(const unsigned char* s, std::size_t left,
                                                 char32_t& c)
{
    const unsigned char b = s[0];
    if (b < 0xC2)
        return 0; // ASCII is handled before; a stray continuation or overlong lead
    if (b < 0xE0) {
        if (left < 2 || !continuation(s[1]))
            return 0;
        c = static_cast<char32_t>(((b & 0x1F) << 6) | (s[1] & 0x3F));
        return 2;
    }
    if (b < 0xF0) {
        if (left < 3 || !continuation(s[1]) || !continuation(s[2]))
            return 0;
        if ((b == 0xE0 && s[1] < 0xA0) || (b == 0xED && s[1] > 0x9F))
            return 0; // overlong, or a surrogate
        c = static_cast<char32_t>(((b & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
        return 3;
    }
    if (b < 0xF5) {
        if (left < 4 || !continuation(s[1]) || !continuation(s[2]) || !continuation(s[3]))
            return 0;
        if ((b == 0xF0 && s[1] < 0x90) || (b == 0xF4 && s[1] > 0x8F))
            return 0;
        c = static_cast<char32_t>(((b & 0x07) << 18) | ((s[1] & 0x3F) << 12) |
                                  ((s[2] & 0x3F) << 6) | (s[3] & 0x3F));
        return 4;
    }
    return 0;
}

// ASCII's folds and boundaries, asked of ICU once.
struct AsciiTable
{
    char fold[128 + 16]; // room to copy a whole entry's bytes from any of them
    bool before[128];
    bool after[128];
    bool allBefore; // every ASCII character starts a segment
};
const AsciiTable& ascii()
{
    static const AsciiTable table = [] {
        AsciiTable t{};
        for (char32_t c = 0; c < 128; ++c) {
            t.fold[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            t.before[c] = boundaryBefore(FoldNormalizer(), c);
            t.after[c] = boundaryAfter(FoldNormalizer(), c);
        }
        t.allBefore =
            std::all_of(std::begin(t.before), std::end(t.before), [](bool b) { return b; });
        return t;
    }();
    return table;
}

// What the fold knows of the item at s[i]: a code point, or a run of bytes
// that are not UTF-8.
struct Item
{
    bool before = false;
    bool after = false;
    const char* fold = nullptr; // its fold, copied a whole entry at a time; null: ICU folds it
    std::size_t foldLength = 0;
    std::size_t next = 0; // where the next item starts
};

// Bad bytes up to the next character, as one item: ICU makes one U+FFFD of
// each ill-formed run it finds inside them. Rare, so out of the loop.
[[gnu::noinline, gnu::cold]] Item badBytesAt(const unsigned char* s, std::size_t size,
                                             std::size_t i, const Replacement& bad)
{
    Item item;
    item.next = i + 1;
    char32_t c = 0;
    while (item.next < size && !isAscii(s[item.next]) &&
           decode(s + item.next, size - item.next, c) == 0)
        ++item.next;
    item.before = bad.before;
    item.after = bad.after;
    return item;
}

// A code point beyond the Basic Multilingual Plane: always folded by ICU.
[[gnu::noinline]] Item outsideTheTable(char32_t c, std::size_t next)
{
    Item item;
    item.next = next;
    const UNormalizer2* n = FoldNormalizer();
    item.before = boundaryBefore(n, c);
    item.after = boundaryAfter(n, c);
    return item;
}

// The item at s[i], which is not ASCII.
[[gnu::always_inline]] inline Item itemAt(const unsigned char* s, std::size_t size, std::size_t i,
                                          const Replacement& bad)
{
    Item item;
    char32_t c = 0;
    const std::size_t length = decode(s + i, size - i, c);
    if (length == 0) [[unlikely]]
        return badBytesAt(s, size, i, bad);
    item.next = i + length;
    if (c < 0x10000) {
        Entry& e = g_table[c];
        std::uint8_t flags = e.flags.load(std::memory_order_acquire);
        if (!flags)
            flags = fill(c);
        item.before = flags & Entry::BoundaryBefore;
        item.after = flags & Entry::BoundaryAfter;
        if (flags & Entry::Held) {
            item.fold = e.bytes;
            item.foldLength = e.length;
        }
        return item;
    }
    return outsideTheTable(c, item.next);
}

} // namespace

void AppendFoldedText(std::string_view utf8, std::string& out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    const AsciiTable& asciiTable = ascii();
    const Replacement& bad = replacement();

    // out is used as a buffer written up to at; it is cut to at in the end.
    std::size_t at = out.size();
    out.resize(at + size + size / 4 + 32);
    // Each code point's fold is written at once; a segment (a stretch no
    // boundary cuts) found to need ICU is written again, whole, from the place
    // its output started.
    std::size_t segmentIn = 0;
    std::size_t segmentOut = at;
    bool needsIcu = false;
    bool open = false; // the last code point may join the next one
    auto foldSegment = [&](std::size_t end) {
        out.resize(segmentOut);
        foldWithIcu(utf8.substr(segmentIn, end - segmentIn), out);
        at = out.size();
        out.resize(at + (size - end) + (size - end) / 4 + 32);
        needsIcu = false;
    };

    std::size_t i = 0;
    while (i < size) {
        const unsigned char b = s[i];
        if (b < 0x80 && asciiTable.allBefore) {
            // A run of ASCII: each character a segment of its own, but the last
            // may join what follows.
            if (needsIcu)
                foldSegment(i);
            std::size_t end = i + 1;
            while (end < size && s[end] < 0x80)
                ++end;
            if (out.size() - at < end - i + 16)
                out.resize(at + (end - i) * 2 + 16);
            char* to = out.data() + at;
            for (std::size_t k = i; k < end; ++k)
                *to++ = asciiTable.fold[s[k]];
            at += end - i;
            segmentIn = end - 1;
            segmentOut = at - 1;
            open = !asciiTable.after[s[end - 1]];
            i = end;
            continue;
        }
        const Item item = b < 0x80 ? Item{asciiTable.before[b], asciiTable.after[b],
                                          &asciiTable.fold[b], 1, i + 1}
                                   : itemAt(s, size, i, bad);
        if (!open || item.before) {
            // A boundary: the segment before it is done.
            if (needsIcu)
                foldSegment(i);
            segmentIn = i;
            segmentOut = at;
        } else if (!needsIcu) {
            needsIcu = true; // composes with what came before
        }
        if (!item.fold)
            needsIcu = true;
        if (!needsIcu) {
            if (out.size() - at < 16)
                out.resize(out.size() * 2 + 16);
            std::memcpy(out.data() + at, item.fold, sizeof Entry::bytes);
            at += item.foldLength;
        }
        open = !item.after;
        i = item.next;
    }
    if (needsIcu)
        foldSegment(size);
    out.resize(at);
}

const UNormalizer2* FoldNormalizer()
{
    static const UNormalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* n = unorm2_getNFKCCasefoldInstance(&status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return instance;
}

std::string FoldText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 8);
    AppendFoldedText(utf8, out);
    return out;
}

std::string FoldVersion()
{
    UVersionInfo icu;
    UVersionInfo unicode;
    u_getVersion(icu);
    u_getUnicodeVersion(unicode);
    char icuText[U_MAX_VERSION_STRING_LENGTH];
    char unicodeText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(icu, icuText);
    u_versionToString(unicode, unicodeText);
    // The first number goes up whenever the fold's own rules change.
    return std::string("fold 1, ICU ") + icuText + ", Unicode " + unicodeText;
}

std::string FoldTextWithIcu(std::string_view utf8)
{
    std::string out;
    foldWithIcu(utf8, out);
    return out;
}

std::vector<std::string> FoldedQueryWords(std::string_view utf8)
{
    const std::string folded = FoldText(utf8);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < folded.size()) {
        const std::size_t end = folded.find_first_of(" \t\r\n", i);
        const std::size_t stop = end == std::string::npos ? folded.size() : end;
        if (stop > i)
            words.emplace_back(folded.substr(i, stop - i));
        i = stop + 1;
    }
    return words;
}

} // namespace patapata
