#include "store/log/MemoLog.h"

#include "store/Names.h"
#include "store/engine/SyncEngine.h"
#include "store/log/LineEnds.h"
#include "store/memos/MemoFiles.h"
#include "store/os/FileIo.h"

#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <thread>

namespace patapata {

namespace {

// Rewrites of the log a delete tries while another program keeps changing it.
constexpr int kRewriteTries = 5;

// The line of lines holding bytes nearest to place (the place itself first),
// looked for from line from on and past those taken; lines.size() when none.
template <typename Lines>
std::size_t nearestLine(const Lines& lines, std::string_view bytes, std::size_t place,
                        std::size_t from, const std::vector<bool>* taken = nullptr)
{
    std::size_t best = lines.size();
    std::size_t bestDistance = SIZE_MAX;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if ((taken && (*taken)[i]) || lines[i] != bytes)
            continue;
        const std::size_t distance = i > place ? i - place : place - i;
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// The log's lines without the given ones (each taken where its bytes stand
// at its place, or else nearest to it), every line ended by CR LF; false when
// the log holds none of them.
bool withoutLines(const LogLines& now, const std::vector<LogLineAt>& lines, std::string& out)
{
    std::vector<bool> removed(now.size(), false);
    bool any = false;
    for (const LogLineAt& line : lines) {
        if (const std::size_t at = nearestLine(now, line.bytes, line.place, 1, &removed);
            at < now.size()) {
            removed[at] = true;
            any = true;
        }
    }
    if (!any)
        return false;
    std::vector<std::string_view> kept;
    kept.reserve(now.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (!removed[i])
            kept.push_back(now[i]);
    }
    out = CrLfText(kept);
    return true;
}

// Whether path is still the file that was read: the same file, size and times
// as when it was opened (seen), and the same bytes (read). The bytes catch a
// same-size write within one tick of a coarse clock; the status is looked at
// last, as close to the rename as can be. moved: the file was renamed since
// (taken out of the log's name by the rename that replaced it), which moves
// its change time.
bool isStillFileRead(FileSystem& fs, const std::string& path, const struct stat& seen,
                     const FileMark& read, bool moved)
{
    auto same = [&](const struct stat& st) {
        return st.st_dev == seen.st_dev && st.st_ino == seen.st_ino && st.st_size == seen.st_size &&
               st.st_mtim.tv_sec == seen.st_mtim.tv_sec &&
               st.st_mtim.tv_nsec == seen.st_mtim.tv_nsec &&
               (moved || (st.st_ctim.tv_sec == seen.st_ctim.tv_sec &&
                          st.st_ctim.tv_nsec == seen.st_ctim.tv_nsec));
    };
    struct stat st;
    if (fs.stat(path, st) != 0 || !same(st))
        return false;
    auto bytes = fileio::ReadBoundedFile(fs, path, static_cast<std::size_t>(seen.st_size));
    if (!bytes || !(FileMark::Of(*bytes) == read))
        return false;
    return fs.stat(path, st) == 0 && same(st);
}

std::string headerLine()
{
    return MemoLog::LogHeaderBytes() + std::string(kCrLf);
}

} // namespace

const std::string& MemoLog::LogHeaderBytes()
{
    // "作成日" TAB "タイトル" TAB "フアイル名" in CP932.
    static const std::string header = "\x8D\xEC\x90\xAC\x93\xFA\t"
                                      "\x83\x5E\x83\x43\x83\x67\x83\x8B\t"
                                      "\x83\x74\x83\x41\x83\x43\x83\x8B\x96\xBC";
    return header;
}

void MemoLog::WaitForIncomingLog(FileSystem& fs, const std::string& dataFolder, PathStyle style)
{
    WaitForIncoming(fs, dataFolder, names::LogFile, style);
}

Result<Written> MemoLog::PrepareDataFolder()
{
    if (int e = m_fs.mkdir(m_folder, 0777)) {
        // The usual case on every start after the first; a file of that name
        // is no data folder.
        if (e != EEXIST)
            return Error::FromErrno(m_folder, e).at(Step::MakeDataFolder);
        struct stat st;
        // A link to nowhere, say: what the name stands for cannot be told.
        if (int statError = m_fs.stat(m_folder, st))
            return Error::FromErrno(m_folder, statError).at(Step::ExamineDataFolder);
        if (S_ISDIR(st.st_mode))
            return Written::Synced();
        return Error::FromErrno(m_folder, ENOTDIR).at(Step::MakeDataFolder);
    }
    // A folder made whose sync failed is made, as a file is (some network and
    // FUSE file systems refuse to sync folders): its log is written all the same.
    const Status synced = fileio::SyncFolder(m_fs, fileio::FolderOf(m_folder));
    auto log = fileio::WriteNewFile(m_fs, m_path, headerLine());
    // A log another program put in the new folder meanwhile is the log, read as found.
    if (!log && log.error().isFileExists())
        log = Written::Synced();
    if (log && !synced)
        return Written::Unconfirmed(synced.error());
    if (log)
        return log;
    // Without its log an existing folder would never get one at a later start;
    // removed (when still empty) the next start tries again.
    (void)m_fs.rmdir(m_folder);
    return log.error().at(Step::MakeLog);
}

Result<LogLines> MemoLog::ReadLogLines()
{
    FileMark read;
    auto lines = LookingAgain([&] { return fileio::ReadFileLines(m_fs, m_path, &read); });
    if (!lines)
        return lines;
    m_known = std::move(read);
    if (lines->empty())
        return Error::Of(ErrorCode::EmptyFile, m_path);
    return lines;
}

template <typename Write> Result<Written> MemoLog::writeHeaded(Write write, const std::string& line)
{
    const std::string whole = headerLine() + line;
    m_written = FileMark::Of(whole);
    Result<Written> written = write(m_fs, m_path, whole);
    if (written)
        m_known = FileMark::Of(whole);
    return written;
}

Status MemoLog::appendToLog(const std::string& line)
{
    std::string appended;
    Status s = fileio::AppendToFile(m_fs, m_path, line, &appended, &m_written);
    if (s)
        m_known.append(appended);
    return s;
}

Result<Written> MemoLog::AppendLogEntry(std::string_view entryBytes)
{
    if (Status s = RefuseLineBreak(entryBytes); !s)
        return s.error();
    const std::string_view entry[] = {entryBytes};
    const std::string line = CrLfText(entry);
    // Without the header the first entry would stand in row 0, where every
    // command takes it for the header: a missing or empty log gets it first.
    // Only over the empty log looked at: one another program has written since
    // (an editor saving in place empties it first) is appended to.
    struct stat seen;
    if (m_fs.stat(m_path, seen) == 0 && S_ISREG(seen.st_mode) && seen.st_size == 0) {
        const FileMark empty = FileMark::Of({});
        Result<Written> headed = writeHeaded(
            [&](FileSystem& fs, const std::string& path, std::string_view bytes) {
                return fileio::ReplaceFileAsRead(
                    fs, path, bytes, [&](const std::string& at, bool moved) {
                        return isStillFileRead(fs, at, seen, empty, moved);
                    });
            },
            line);
        if (!headed.failedWith(ErrorCode::FileChanged))
            return headed;
    }
    waitForIncomingLog();
    // A fresh log in place of one being replaced would drop every line it holds.
    Status s = LookingAgain([&] { return appendToLog(line); });
    if (s)
        return Written::Synced();
    if (!s.isFileMissing())
        return s.error();
    // Still no log: a fresh one, never over one another program put there since
    // the last look, which is appended to as if found at once.
    Result<Written> fresh = writeHeaded(fileio::WriteNewFile, line);
    if (fresh || !fresh.error().isFileExists())
        return fresh;
    if (s = appendToLog(line); !s)
        return s.error();
    return Written::Synced();
}

Result<bool> MemoLog::LogIsAsKnown(FileSystem& fs, const std::string& path, const FileMark& known)
{
    if (!known.known)
        return false;
    struct stat st;
    if (int e = fs.stat(path, st))
        return Error::FromErrno(path, e);
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != known.size)
        return false;
    // No more than the size known: a log of any size is never held whole here.
    auto bytes = fileio::ReadBoundedFile(fs, path, static_cast<std::size_t>(known.size));
    if (!bytes)
        return bytes.error().sysErrno == EFBIG ? Result<bool>(false) : Result<bool>(bytes.error());
    return FileMark::Of(*bytes) == known;
}

Result<Written> MemoLog::InsertLogLines(const std::vector<LogLineAfter>& lines)
{
    // Read right before the rewrite: what another program added stays.
    auto insert = [&](const LogLines& current, std::string& out) {
        std::vector<std::string_view> now(current.begin(), current.end());
        now.reserve(now.size() + lines.size());
        for (const LogLineAfter& line : lines) {
            const std::size_t best = nearestLine(now, line.previous, line.previousPlace, 0);
            // Already back in its place (a log that could not be rewritten at the delete).
            if (best + 1 < now.size() && now[best + 1] == line.bytes)
                continue;
            now.insert(best < now.size() ? now.begin() + static_cast<std::ptrdiff_t>(best) + 1
                                         : now.end(),
                       line.bytes);
        }
        out = CrLfText(now);
        return true;
    };
    const std::string header = headerLine();
    return changeLog(insert, nullptr, &header);
}

Result<Written> MemoLog::RewriteLog(std::string_view listTextBytes)
{
    // Each row, the last one too, ended by CR LF where the list ends it by a CR.
    const std::string out = CrLfText(
        CutAt(listTextBytes, [](std::string_view text, std::size_t i) { return text[i] == '\r'; }));
    m_written = FileMark::Of(out);
    waitForIncomingLog();
    auto written = fileio::WriteFileAtomic(m_fs, m_path, out);
    if (written)
        m_known = FileMark::Of(out);
    return written;
}

Result<Written> MemoLog::RemoveLogLines(const std::vector<LogLineAt>& lines, bool* changedMeanwhile)
{
    // None of them in the log any more: it already says what is wanted.
    return changeLog(
        [&](const LogLines& now, std::string& out) { return withoutLines(now, lines, out); },
        changedMeanwhile, nullptr);
}

Result<Written> MemoLog::ChangeLog(const LogChange& change, bool* changedMeanwhile)
{
    return changeLog(change, changedMeanwhile, nullptr);
}

Result<Written> MemoLog::ChangeOrMakeLog(const LogChange& change)
{
    const std::string none;
    return changeLog(change, nullptr, &none);
}

Result<std::string> MemoLog::ReadLogBytes(FileSystem& fs, const std::string& path)
{
    // By the start-up's read, which refuses a log past the bound by its size,
    // before any buffer is made for it.
    auto lines = fileio::ReadFileLines(fs, path);
    if (!lines)
        return lines.error();
    return std::move(std::move(lines).value()).release().bytes;
}

Result<Written> MemoLog::changeLog(const LogChange& change, bool* changedMeanwhile,
                                   const std::string* missingAs)
{
    for (int attempt = 0; attempt < kRewriteTries; ++attempt) {
        if (attempt > 0)
            PauseForEngine(kMissingLookApart);
        // Read right before the rewrite: what another program added since the
        // list was read stays.
        waitForIncomingLog();
        FileMark read;
        struct stat seen;
        auto current =
            LookingAgain([&] { return fileio::ReadFileLines(m_fs, m_path, &read, &seen); });
        const bool missing = !current && current.isFileMissing() && missingAs;
        if (!current && !missing)
            return current.error();
        if (changedMeanwhile)
            *changedMeanwhile = missing || !m_known.known || !(read == m_known);
        const LogLines now = missing ? LogLines(*missingAs) : std::move(current).value();
        std::string out;
        if (!change(now, out))
            return Written::Synced();
        m_written = FileMark::Of(out);
        // A line another program writes between this read and the rename would
        // be lost: the log is looked at again right before it and, where the
        // rename trades names, the log it took out is looked at after it; one
        // that is not the file read is read again. A log that was missing is
        // written only where none has come since.
        auto written = missing ? fileio::WriteNewFile(m_fs, m_path, out)
                               : fileio::ReplaceFileAsRead(
                                     m_fs, m_path, out, [&](const std::string& at, bool moved) {
                                         return isStillFileRead(m_fs, at, seen, read, moved);
                                     });
        if (written)
            m_known = FileMark::Of(out);
        if (written || !(written.error().is(ErrorCode::FileChanged) ||
                         (missing && written.error().isFileExists())))
            return written;
    }
    return Error::Of(ErrorCode::FileChanged, m_path);
}

} // namespace patapata
