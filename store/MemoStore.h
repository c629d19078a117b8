#pragma once

#include "store/Names.h"
#include "store/Result.h"
#include "store/engine/SyncEngine.h"
#include "store/log/LogLines.h"
#include "store/log/MemoLog.h"
#include "store/memos/MemoFiles.h"
#include "store/memos/WorkingMemo.h"
#include "store/os/FileMark.h"
#include "store/os/FileSystem.h"
#include "store/os/Paths.h"
#include "store/settings/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace patapata {

// The memo store: every file in the program folder and the operations on it.
// Texts in this interface are UTF-8 unless said to be bytes; "bytes" are the
// file's own bytes (CP932 for the settings file and the log), never converted.
// Paths are native paths. No operation shows anything; each reports failure.
// Every system call goes through the file system given, which must outlive it.
class MemoStore
{
public:
    explicit MemoStore(std::string programFolder, PathStyle style = NativePathStyle,
                       FileSystem& fs = FileSystem::Real());

    const std::string& programFolder() const { return m_folder; }
    PathStyle pathStyle() const { return m_style; }
    FileSystem& fileSystem() const { return *m_fs; }

    // The program folder joined with a relative name ("memodata\memo.csv").
    std::string JoinAppPath(std::string_view name) const;

    // Run values, held for the run.
    std::string EditorCommand; // UTF-8
    // The data folder and the log, fixed by the program folder: other threads
    // (the finder's) read them while commands run.
    const std::string DataFolderPath; // JoinAppPath("memodata")
    const std::string LogPath;        // JoinAppPath("memodata\memo.csv")
    std::string NewMemoPath;          // set by TakeNextMemoNumber
    std::string NewMemoFileName;      // set by TakeNextMemoNumber: "42.txt"
    int NewMemoNumber = 0;            // set by TakeNextMemoNumber

    // What the log held when this run last read it or wrote it: set by
    // ReadLogLines, extended by AppendLogEntry, set by each rewrite (RewriteLog,
    // ChangeLog and those built on it, the merge's too). Not known before the
    // first read.
    FileMark KnownLog;
    // What the log held right after this run last wrote it (set before a whole
    // rewrite, so one whose outcome is unknown counts too): a log still so on
    // disk is this run's own, which no other machine has seen.
    FileMark WrittenLog;

    // Removes the temporary files a crashed run of the program can leave beside
    // its own files (only names of its own making, only regular files). Only
    // while the program lock is held. Fails with the first file it could not remove.
    Status RemoveLeftoverTemporaries();

