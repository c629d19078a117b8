#include "store/log/LogLines.h"

#include <algorithm>
#include <cstring>

namespace patapata {

namespace {

using Span = LogLines::Span;

// Splits data[from, end) on, continuing a line that began at lineStart.
// skipLf: the byte before from was the CR of a line end, so an LF at from
// belongs to it.
void splitPiece(const char* data, std::size_t from, std::size_t end, std::size_t& lineStart,
                bool& skipLf, std::vector<Span>& spans)
{
    std::size_t p = from;
    if (skipLf && p < end) {
        skipLf = false;
        if (data[p] == '\n')
            lineStart = ++p;
    }
    while (p < end) {
        const void* cr = std::memchr(data + p, '\r', end - p);
        if (!cr)
            return;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
        spans.push_back(
            {static_cast<std::uint32_t>(lineStart), static_cast<std::uint32_t>(at - lineStart)});
        p = at + 1;
        if (p == end)
            skipLf = true; // the next piece may start with its LF
        else if (data[p] == '\n')
            ++p;
        lineStart = p;
    }
}

// Splits data[0, end) where CR LF, a lone CR or a lone LF ends a line.
void splitAtAnyEnd(const char* data, std::size_t end, std::size_t& lineStart,
                   std::vector<Span>& spans)
{
    const std::string_view text(data, end);
    while (lineStart < end) {
        std::size_t next = 0;
        const std::size_t at = LogLines::AnyLineEnd(text, lineStart, next);
        if (at == end)
            return;
        spans.push_back(
            {static_cast<std::uint32_t>(lineStart), static_cast<std::uint32_t>(at - lineStart)});
        lineStart = next;
    }
}

// A last line without its line end.
void finishLines(std::size_t used, std::size_t lineStart, std::vector<Span>& spans)
{
    if (lineStart < used)
        spans.push_back(
            {static_cast<std::uint32_t>(lineStart), static_cast<std::uint32_t>(used - lineStart)});
}

} // namespace

std::size_t LogLines::AnyLineEnd(std::string_view text, std::size_t from, std::size_t& next)
{
    // Eight bytes at a time past those that hold neither CR nor LF: memchr
    // cannot look for two bytes at once.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        const std::uint64_t lf = word ^ (ones * '\n');
        const std::uint64_t cr = word ^ (ones * '\r');
        if ((((lf - ones) & ~lf) | ((cr - ones) & ~cr)) & highs)
            break;
    }
    for (; i < text.size(); ++i) {
        if (text[i] == '\n') {
            next = i + 1;
            return i;
        }
        if (text[i] == '\r') {
            next = i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
            return i;
        }
    }
    next = text.size();
    return text.size();
}

LogLines::LogLines(std::string bytes, LineEnds ends) : m_bytes(std::move(bytes))
{
    if (m_bytes.size() > kMaxBytes)
        m_bytes.resize(kMaxBytes);
    std::size_t lineStart = 0;
    bool skipLf = false;
    if (ends == LineEnds::CrLfOrCrOrLf)
        splitAtAnyEnd(m_bytes.data(), m_bytes.size(), lineStart, m_spans);
    else
        splitPiece(m_bytes.data(), 0, m_bytes.size(), lineStart, skipLf, m_spans);
    finishLines(m_bytes.size(), lineStart, m_spans);
}

LogLines::Parts LogLines::release() &&
{
    Parts parts{std::move(m_bytes), std::move(m_spans)};
    m_bytes.clear();
    m_spans.clear();
    return parts;
}

LogLines::Builder::Builder(std::size_t sizeHint) : m_hint(std::min(sizeHint, kMaxBytes))
{
    // One byte more than expected, so the read that finds the end needs no growth.
    m_bytes.resize(m_hint + 1);
}

char* LogLines::Builder::room(std::size_t wanted, std::size_t& granted)
{
    if (m_used == m_bytes.size() && m_used < kMaxBytes)
        m_bytes.resize(std::min(std::max(m_bytes.size() * 2, m_used + wanted), kMaxBytes));
    granted = std::min({wanted, m_bytes.size() - m_used, kMaxBytes - m_used});
    return m_bytes.data() + m_used;
}

void LogLines::Builder::commit(std::size_t count)
{
    const std::size_t from = m_used;
    m_used += count;
    splitPiece(m_bytes.data(), from, m_used, m_lineStart, m_skipLf, m_spans);
    // Sized once from the first piece's lines rather than doubled many times.
    if (!m_reserved && m_used > 0 && m_used < m_hint) {
        m_reserved = true;
        const std::size_t estimate = m_spans.size() * (m_hint / m_used + 1) * 9 / 8 + 8;
        m_spans.reserve(std::min(estimate, m_hint + 1));
    }
}

LogLines LogLines::Builder::finish() &&
{
    finishLines(m_used, m_lineStart, m_spans);
    m_bytes.resize(m_used);
    LogLines lines;
    lines.m_bytes = std::move(m_bytes);
    lines.m_spans = std::move(m_spans);
    return lines;
}

std::string_view LogField(std::string_view line, int i)
{
    std::size_t from = 0;
    for (int f = 0; f < i; ++f) {
        const std::size_t tab = line.find('\t', from);
        if (tab == std::string_view::npos)
            return {};
        from = tab + 1;
    }
    return line.substr(from, line.find('\t', from) - from);
}

} // namespace patapata
