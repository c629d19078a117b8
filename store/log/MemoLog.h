#pragma once

#include "store/Result.h"
#include "store/log/LogLines.h"
#include "store/os/FileMark.h"
#include "store/os/FileSystem.h"
#include "store/os/Paths.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace patapata {

// One line to take out of the log: its place (0 the header) when the log was
// last read, and its bytes.
struct LogLineAt
{
    std::size_t place = 0;
    std::string bytes;
};

// One line to put back into the log: its bytes, and the bytes of the line
// that stood before it and that line's place (0 the header) when it was taken out.
struct LogLineAfter
{
    std::string bytes;
    std::string previous;
    std::size_t previousPlace = 0;
};

// What a rewrite of the log makes of the log as it is now (its lines,
// header first, by the log's rule; its bytes whole in bytes()): the new
// bytes in out, or false to leave the log as it is.
using LogChange = std::function<bool(const LogLines& now, std::string& out)>;

// The memo log "memodata\memo.csv", the one writer of it. What each operation
// does and how it fails is said at MemoStore's operation of the same name.
// known and written are the run's KnownLog and WrittenLog, which the reads and
// writes keep. Holds references only: made for a call, it must not outlive them.
class MemoLog
{
public:
    MemoLog(FileSystem& fs, const std::string& dataFolder, const std::string& path, PathStyle style,
            FileMark& known, FileMark& written)
        : m_fs(fs), m_folder(dataFolder), m_path(path), m_style(style), m_known(known),
          m_written(written)
    {}

    // The most a read of the log takes (the start-up's read has the same bound):
    // a larger log is refused (Io, EFBIG) before a byte of it is held.
    static constexpr std::size_t kMaxLogBytes = LogLines::kMaxBytes - 1;

    static const std::string& LogHeaderBytes();
    // The log's bytes as they are now, at most kMaxLogBytes; changes nothing.
    static Result<std::string> ReadLogBytes(FileSystem& fs, const std::string& path);
    // Whether the log at path holds what known says (false when not known).
    static Result<bool> LogIsAsKnown(FileSystem& fs, const std::string& path,
                                     const FileMark& known);
    // Waits while a sync engine is bringing a new log into dataFolder.
    static void WaitForIncomingLog(FileSystem& fs, const std::string& dataFolder, PathStyle style);

    Result<Written> PrepareDataFolder();
    Result<LogLines> ReadLogLines();
    Result<Written> AppendLogEntry(std::string_view entryBytes);
    Result<Written> InsertLogLines(const std::vector<LogLineAfter>& lines);
    Result<Written> RewriteLog(std::string_view listTextBytes);
    Result<Written> RemoveLogLines(const std::vector<LogLineAt>& lines, bool* changedMeanwhile);
    Result<Written> ChangeLog(const LogChange& change, bool* changedMeanwhile);
    Result<Written> ChangeOrMakeLog(const LogChange& change);

private:
    // ChangeLog; with missingAs a missing log is taken as those bytes (the
    // header alone, or none), and what change makes of it is written only
    // where no log has come since.
    Result<Written> changeLog(const LogChange& change, bool* changedMeanwhile,
                              const std::string* missingAs);
    // Writes the header and line as the whole log with write.
    template <typename Write> Result<Written> writeHeaded(Write write, const std::string& line);
    // Appends line to the log there is (looked for again while it is being replaced).
    Status appendToLog(const std::string& line);
    void waitForIncomingLog() const { WaitForIncomingLog(m_fs, m_folder, m_style); }

    FileSystem& m_fs;
    const std::string& m_folder;
    const std::string& m_path;
    PathStyle m_style;
    FileMark& m_known;
    FileMark& m_written;
};

} // namespace patapata