    // --- Settings file "memo.ini" ---------------------------------------------
    // The value line after the first line equal to the setting's marker, decoded from CP932.
    // Here CR LF, a lone CR and a lone LF each end a line.
    // FileMissing when the file does not exist; Io when it exists but cannot be
    // read (EFBIG past SettingsMaxBytes); MarkerMissing when the marker or its
    // value line is missing.
    Result<std::string> ReadSetting(Setting setting) const;
    // Writes the six default lines where no settings file is, never over one:
    // FileExists when the name is taken (another program's file, put there since
    // the caller looked, is left as it is). Every whole-file write tells three
    // outcomes: Written Synced (written and durable), Written Unconfirmed
    // (written, the folder sync failed), an error (the old file stays).
    Result<Written> WriteDefaultSettings();
    // Replaces the line after each of the setting's marker lines by value (encoded
    // to CP932), keeping every other line as the bytes it was read as; atomic.
    // Encoding failures write nothing.
    Result<Written> ReplaceSetting(Setting setting, std::string_view value);
    // ReplaceSetting for each value in turn, written in one atomic rewrite: the
    // file holds all of them or none. Every value is checked before anything is written.
    Result<Written> ReplaceSettings(std::initializer_list<SettingValue> values);
    // The settings file's bytes as they are now (errors as ReadSetting; it
    // looks again while the file is missing).
    Result<std::string> ReadSettingsBytes() const;
    // The value line (bytes) after the setting's first marker line in a
    // settings file's bytes, read by ReadSetting's rule; nothing without one.
    static std::optional<std::string> SettingValueIn(std::string bytes, Setting setting);
    // Replaces the line after each of the settings' marker lines by the bytes
    // given (CP932, as another settings file holds them), keeping every other
    // line's bytes; atomic. Right before the rename the file must still hold
    // asRead (its bytes as the caller read them), else FileChanged and the file
    // is left as it is. A value holding a CR or an LF is refused (LineBreak).
    Result<Written> ReplaceSettingBytes(const std::vector<std::pair<Setting, std::string>>& values,
                                        std::string_view asRead);
    // The values ReplaceSetting refuses, writing nothing: one holding a CR or an
    // LF (LineBreak), one equal to a marker (ValueIsMarker), one with a character
    // CP932 cannot hold (Encoding, the character in detail).
    static Status CheckSettingValue(std::string_view value);
    // Reads "[NUMBER]", takes the next number, writes it back, and sets
    // NewMemoNumber, NewMemoFileName and NewMemoPath. Fails (changing nothing)
    // as ReadSetting does, with NotANumber, or with NumberAtLimit at 32767.
    // Skips every number whose memo file or Syncthing conflict copy of it
    // ("N.sync-conflict-….txt") is in the data folder; when that reaches the
    // limit, "[NUMBER]" is set to 32767 before NumberAtLimit. A data folder that
    // cannot be listed fails with its path. A
    // number in place whose sync failed is taken all the same: a crash could only
    // bring back a number whose memo file, if any, the store will not overwrite.
    // Every number up to takenUpTo counts as taken (named elsewhere, its file
    // maybe still to come).
    Status TakeNextMemoNumber(int takenUpTo = 0);

