#include "store/memos/WorkingMemo.h"

#include "store/memos/MemoFiles.h"
#include "store/os/FileIo.h"
#include "store/text/TextCodec.h"

#include <cerrno>

namespace patapata {

bool WorkingMemo::WorkingMemoExists() const
{
    return IsRegularFile(m_fs, m_path);
}

Result<Written> WorkingMemo::ResetWorkingMemo() const
{
    // Chunk by chunk, as a memo is stored: a template of any size is copied.
    // A copy in place whose folder sync failed is a copy all the same.
    if (auto copied = fileio::CopyFileAtomic(m_fs, m_template, m_path))
        return copied;
    // A missing template or a failed copy gives two empty lines.
    return fileio::WriteFileAtomic(m_fs, m_path, "\r\n\r\n");
}

Result<std::string> WorkingMemo::ReadWorkingTitle() const
{
    // The title is the first line: the head of the memo is enough.
    constexpr std::size_t kTitleBytes = 64 * 1024;
    auto bytes = fileio::ReadFileHead(m_fs, m_path, kTitleBytes);
    if (!bytes)
        return bytes.error();
    if (bytes->empty())
        return Error::Of(ErrorCode::EmptyFile, m_path);
    std::string_view all = *bytes;
    const std::size_t end = all.find_first_of("\r\n");
    const bool cutOff = end == std::string_view::npos && all.size() == kTitleBytes;
    return DecodeMemoText(all.substr(0, end), cutOff);
}

StoreOutcome WorkingMemo::StoreWorkingMemo(const std::string& targetPath,
                                           std::string_view entryBytes,
                                           const AppendEntry& append) const
{
    StoreOutcome outcome;
    outcome.status =
        fileio::PublishCopy(m_fs, m_path, targetPath, outcome.copied, &outcome.temporaryLeft);
    if (!outcome.status)
        outcome.status = outcome.status.error().at(Step::PublishMemo);
    if (!outcome.copied)
        return outcome;
    // Published, though perhaps not yet durable (only the folder sync failed):
    // it is listed all the same, or a second store would copy the same memo again.
    if (auto appended = append(entryBytes); !appended) {
        // The line may be in the log after all: the copy it would name stays.
        if (appended.error().step == Step::CutBackAppend) {
            outcome.status = appended.error().at(Step::RecordMemoUnsure);
            return outcome;
        }
        // Undone: the memo is in the working memo alone, as before the store;
        // a memo another program put under the name meanwhile stays.
        outcome.status = appended.error().at(Step::RecordMemo);
        if (const int e = fileio::UnlinkCopyOf(m_fs, targetPath, m_path); e == 0 || e == EEXIST)
            outcome.copied = false;
        return outcome;
    }
    outcome.listed = true;
    // Only now may the working memo go: the memo is in a listed file.
    if (int e = m_fs.unlink(m_path)) {
        outcome.remake = Error::FromErrno(m_path, e).at(Step::RemoveWorkingMemo);
        return outcome;
    }
    // Unconfirmed: remade, only its sync failed.
    outcome.remake = ResetWorkingMemo();
    if (!outcome.remake)
        outcome.remake = outcome.remake.error().at(Step::ResetWorkingMemo);
    return outcome;
}

} // namespace patapata
