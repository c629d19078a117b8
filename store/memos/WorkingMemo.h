#pragma once

#include "store/Result.h"
#include "store/os/FileSystem.h"

#include <functional>
#include <string>
#include <string_view>

namespace patapata {

// What StoreWorkingMemo did, as MemoStore's StoreWorkingMemo tells it.
struct StoreOutcome
{
    bool copied = false; // targetPath holds the memo
    bool listed = false; // the log lists it
    // Publishing and listing: PublishMemo (nothing done), RecordMemo (the
    // log line failed: the copy was removed again, or copied tells it
    // stays, and the working memo is untouched), RecordMemoUnsure (the
    // line may be in the log: the copy and the working memo both stay);
    // Written Unconfirmed when the memo's folder sync failed (listed all
    // the same).
    Result<Written> status = Written::Synced();
    // Remaking the working memo, once listed: RemoveWorkingMemo,
    // ResetWorkingMemo; Written Unconfirmed when remade but its sync failed.
    Result<Written> remake = Written::Synced();
    // A temporary second name of the copy that could not be removed; the
    // next start's RemoveLeftoverTemporaries takes it. Empty when none.
    std::string temporaryLeft;
};

// The working memo "memowork.txt" and its template "form.txt". What each
// operation does and how it fails is said at MemoStore's operation of the same
// name. Holds a reference to the file system only.
class WorkingMemo
{
public:
    WorkingMemo(FileSystem& fs, std::string path, std::string templatePath)
        : m_fs(fs), m_path(std::move(path)), m_template(std::move(templatePath))
    {}

    bool WorkingMemoExists() const;
    Result<Written> ResetWorkingMemo() const;
    Result<std::string> ReadWorkingTitle() const;
    // append lists the memo in the log (MemoStore's AppendLogEntry).
    using AppendEntry = std::function<Result<Written>(std::string_view entryBytes)>;
    StoreOutcome StoreWorkingMemo(const std::string& targetPath, std::string_view entryBytes,
                                  const AppendEntry& append) const;

private:
    FileSystem& m_fs;
    std::string m_path;
    std::string m_template;
};

} // namespace patapata