    // --- Memo log "memodata\memo.csv" ----------------------------------------
    // Makes the data folder; when that succeeds, writes the log with its header
    // (never over a log another program put there meanwhile, which is kept).
    // An existing folder (the usual case) is not an error and touches nothing;
    // a file of that name is (Io, ENOTDIR, MakeDataFolder), and so is a name
    // that cannot be examined, such as a link to nowhere (ExamineDataFolder). A folder made whose
    // sync failed is made (Written Unconfirmed).
    Result<Written> PrepareDataFolder();
    // Every line of the log as its bytes, header first, in one buffer the list
    // can take over. FileMissing, Io (EFBIG past LogMaxBytes, refused before a
    // byte is held), EmptyFile. Sets KnownLog.
    Result<LogLines> ReadLogLines();
    // Appends one line (bytes) and CR LF; a missing log gets the header first
    // (written without replace: a log that arrives meanwhile is appended to),
    // a log whose last line has no line end gets one. A failed append leaves
    // the log as it was.
    Result<Written> AppendLogEntry(std::string_view entryBytes);
    // Whether the log on disk holds what KnownLog says (false when not known).
    Result<bool> LogIsAsKnown() const;
    // One line to put back into the log: its bytes, and the bytes of the line
    // that stood before it and that line's place (0 the header) when it was taken out.
    using LogLineAfter = patapata::LogLineAfter;
    // Reads the log as it is now and rewrites it with each line put back, in
    // turn, right after the line holding its previous bytes (the one nearest
    // previousPlace), or at the end when none does; every other line is kept as
    // its bytes and ended by CR LF. The rewrite is checked at its rename as
    // RemoveLogLines' is. A missing log (looked for again a few
    // times) gets the header first, written only where no log has come since.
    // Fails as RemoveLogLines does, the log as it was.
    Result<Written> InsertLogLines(const std::vector<LogLineAfter>& lines);
    // Rewrites the log from the whole list's text (bytes; rows separated by a
    // single CR): every CR becomes CR LF, and CR LF ends the file. Atomic.
    Result<Written> RewriteLog(std::string_view listTextBytes);
    // Reads the log as it is now and rewrites it without the given lines, every
    // other line kept as its bytes, lines another program added meanwhile
    // included. Each line goes where its bytes stand at its place, or else where
    // they stand nearest to it; one the log no longer holds is left alone.
    // Right before the rename the log must still be the file read (same file,
    // size, times and bytes), and where the file system trades two names in one
    // rename (fileio::ReplaceFileAsRead), so must the log the rename took out,
    // else it is put back; when it is not, the log is read and the lines
    // removed again, a few times, after which it fails with FileChanged, the
    // log as the other program left it. changedMeanwhile, when given, tells whether the
    // log was other than KnownLog says. Fails as ReadLogLines and RewriteLog
    // do, the log as it was.
    Result<Written> RemoveLogLines(const std::vector<LogLineAt>& lines,
                                   bool* changedMeanwhile = nullptr);
    // What a rewrite of the log makes of the log as it is now (its lines,
    // header first, by the log's rule; its bytes whole in bytes()): the new
    // bytes in out, or false to leave the log as it is.
    using LogChange = patapata::LogChange;
    // Reads the log as it is now and rewrites it as change says, with the
    // last-moment check and the tries of RemoveLogLines: change is asked again
    // for each read. Written Synced, nothing written, when change says false.
    // Fails as RemoveLogLines does (FileMissing when there is no log).
    Result<Written> ChangeLog(const LogChange& change, bool* changedMeanwhile = nullptr);
    // ChangeLog, but a missing log (looked for again a few times) is handed to
    // change as no bytes at all, and what change makes of it is written only
    // where no log has come since (one that came is read, and change asked again).
    Result<Written> ChangeOrMakeLog(const LogChange& change);
    // The log's bytes as they are now, for a caller that keeps no list of them
    // (the merge, its tidy, its base): no more than LogMaxBytes, the bound of
    // ReadLogLines too (Io, EFBIG past it, refused before a byte is held);
    // errors as ReadLogLines, but an empty log is no error; KnownLog stays as it is.
    Result<std::string> ReadLogBytes() const;
    // The most any read of the log takes.
    static constexpr std::size_t LogMaxBytes = MemoLog::kMaxLogBytes;
    // The log's header line as bytes: "作成日" TAB "タイトル" TAB "フアイル名" in CP932.
    static const std::string& LogHeaderBytes();

    // --- Working memo and memo files -----------------------------------------
    bool WorkingMemoExists() const;
    // Copies "form.txt" onto "memowork.txt" chunk by chunk; without a template,
    // or when the copy fails, writes CR LF CR LF.
    Result<Written> ResetWorkingMemo();
    // First line of the working memo, decoded as memo text (UTF-8 when valid,
    // CP932 otherwise; a lone LF also ends the line). EmptyFile when empty.
    Result<std::string> ReadWorkingTitle() const;

    // What a store did: whether the memo was copied and listed, and how each
    // step went (see StoreOutcome).
    using StoreOutcome = patapata::StoreOutcome;
    // Stores the working memo under targetPath, in an order that keeps the memo
    // in reach at every instant: copies it there without ever overwriting
    // (FileExists when the name is taken), appends entryBytes to the log, and
    // only then deletes the working memo and resets it. When the append fails
    // the copy is removed again and the working memo stays as it was.
    StoreOutcome StoreWorkingMemo(const std::string& targetPath, std::string_view entryBytes);

