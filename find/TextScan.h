#pragma once

#include <cstddef>
#include <string_view>

namespace patapata {

// The offset of the first place where needle stands in haystack, or npos; an
// empty needle stands at 0. The same answer as std::string_view::find, with a
// vector filter on the needle's first and last bytes (AVX2 where the processor
// has it, SSE2 on any x86-64, plain memmem elsewhere).
std::size_t FindBytes(std::string_view haystack, std::string_view needle);

// The ways FindBytes can run, for tests and benchmarks to run each.
enum class ScanKind
{
    Memmem,
    Sse2,
    Avx2
};
// The way FindBytes runs on this processor.
ScanKind FastestScanKind();
bool ScanKindRuns(ScanKind kind);
const char* ScanKindName(ScanKind kind);
// FindBytes run one given way, which must run here.
std::size_t FindBytesWith(ScanKind kind, std::string_view haystack, std::string_view needle);

} // namespace patapata
