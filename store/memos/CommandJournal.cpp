#include "store/memos/CommandJournal.h"

#include "store/os/FileIo.h"
#include "store/os/HomeFile.h"

#include <cerrno>
#include <charconv>

namespace patapata {

namespace {

constexpr std::string_view kHead = "patapata-note journal 1\n";
// A journal holds a few entries of a few hundred bytes; anything larger is not ours.
constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;

// FNV-1a of the folder's bytes, as the other files of the state home are keyed.
std::uint64_t folderKey(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Reads one decimal number ended by end from text at at.
bool readNumber(std::string_view text, std::size_t& at, char end, std::uint64_t& value)
{
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr == first || ptr == last || *ptr != end)
        return false;
    at += static_cast<std::size_t>(ptr - first) + 1;
    return true;
}

// One entry: "<kind> <print> <name bytes> <line bytes>\n", the name and the
// line after it, and "\n": lengths, since a log line may hold a lone LF.
bool readEntry(std::string_view text, std::size_t& at, JournalEntry& entry)
{
    if (at + 2 > text.size() || (text[at] != 'S' && text[at] != 'D') || text[at + 1] != ' ')
        return false;
    entry.kind = text[at] == 'S' ? JournalEntry::Kind::Store : JournalEntry::Kind::Delete;
    at += 2;
    std::uint64_t nameSize = 0;
    std::uint64_t lineSize = 0;
    if (!readNumber(text, at, ' ', entry.print) || !readNumber(text, at, ' ', nameSize) ||
        !readNumber(text, at, '\n', lineSize))
        return false;
    if (nameSize > text.size() - at || lineSize > text.size() - at - nameSize ||
        at + nameSize + lineSize >= text.size() || text[at + nameSize + lineSize] != '\n')
        return false;
    entry.fileName = std::string(text.substr(at, nameSize));
    entry.line = std::string(text.substr(at + nameSize, lineSize));
    at += nameSize + lineSize + 1;
    return true;
}

} // namespace

std::string CommandJournal::PathFor(std::string_view stateHome, std::string_view folder)
{
    return HomeFilePath(stateHome, "command-", folderKey(folder), ".journal");
}

Status CommandJournal::Keep(const std::vector<JournalEntry>& entries)
{
    if (m_path.empty())
        return Ok();
    std::string bytes(kHead);
    for (const JournalEntry& e : entries) {
        bytes += e.kind == JournalEntry::Kind::Store ? "S " : "D ";
        bytes += std::to_string(e.print) + " " + std::to_string(e.fileName.size()) + " " +
                 std::to_string(e.line.size()) + "\n" + e.fileName + e.line + "\n";
    }
    // The program's own file: replaced, never followed, 0600 in a 0700 folder.
    const Result<Written> written = fileio::WritePrivateFile(m_fs, m_path, bytes);
    if (!written)
        return written.error();
    return Ok();
}

Result<std::vector<JournalEntry>> CommandJournal::Read() const
{
    std::vector<JournalEntry> entries;
    if (m_path.empty())
        return entries;
    Result<std::string> bytes = fileio::ReadPrivateFile(m_fs, m_path, kMaxBytes);
    if (!bytes && bytes.isFileMissing())
        return entries;
    if (!bytes)
        return bytes.error();
    const std::string_view text = *bytes;
    if (text.substr(0, kHead.size()) != kHead)
        return Error::Of(ErrorCode::Damaged, m_path);
    for (std::size_t at = kHead.size(); at < text.size();) {
        JournalEntry entry;
        if (!readEntry(text, at, entry))
            return Error::Of(ErrorCode::Damaged, m_path);
        entries.push_back(std::move(entry));
    }
    return entries;
}

Status CommandJournal::Clear()
{
    if (m_path.empty())
        return Ok();
    const int e = m_fs.unlink(m_path);
    if (e != 0 && e != ENOENT)
        return Error::FromErrno(m_path, e);
    return Ok();
}

} // namespace patapata