    // Deletes the regular file JoinAppPath("memodata\") + fileName. NotPlainName
    // for a name that is not plain or is the log's, NotRegularFile for a folder,
    // FileMissing when gone. The same names are refused by the next three.
    // When the checks pass and moveAway is set, it is offered the file's path
    // first: true means it took the file away (to the user's trash), and the
    // delete is done; false, and the file is deleted.
    using MoveAway = MemoFiles::MoveAway;
    Status DeleteMemoFile(std::string_view fileName, const MoveAway& moveAway = {});
    // Moves the regular file at from (the trash's copy of a deleted memo) back
    // to JoinAppPath("memodata\") + fileName without ever replacing a file:
    // FileExists when the name is taken, FileMissing when from is gone,
    // NotRegularFile when from is no regular file, NotPlainName as above.
    // Written Unconfirmed when the data folder's sync failed.
    Result<Written> RestoreMemoFile(std::string_view fileName, const std::string& from);
    // Moves a memo file to a path outside the data folder that must be free
    // (to put a restored memo back where it came from), never replacing a file.
    Status MoveMemoFileOut(std::string_view fileName, const std::string& to);
    // The memo file of a list row exists as a regular file (false for a name that is not plain).
    bool MemoFileExists(std::string_view fileName) const;
    // Full path of a memo file named in the list: JoinAppPath("memodata\") + fileName.
    std::string MemoFilePath(std::string_view fileName) const;
    // At most maxBytes of the start of a memo file, as bytes (NotPlainName, FileMissing, Io).
    Result<std::string> ReadMemoHead(std::string_view fileName, std::size_t maxBytes) const;

    // What the file system says of a memo file, which changes whenever an
    // editor saves it (NotPlainName, FileMissing, NotRegularFile, Io): size,
    // modification and change times in nanoseconds, and which file it is. A
    // coarse clock (FAT's 2 s, a file system that keeps no nanoseconds) shows
    // as times on whole seconds.
    using MemoStamp = patapata::MemoStamp;
    Result<MemoStamp> StampMemoFile(std::string_view fileName) const;
    // Size and a hash of the first and last 4 KiB of a memo file: what catches
    // an edit that the stamp cannot (errors as ReadMemoHead).
    Result<std::uint64_t> FingerprintMemoFile(std::string_view fileName) const;
    // The print FingerprintMemoFile gives of a memo whose bytes are these.
    static std::uint64_t FingerprintMemoBytes(std::string_view bytes);
    // FingerprintMemoFile of the file at path (the working memo, a memo in the
    // trash): a copy of it has the same print.
    Result<std::uint64_t> FingerprintFileAt(const std::string& path) const;
    // A memo's head (at most maxBytes) with its stamp, through one open: the
    // stamp is the file's as it was opened, whole whether the head is the
    // whole file, and print its fingerprint (as FingerprintMemoFile) when it
    // is and print is asked for (a hash of up to 8 KiB: a caller that may not
    // need it asks FingerprintMemoBytes later). A memo whose name
    // is a symbolic link is refused (Io, ELOOP): StampMemoFile and
    // ReadMemoHead take it. Errors as ReadMemoHead.
    using StampedHead = patapata::StampedHead;
    Result<StampedHead> ReadStampedMemoHead(std::string_view fileName, std::size_t maxBytes,
                                            bool print = true) const;
    // ReadMemoHead, MemoFilePath, StampMemoFile and FingerprintMemoFile change nothing in the
    // store, so other threads may call them while this one works, as long as its file system allows
    // calls from several threads (the real one does).

    // Waits while a sync engine is bringing a new log in (a bounded while): a
    // write of ours in the middle of it would never be sent on.
    void WaitForIncomingLog() const;

private:
    // The rooms, each made for a call over this store's paths and marks.
    SettingsFile settings() const { return SettingsFile(*m_fs, m_folder, m_style); }
    MemoLog log() { return MemoLog(*m_fs, DataFolderPath, LogPath, m_style, KnownLog, WrittenLog); }
    MemoFiles memos() const { return MemoFiles(*m_fs, m_folder, DataFolderPath, m_style); }
    WorkingMemo workingMemo() const;

    std::string m_folder;
    PathStyle m_style;
    FileSystem* m_fs;
};

} // namespace patapata
