#pragma once

#include "store/log/LineEnds.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace patapata {

// The lines of one of the program's own files, kept as the file's bytes in one
// buffer plus where each line lies in it: no string per line, so a full log
// loads with two allocations. A line ends at CR LF or at a lone CR (a lone LF
// stays in its line); a final line end adds no empty line, so a file ending in
// CR LF CR LF has one empty last line. The terminators stay in the buffer but
// never in a line.
class LogLines
{
public:
    struct Span
    {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        bool operator==(const Span&) const = default;
    };
    // What a span can address.
    static constexpr std::size_t kMaxBytes = UINT32_MAX;

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        std::string_view operator*() const { return m_lines->operator[](m_index); }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++m_index;
            return old;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }

    private:
        friend class LogLines;
        const_iterator(const LogLines* lines, std::size_t index) : m_lines(lines), m_index(index) {}
        const LogLines* m_lines = nullptr;
        std::size_t m_index = 0;
    };

    // Which bytes end a line: the log keeps the exact rule, while the settings
    // file, which Linux editors save with LF, also ends a line at a lone LF.
    enum class LineEnds
    {
        CrLfOrCr,
        CrLfOrCrOrLf
    };

    // The CrLfOrCrOrLf rule for one line: where the line that starts at from
    // ends, and in next where the line after it starts (text's size at its end).
    // Memo texts are split by it too.
    static std::size_t AnyLineEnd(std::string_view text, std::size_t from, std::size_t& next);

    LogLines() = default;
    // Splits bytes (at most kMaxBytes of them; the rest is dropped) into lines.
    explicit LogLines(std::string bytes, LineEnds ends = LineEnds::CrLfOrCr);

    std::size_t size() const { return m_spans.size(); }
    bool empty() const { return m_spans.empty(); }
    std::string_view operator[](std::size_t i) const
    {
        return std::string_view(m_bytes.data() + m_spans[i].offset, m_spans[i].length);
    }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_spans.size()}; }

    // The whole buffer, terminators included, and the lines' places in it.
    const std::string& bytes() const { return m_bytes; }
    const std::vector<Span>& spans() const { return m_spans; }

    // Hands the buffer and the spans over without copying; leaves this empty.
    struct Parts
    {
        std::string bytes;
        std::vector<Span> spans;
    };
    Parts release() &&;

    // Fills a list while its bytes arrive in pieces (a file read in chunks):
    // each piece is split as it lands, while it is still in the cache, and a CR
    // LF torn between two pieces is still one line end.
    class Builder
    {
    public:
        // sizeHint: the expected total, to size the buffer and the spans once.
        explicit Builder(std::size_t sizeHint);
        // Where at most the returned count of the next bytes go (never 0 below
        // kMaxBytes); the buffer grows when it is full.
        char* room(std::size_t wanted, std::size_t& granted);
        // The first count bytes of the last room() arrived.
        void commit(std::size_t count);
        LogLines finish() &&;

    private:
        std::string m_bytes;
        std::vector<Span> m_spans;
        std::size_t m_hint = 0;
        std::size_t m_used = 0;
        std::size_t m_lineStart = 0;
        bool m_skipLf = false; // the bytes so far end with a CR
        bool m_reserved = false;
    };

private:
    std::string m_bytes;
    std::vector<Span> m_spans;
};

// Field i of a log line (0 the date, 1 the title, 2 the file name), as bytes:
// what lies between the i-th TAB and the next, or the line's end. Empty when
// the line has fewer fields.
std::string_view LogField(std::string_view line, int i);

} // namespace patapata
