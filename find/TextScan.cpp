#include "find/TextScan.h"

#include <cstring>
#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace patapata {

namespace {

std::size_t findWithMemmem(const char* h, std::size_t n, const char* w, std::size_t k)
{
    const void* at = ::memmem(h, n, w, k);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - h) : std::string_view::npos;
}

#if defined(__x86_64__)

// Each step compares a block of haystack with one byte of the needle and the
// block further on with its last byte; only where both agree are the bytes
// compared. The one byte is the first, unless that is the lead byte of a
// multi-byte character (E3 starts every kana): then the byte before the last,
// which with the last names the final character. The last stretch, shorter
// than a block, goes to memmem.
std::size_t filterByte(const char* w, std::size_t k)
{
    return static_cast<unsigned char>(w[0]) < 0x80 || k < 3 ? 0 : k - 2;
}

std::size_t findWithSse2(const char* h, std::size_t n, const char* w, std::size_t k)
{
    const std::size_t p = filterByte(w, k);
    const __m128i one = _mm_set1_epi8(w[p]);
    const __m128i last = _mm_set1_epi8(w[k - 1]);
    std::size_t i = 0;
    for (; i + k - 1 + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + k - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, one), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(h + i + bit, w, k - 1) == 0)
                return i + bit;
            mask &= mask - 1;
        }
    }
    const std::size_t rest = findWithMemmem(h + i, n - i, w, k);
    return rest == std::string_view::npos ? rest : i + rest;
}

__attribute__((target("avx2"))) std::size_t findWithAvx2(const char* h, std::size_t n,
                                                         const char* w, std::size_t k)
{
    const std::size_t p = filterByte(w, k);
    const __m256i one = _mm256_set1_epi8(w[p]);
    const __m256i last = _mm256_set1_epi8(w[k - 1]);
    std::size_t i = 0;
    for (; i + k - 1 + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + k - 1));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(a, one), _mm256_cmpeq_epi8(b, last))));
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(h + i + bit, w, k - 1) == 0)
                return i + bit;
            mask &= mask - 1;
        }
    }
    const std::size_t rest = findWithSse2(h + i, n - i, w, k);
    return rest == std::string_view::npos ? rest : i + rest;
}

bool hasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

#endif

using Finder = std::size_t (*)(const char*, std::size_t, const char*, std::size_t);

Finder finderFor(ScanKind kind)
{
#if defined(__x86_64__)
    if (kind == ScanKind::Avx2)
        return findWithAvx2;
    if (kind == ScanKind::Sse2)
        return findWithSse2;
#endif
    (void)kind;
    return findWithMemmem;
}

std::size_t findWith(Finder find, std::string_view haystack, std::string_view needle)
{
    const std::size_t k = needle.size();
    if (k == 0)
        return 0;
    if (k > haystack.size())
        return std::string_view::npos;
    if (k == 1) {
        const void* at = std::memchr(haystack.data(), needle[0], haystack.size());
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - haystack.data())
                  : std::string_view::npos;
    }
    return find(haystack.data(), haystack.size(), needle.data(), k);
}

} // namespace

std::size_t FindBytes(std::string_view haystack, std::string_view needle)
{
    static const Finder find = finderFor(FastestScanKind());
    return findWith(find, haystack, needle);
}

std::size_t FindBytesWith(ScanKind kind, std::string_view haystack, std::string_view needle)
{
    return findWith(finderFor(kind), haystack, needle);
}

ScanKind FastestScanKind()
{
#if defined(__x86_64__)
    return hasAvx2() ? ScanKind::Avx2 : ScanKind::Sse2;
#else
    return ScanKind::Memmem;
#endif
}

bool ScanKindRuns(ScanKind kind)
{
#if defined(__x86_64__)
    return kind != ScanKind::Avx2 || hasAvx2();
#else
    return kind == ScanKind::Memmem;
#endif
}

const char* ScanKindName(ScanKind kind)
{
    switch (kind) {
    case ScanKind::Avx2:
        return "avx2";
    case ScanKind::Sse2:
        return "sse2";
    case ScanKind::Memmem:
        break;
    }
    return "memmem";
}

} // namespace patapata
