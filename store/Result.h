#pragma once

#include <cassert>
#include <cerrno>
#include <string>
#include <utility>
#include <variant>

namespace patapata {

// Why a store operation failed.
enum class ErrorCode
{
    FileMissing,    // the file (or folder) does not exist
    MarkerMissing,  // the settings file lacks the marker or its value line
    NotANumber,     // "[NUMBER]" does not hold a 16-bit decimal integer
    NumberAtLimit,  // "[NUMBER]" already holds 32767
    FileExists,     // the target name is taken; nothing was overwritten
    Encoding,       // text holds a character the file encoding cannot hold
    LineBreak,      // a value or an entry holds a line break that would split its line
    ValueIsMarker,  // a settings value that would read as a marker line
    EmptyFile,      // the file holds no line at all
    NotPlainName,   // a list name that is no memo's: it could leave the data folder, or is the log
    NotRegularFile, // the name is a folder or another non-regular file
    LockHeld,       // another copy of the program holds the program lock
    NoBaseFolder,   // a relative path has no absolute folder to stand on (working or home folder)
    FileChanged,    // the file kept changing on disk up to the moment it was to be rewritten;
                    // it was left as it is
    Damaged,        // a file the program wrote and reads back holds what it never writes
                    // (a bad checksum, another folder's or version's contents)
    Io,             // any other system failure; see sysErrno
};

// Which step of an operation with several failed, where the caller tells them apart.
enum class Step
{
    None,              // the operation's only step, or one no caller tells apart
    PublishMemo,       // copying the working memo to its name: nothing published
    RecordMemo,        // appending the memo's log line failed: the store was undone
    RecordMemoUnsure,  // the log line failed and could not be cut back: the log may list
                       // the memo, so its copy stays, and so does the working memo
    CutBackAppend,     // an append failed and so did cutting the file back: the bytes, or
                       // a part of them, may be in the file
    RemoveWorkingMemo, // deleting the working memo after the copy
    ResetWorkingMemo,  // remaking the working memo
    MakeDataFolder,    // making the data folder at a first start
    ExamineDataFolder, // the data folder's name is taken by something that cannot be examined
    MakeLog,           // writing the new data folder's log
};

struct Error
{
    ErrorCode code = ErrorCode::Io;
    Step step = Step::None;
    std::string path;   // the file the failure concerns, when there is one
    int sysErrno = 0;   // errno of the failing call, 0 when not a system failure
    std::string detail; // e.g. the character that cannot be encoded, as UTF-8

    static Error Of(ErrorCode code, std::string path = {}, std::string detail = {})
    {
        Error e;
        e.code = code;
        e.path = std::move(path);
        e.detail = std::move(detail);
        return e;
    }
    // The one reading of an errno: ENOENT is FileMissing, EEXIST FileExists,
    // every other Io; sysErrno keeps it either way.
    static Error FromErrno(std::string path, int err)
    {
        Error e = Of(err == ENOENT   ? ErrorCode::FileMissing
                     : err == EEXIST ? ErrorCode::FileExists
                                     : ErrorCode::Io,
                     std::move(path));
        e.sysErrno = err;
        return e;
    }
    // This error, as the failure of a named step.
    Error at(Step named) const&
    {
        Error e = *this;
        e.step = named;
        return e;
    }

    bool is(ErrorCode c) const { return code == c; }
    bool isFileMissing() const { return code == ErrorCode::FileMissing; }
    bool isFileExists() const { return code == ErrorCode::FileExists; }
};

// What a write that succeeded left on disk: its bytes are in place, and either
// synced to the disk or not confirmed so (a folder sync failed; a crash now
// could still lose them). Factories name the two.
class Written
{
public:
    static Written Synced() { return Written(); }
    static Written Unconfirmed(Error syncError)
    {
        Written w;
        w.m_unconfirmed = true;
        w.m_syncError = std::move(syncError);
        return w;
    }

    bool synced() const { return !m_unconfirmed; }
    bool unconfirmed() const { return m_unconfirmed; }
    // Why it is not confirmed: the failed sync, with its path and errno.
    const Error& syncError() const
    {
        assert(m_unconfirmed);
        return m_syncError;
    }

private:
    Written() = default;
    Error m_syncError;
    bool m_unconfirmed = false;
};

// Shaped like std::expected<T, Error> (C++23): holds a value or an error.
template <typename T> class [[nodiscard]] Result
{
public:
    Result(T value) : m_v(std::move(value)) {}
    Result(Error error) : m_v(std::move(error)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const&
    {
        assert(ok());
        return std::get<0>(m_v);
    }
    T& value() &
    {
        assert(ok());
        return std::get<0>(m_v);
    }
    T&& value() &&
    {
        assert(ok());
        return std::get<0>(std::move(m_v));
    }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const
    {
        assert(!ok());
        return std::get<1>(m_v);
    }
    bool failedWith(ErrorCode code) const { return !ok() && error().code == code; }
    bool isFileMissing() const { return failedWith(ErrorCode::FileMissing); }
    bool isFileExists() const { return failedWith(ErrorCode::FileExists); }

private:
    std::variant<T, Error> m_v;
};

// Result of an operation that gives no value.
class [[nodiscard]] Status
{
public:
    Status() = default;
    Status(Error error) : m_error(std::move(error)), m_ok(false) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const Error& error() const
    {
        assert(!m_ok);
        return m_error;
    }
    bool failedWith(ErrorCode code) const { return !m_ok && m_error.code == code; }
    bool isFileMissing() const { return failedWith(ErrorCode::FileMissing); }
    bool isFileExists() const { return failedWith(ErrorCode::FileExists); }

private:
    Error m_error;
    bool m_ok = true;
};

inline Status Ok()
{
    return {};
}

} // namespace patapata
