// The line reader over the log and the settings file: both line-end rules, and
// the log's reader fed in pieces as a file read in chunks is.
#include "FuzzCheck.h"
#include "store/LogLines.h"

#include <string>

using namespace patapata;
using fuzz::Check;

namespace {

void checkLines(const LogLines& lines, std::string_view bytes, bool lfEnds)
{
    Check(lines.bytes() == bytes, "buffer kept whole");
    std::size_t end = 0;
    for (const LogLines::Span& span : lines.spans()) {
        Check(span.offset >= end, "lines in order, apart");
        Check(span.offset + std::size_t(span.length) <= bytes.size(), "line inside the buffer");
        const std::string_view line = bytes.substr(span.offset, span.length);
        Check(line.find('\r') == std::string_view::npos, "no CR in a line");
        if (lfEnds)
            Check(line.find('\n') == std::string_view::npos, "no LF in a settings line");
        end = span.offset + span.length;
    }
    // What lies between and after the lines is line ends only.
    std::size_t at = 0;
    for (const LogLines::Span& span : lines.spans()) {
        for (std::size_t i = at; i < span.offset; ++i)
            Check(bytes[i] == '\r' || bytes[i] == '\n', "only line ends between lines");
        at = span.offset + span.length;
    }
    for (std::size_t i = at; i < bytes.size(); ++i)
        Check(bytes[i] == '\r' || bytes[i] == '\n', "only line ends after the last line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the chunk size of the piecewise read.
    const std::size_t chunk = 1 + data[0] % 17;
    const std::string bytes(fuzz::Bytes(data + 1, size - 1));

    const LogLines log(bytes);
    checkLines(log, bytes, false);
    const LogLines settings(bytes, LogLines::LineEnds::CrLfOrCrOrLf);
    checkLines(settings, bytes, true);
    Check(settings.size() >= log.size(), "an LF only adds line ends");

    LogLines::Builder builder(chunk);
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t room = 0;
        char* to = builder.room(std::min(chunk, bytes.size() - done), room);
        Check(room > 0, "room to read into");
        bytes.copy(to, room, done);
        builder.commit(room);
        done += room;
    }
    const LogLines built = std::move(builder).finish();
    Check(built.spans() == log.spans(), "pieces split as the whole");
    Check(built.bytes() == bytes, "pieces kept whole");
    return 0;
}
