// The line reader over the log and the settings file: both line-end rules, and
// the log read as the program reads it (ReadFileLines), from a file that hands
// its bytes out in pieces and may tell a size that is not its own.
#include "FuzzCheck.h"
#include "store/log/LogLines.h"
#include "store/os/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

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

// One file, "memo.csv", served from memory: each read gives at most piece
// bytes, and fstat tells the size given. Every other call fails.
class OneFile final : public FileSystem
{
public:
    OneFile(std::string_view bytes, std::size_t piece, off_t toldSize)
        : m_bytes(bytes), m_piece(piece), m_toldSize(toldSize)
    {}

    int open(const std::string& path, int, mode_t, int& fd) override
    {
        if (path != "memo.csv")
            return ENOENT;
        fd = 3;
        m_at = 0;
        return 0;
    }
    int read(int, char* to, std::size_t room, std::size_t& got) override
    {
        got = std::min({room, m_piece, m_bytes.size() - m_at});
        std::memcpy(to, m_bytes.data() + m_at, got);
        m_at += got;
        return 0;
    }
    int fstat(int, struct stat& st) override
    {
        st = {};
        st.st_mode = S_IFREG | 0644;
        st.st_size = m_toldSize;
        return 0;
    }
    int close(int) override { return 0; }
    int pread(int, char*, std::size_t, off_t, std::size_t&) override { return ENOSYS; }
    int write(int, const char*, std::size_t, std::size_t&) override { return ENOSYS; }
    int fsync(int) override { return ENOSYS; }
    int ftruncate(int, off_t) override { return ENOSYS; }
    int flock(int, int) override { return ENOSYS; }
    int stat(const std::string&, struct stat&) override { return ENOSYS; }
    int lstat(const std::string&, struct stat&) override { return ENOSYS; }
    int chmod(const std::string&, mode_t) override { return ENOSYS; }
    int touchNow(const std::string&) override { return ENOSYS; }
    int truncate(const std::string&, off_t) override { return ENOSYS; }
    int rename(const std::string&, const std::string&) override { return ENOSYS; }
    int renameNoReplace(const std::string&, const std::string&) override { return ENOSYS; }
    int renameExchange(const std::string&, const std::string&) override { return ENOSYS; }
    int link(const std::string&, const std::string&) override { return ENOSYS; }
    int unlink(const std::string&) override { return ENOSYS; }
    int mkdir(const std::string&, mode_t) override { return ENOSYS; }
    int rmdir(const std::string&) override { return ENOSYS; }
    int readlink(const std::string&, std::string&) override { return ENOSYS; }
    int listFolder(const std::string&, std::vector<std::string>&) override { return ENOSYS; }
    int realpath(const std::string&, std::string&) override { return ENOSYS; }

private:
    std::string_view m_bytes;
    std::size_t m_piece;
    off_t m_toldSize;
    std::size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the size of the pieces the file hands out, and
    // whether its size is told right, too small or too large.
    const std::size_t chunk = 1 + data[0] % 17;
    const int told = (data[0] / 17) % 3;
    const std::string bytes(fuzz::Bytes(data + 1, size - 1));

    const LogLines log(bytes);
    checkLines(log, bytes, false);
    const LogLines settings(bytes, LogLines::LineEnds::CrLfOrCrOrLf);
    checkLines(settings, bytes, true);
    Check(settings.size() >= log.size(), "an LF only adds line ends");

    const off_t toldSize = told == 0   ? off_t(bytes.size())
                           : told == 1 ? off_t(bytes.size() / 2)
                                       : off_t(bytes.size() * 2 + 7);
    OneFile file(bytes, chunk, toldSize);
    FileMark mark;
    Result<LogLines> read = fileio::ReadFileLines(file, "memo.csv", &mark);
    Check(read.ok(), "the log reads");
    Check(read->spans() == log.spans(), "pieces split as the whole");
    Check(read->bytes() == bytes, "pieces kept whole");
    Check(mark.known && mark == FileMark::Of(bytes), "the mark is made of the bytes read");
    return 0;
}
