#include "catalogue/sync/SyncMerge.h"

#include "catalogue/ports/MemoTrash.h"
#include "catalogue/sync/LogMerge.h"
#include "catalogue/texts/FileTexts.h"
#include "catalogue/texts/MemoTitle.h"
#include "store/MemoStore.h"
#include "store/Names.h"
#include "store/engine/SyncEngine.h"
#include "store/log/LogLines.h"
#include "store/os/FileIo.h"
#include "store/text/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>
#include <utility>

namespace patapata {

namespace {

// Merges planned again while another program keeps changing the log.
constexpr int kRounds = 3;
// Looks for a log being replaced by a sync engine (a gap of about a millisecond).
constexpr int kLooks = 5;
constexpr std::chrono::milliseconds kLookApart{25};

// The number a name of the data folder holds: a memo's or a conflict copy's
// (as ParseConflictCopy reads one). Not the store's MemoNumberInUseBy, which
// also counts the engine's temporaries: the plan takes those apart (incoming).
int numberHeldBy(std::string_view name)
{
    if (const int n = MemoNumberOf(name))
        return n;
    if (const auto copy = ParseConflictCopy(name); copy && copy->of == ConflictCopy::Of::Memo)
        return MemoNumberOf(copy->original);
    return 0;
}

// The line with its file name field replaced; every other byte kept.
std::string withFileName(std::string_view line, std::string_view name)
{
    if (std::count(line.begin(), line.end(), '\t') < 2)
        return std::string(line);
    const std::string_view old = LogField(line, 2);
    const std::size_t at = static_cast<std::size_t>(old.data() - line.data());
    std::string out(line.substr(0, at));
    out += name;
    out += line.substr(at + old.size());
    return out;
}

std::vector<std::string> linesOf(std::string bytes)
{
    const LogLines lines(std::move(bytes));
    return std::vector<std::string>(lines.begin(), lines.end());
}

// Oldest first, by the time in their names: the same order on every machine.
bool olderCopy(const std::pair<std::string, ConflictCopy>& a,
               const std::pair<std::string, ConflictCopy>& b)
{
    return std::tie(a.second.date, a.second.time, a.first) <
           std::tie(b.second.date, b.second.time, b.first);
}

// What a name stands for, never followed: a link or a folder named as a copy is none.
enum class Entry
{
    File,
    Other,
    Missing,
    Unknown // the call failed: nothing can be decided on it
};

Entry entryAt(FileSystem& fs, const std::string& path)
{
    struct stat st;
    if (const int e = fs.lstat(path, st); e != 0)
        return e == ENOENT ? Entry::Missing : Entry::Unknown;
    return S_ISREG(st.st_mode) ? Entry::File : Entry::Other;
}

long long nanosOf(const struct stat& st)
{
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// The log, with the store's bound, looked for again while a sync engine replaces it.
Result<std::string> readLooking(const MemoStore& store)
{
    auto bytes = store.ReadLogBytes();
    for (int look = 1; look < kLooks && bytes.isFileMissing(); ++look) {
        std::this_thread::sleep_for(kLookApart);
        bytes = store.ReadLogBytes();
    }
    return bytes;
}

enum class CopyRead
{
    Log,
    NotOurs, // named as a copy of the log, and none
    Unreadable
};

// A conflict copy of the log, read as the store reads the log (within its
// bound) into lines, when it is one.
CopyRead readLogCopy(FileSystem& fs, const std::string& path, std::vector<std::string>* lines)
{
    // Its start first: a file of NULs is told apart without reading it all.
    const auto head = fileio::ReadFileHead(fs, path, MemoStore::LogHeaderBytes().size() + 2);
    if (!head)
        return CopyRead::Unreadable;
    if (!IsLogCopyBytes(*head))
        return CopyRead::NotOurs;
    auto read = fileio::ReadFileLines(fs, path);
    if (!read)
        return read.error().sysErrno == EFBIG ? CopyRead::NotOurs : CopyRead::Unreadable;
    if (!IsLogCopyBytes(read->bytes()))
        return CopyRead::NotOurs;
    if (lines)
        lines->assign(read->begin(), read->end());
    return CopyRead::Log;
}

// A name as a message shows it: 「42.txt」.
std::string quoted(std::string_view name)
{
    return "「" + std::string(name) + "」";
}

// Names as a message lists them: 「42.txt」、「43.txt」.
std::string nameList(const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : "、") + quoted(name);
    return list;
}

std::string cannotMerge(const std::string& why)
{
    return why + "ので、競合コピーをまとめられませんでした。ファイルはどれも元のままです。";
}

} // namespace

struct SyncMerge::Plan
{
    using Copy = std::pair<std::string, ConflictCopy>; // name, what it is
    std::vector<Copy> logCopies;
    std::vector<Copy> memoCopies;
    std::vector<Copy> settingsCopies;
    std::vector<std::vector<std::string>> theirLogs; // each log copy's lines
    std::set<int> numbersHeld;                       // by the data folder's names
    int incoming = 0;        // the highest number of a memo the engine is bringing in
    std::set<int> memoFiles; // numbers of the memo files there

    std::string logBytes; // the log as read: it must still be so when written
    std::vector<std::string> merged;
    bool logChanges = false;

    struct Move
    {
        std::string from;     // the copy's path
        std::string fromName; // its name
        std::string toName;   // "12.txt"
    };
    std::vector<Move> moves;
    std::vector<std::string> sameAsMemo; // copies that hold what their memo holds
    int highestNew = 0;                  // the highest number a memo moved to
    // Lines made for memos no line named, and made lines a copy's line replaced.
    std::vector<std::pair<int, std::string>> made;
    std::set<std::string> replaced;
};

SyncMerge::SyncMerge(MemoStore& store, std::string stateHome, MemoTrash* trash)
    : m_store(store), m_stateHome(std::move(stateHome)), m_trash(trash), m_dateOf(LogDateOf)
{}

std::string SyncMerge::baseKey() const
{
    // The canonical path's bytes: one catalogue reached by two paths keeps one base.
    return fileio::CanonicalFolder(m_store.fileSystem(), m_store.DataFolderPath);
}

bool SyncMerge::HasConflictCopies() const
{
    FileSystem& fs = m_store.fileSystem();
    std::vector<std::string> names;
    if (fs.listFolder(m_store.DataFolderPath, names) == 0) {
        for (const std::string& name : names)
            if (const auto copy = ParseConflictCopy(name);
                copy && copy->of != ConflictCopy::Of::Settings &&
                entryAt(fs, m_store.MemoFilePath(name)) != Entry::Other)
                return true;
    }
    names.clear();
    if (fs.listFolder(m_store.programFolder(), names) == 0) {
        for (const std::string& name : names)
            if (const auto copy = ParseConflictCopy(name);
                copy && copy->of == ConflictCopy::Of::Settings &&
                entryAt(fs, m_store.JoinAppPath(name)) != Entry::Other)
                return true;
    }
    return false;
}

bool SyncMerge::HasBase() const
{
    LogBase base(m_stateHome, m_store.fileSystem());
    const std::string path = base.PathFor(baseKey());
    struct stat st;
    // A link in its place is no base: it is never read.
    return !path.empty() && m_store.fileSystem().lstat(path, st) == 0 && S_ISREG(st.st_mode);
}

void SyncMerge::KeepLogAsBase()
{
    FileSystem& fs = m_store.fileSystem();
    std::vector<std::string> names;
    if (fs.listFolder(m_store.DataFolderPath, names) != 0)
        return;
    for (const std::string& name : names)
        if (const auto copy = ParseConflictCopy(name);
            copy && copy->of == ConflictCopy::Of::Log &&
            readLogCopy(fs, m_store.MemoFilePath(name), nullptr) != CopyRead::NotOurs)
            return; // the next merge needs the base as it was
    auto bytes = m_store.ReadLogBytes();
    if (!bytes)
        return;
    // A log this run wrote (a store, a delete, a merge), not one the engine
    // brought: the other machine has not seen it.
    if (m_store.WrittenLog.known && FileMark::Of(*bytes) == m_store.WrittenLog)
        return;
    LogBase base(m_stateHome, fs);
    // A base not kept only makes the next merge keep more lines.
    static_cast<void>(base.Keep(baseKey(), *bytes));
}

void SyncMerge::readDeleted()
{
    if (m_deletedRead)
        return;
    m_deletedRead = true;
    // A file past its bounds is ignored, and made anew by the next keep.
    auto read = LogBase(m_stateHome, m_store.fileSystem()).ReadDeleted(baseKey());
    if (!read)
        return;
    std::vector<std::string> kept = std::move(read).value();
    kept.insert(kept.end(), m_deletedHere.begin(), m_deletedHere.end());
    m_deletedHere = std::move(kept);
}

void SyncMerge::keepDeleted()
{
    LogBase base(m_stateHome, m_store.fileSystem());
    static_cast<void>(base.KeepDeleted(baseKey(), m_deletedHere));
}

void SyncMerge::NoteDeleted(const std::vector<std::string>& lines)
{
    readDeleted();
    m_deletedHere.insert(m_deletedHere.end(), lines.begin(), lines.end());
    keepDeleted();
}

void SyncMerge::NoteRestored(std::string_view line)
{
    readDeleted();
    if (const auto at = std::find(m_deletedHere.rbegin(), m_deletedHere.rend(), line);
        at != m_deletedHere.rend()) {
        m_deletedHere.erase(std::next(at).base());
        keepDeleted();
    }
}

std::vector<bool> SyncMerge::deletedHere(const std::vector<std::string_view>& lines) const
{
    std::vector<bool> drop(lines.size(), false);
    if (m_deletedHere.empty())
        return drop;
    const std::set<std::string_view> deleted(m_deletedHere.begin(), m_deletedHere.end());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!deleted.count(lines[i]))
            continue;
        // Only a memo that is still gone: one its file came back with stays listed.
        const std::string_view name = LogField(lines[i], 2);
        drop[i] = IsPlainFileName(std::string(name)) &&
                  entryAt(m_store.fileSystem(), m_store.MemoFilePath(std::string(name))) ==
                      Entry::Missing;
    }
    return drop;
}

namespace {

std::vector<std::string_view> viewsOf(const std::vector<std::string>& lines)
{
    return {lines.begin(), lines.end()};
}

// lines without those drop marks.
void dropLines(std::vector<std::string>& lines, const std::vector<bool>& drop)
{
    std::vector<std::string> kept;
    kept.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!drop[i])
            kept.push_back(std::move(lines[i]));
    lines = std::move(kept);
}

// A log line's date and title: lines that share them are twins.
using TwinKey = std::pair<std::string_view, std::string_view>;

// The lines (by place, header left out) of each date and title a chosen line has.
std::map<TwinKey, std::vector<std::size_t>> twinsOf(const std::vector<std::string_view>& lines,
                                                    const std::function<bool(std::size_t)>& chosen)
{
    auto keyOf = [&](std::size_t i) {
        return TwinKey{LogField(lines[i], 0), LogField(lines[i], 1)};
    };
    std::set<TwinKey> keys;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (chosen(i))
            keys.insert(keyOf(i));
    std::map<TwinKey, std::vector<std::size_t>> twins;
    if (keys.empty())
        return twins;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (const TwinKey key = keyOf(i); keys.count(key))
            twins[key].push_back(i);
    return twins;
}

// How well a log line fits a memo of this date and title: the title weighs
// more than the date, so a memo edited since still finds its line.
int pairingScore(std::string_view line, std::string_view date, std::string_view title)
{
    return (LogField(line, 1) == title ? 2 : 0) + (LogField(line, 0) == date ? 1 : 0);
}

} // namespace

std::vector<bool> SyncMerge::duplicatesMadeHere(const std::vector<std::string_view>& lines) const
{
    std::vector<bool> duplicate(lines.size(), false);
    if (m_movedHere.empty())
        return duplicate;
    const auto twins = twinsOf(lines, [&](std::size_t i) {
        return m_movedHere.count(std::string(LogField(lines[i], 2))) > 0;
    });
    FileSystem& fs = m_store.fileSystem();
    std::map<std::string, std::optional<std::string>> bytesOf;
    auto bytesIn = [&](std::string_view name) -> const std::optional<std::string>& {
        auto [at, fresh] = bytesOf.try_emplace(std::string(name));
        if (fresh && MemoNumberOf(name) > 0 &&
            entryAt(fs, m_store.MemoFilePath(at->first)) == Entry::File)
            if (auto bytes = fileio::ReadWholeFile(fs, m_store.MemoFilePath(at->first)))
                at->second = std::move(bytes).value();
        return at->second;
    };
    for (const auto& [key, at] : twins) {
        for (std::size_t i : at) {
            const std::string_view mine = LogField(lines[i], 2);
            if (!m_movedHere.count(std::string(mine)))
                continue;
            for (std::size_t j : at) {
                const std::string_view other = LogField(lines[j], 2);
                if (MemoNumberOf(other) == 0 || MemoNumberOf(other) >= MemoNumberOf(mine))
                    continue;
                const auto& a = bytesIn(mine);
                const auto& b = bytesIn(other);
                if (a && b && *a == *b) {
                    duplicate[i] = true;
                    break;
                }
            }
        }
    }
    return duplicate;
}

std::vector<std::string_view> SyncMerge::tidied(const std::vector<std::string_view>& lines,
                                                std::set<std::string>* duplicates) const
{
    std::vector<std::string_view> kept;
    const std::vector<bool> deleted = deletedHere(lines);
    const std::vector<bool> twice = duplicatesMadeHere(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (twice[i] && duplicates)
            duplicates->insert(std::string(LogField(lines[i], 2)));
        if (!deleted[i] && !twice[i])
            kept.push_back(lines[i]);
    }
    const std::vector<bool> stale = staleTwins(kept);
    std::vector<std::string_view> out;
    out.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!stale[i])
            out.push_back(kept[i]);
    return out;
}

bool SyncMerge::TidyLog()
{
    readDeleted();
    auto log = m_store.ReadLogBytes();
    if (!log)
        return false;
    const LogLines lines(std::move(log).value());
    const std::vector<std::string_view> now(lines.begin(), lines.end());
    if (tidied(now).size() == now.size())
        return false;
    // Decided again on the log as it is right before the rewrite.
    std::set<std::string> duplicates;
    const Result<Written> written =
        m_store.ChangeLog([&](const LogLines& current, std::string& out) {
            duplicates.clear();
            const std::vector<std::string_view> all(current.begin(), current.end());
            const std::vector<std::string_view> kept = tidied(all, &duplicates);
            if (kept.size() == all.size())
                return false;
            // A file another line still names stays.
            for (std::size_t i = 1; i < kept.size(); ++i)
                duplicates.erase(std::string(LogField(kept[i], 2)));
            out = CrLfText(kept);
            return true;
        });
    // Not written: the lines stay listed until the next look.
    if (!written)
        return false;
    // A duplicate no line names now goes the way of a merged copy: its bytes are
    // listed under the other machine's number.
    for (const std::string& name : duplicates) {
        m_movedHere.erase(name);
        static_cast<void>(removeCopy(m_store.MemoFilePath(name)));
    }
    return true;
}

std::vector<bool> SyncMerge::staleTwins(const std::vector<std::string_view>& lines) const
{
    // A line naming a memo by a number whose file holds another memo goes when
    // a twin (same date and title) names a file that holds its memo, and that
    // other memo's file keeps a line of its own: neither memo leaves the list.
    std::vector<bool> stale(lines.size(), false);
    // Lines naming each file; memo names counted by number, as a follow of a
    // full log does this every time.
    std::vector<int> byNumber(LargestMemoNumber + 1, 0);
    std::unordered_map<std::string_view, int> byName;
    auto naming = [&](std::string_view file) -> int& {
        const int n = MemoNumberOf(file);
        return n > 0 && n <= LargestMemoNumber ? byNumber[static_cast<std::size_t>(n)]
                                               : byName[file];
    };
    for (std::size_t i = 1; i < lines.size(); ++i)
        ++naming(LogField(lines[i], 2));
    // Only a file two lines name can have a stale one: most logs need no file read.
    const auto twins =
        twinsOf(lines, [&](std::size_t i) { return naming(LogField(lines[i], 2)) > 1; });
    FileSystem& fs = m_store.fileSystem();
    std::map<std::string, std::optional<std::string>> titles; // file -> title, if read
    auto titleIn = [&](std::string_view name) -> const std::optional<std::string>& {
        auto [at, fresh] = titles.try_emplace(std::string(name));
        if (fresh && MemoNumberOf(name) > 0) {
            const FirstLine first = ReadFirstLine(fs, m_store.MemoFilePath(at->first));
            if (first.err == 0 && first.regular)
                at->second = TitleOf(first).bytes;
        }
        return at->second;
    };
    for (const auto& [key, at] : twins) {
        if (at.size() < 2)
            continue;
        const std::string title(key.second);
        bool held = false;
        for (std::size_t i : at) {
            const auto& t = titleIn(LogField(lines[i], 2));
            held = held || (t && *t == title);
        }
        if (!held)
            continue;
        for (std::size_t i : at) {
            const std::string_view file = LogField(lines[i], 2);
            const auto& t = titleIn(file);
            if (int& named = naming(file); t && *t != title && named > 1) {
                stale[i] = true;
                --named;
            }
        }
    }
    return stale;
}

// Left whole for now: the merge is to be rebuilt as rules apart from their actions.
// NOLINTNEXTLINE(readability-function-size)
bool SyncMerge::planMerge(Plan& plan, SyncMergeOutcome& outcome)
{
    FileSystem& fs = m_store.fileSystem();
    std::vector<std::string> names;
    if (fs.listFolder(m_store.DataFolderPath, names) != 0) {
        outcome.message = cannotMerge(texts::DataFolder() + " を読めない");
        return false;
    }
    for (const std::string& name : names) {
        // Most names are memos: the test for a copy's mark comes first.
        if (name.find(names::ConflictMark) == std::string::npos)
            continue;
        const auto copy = ParseConflictCopy(name);
        if (!copy || copy->of == ConflictCopy::Of::Settings)
            continue;
        if (const Entry entry = entryAt(fs, m_store.MemoFilePath(name)); entry != Entry::File) {
            if (entry != Entry::Unknown)
                continue;
            outcome.message = cannotMerge(quoted(name) + "を調べられない");
            return false;
        }
        (copy->of == ConflictCopy::Of::Log ? plan.logCopies : plan.memoCopies)
            .emplace_back(name, *copy);
    }
    std::vector<std::string> programNames;
    if (fs.listFolder(m_store.programFolder(), programNames) == 0) {
        for (const std::string& name : programNames) {
            const auto copy = ParseConflictCopy(name);
            if (!copy || copy->of != ConflictCopy::Of::Settings)
                continue;
            const Entry entry = entryAt(fs, m_store.JoinAppPath(name));
            if (entry == Entry::File)
                plan.settingsCopies.emplace_back(name, *copy);
            else if (entry == Entry::Unknown) {
                outcome.message = cannotMerge(quoted(name) + "を調べられない");
                return false;
            }
        }
    }
    std::sort(plan.logCopies.begin(), plan.logCopies.end(), olderCopy);
    std::sort(plan.memoCopies.begin(), plan.memoCopies.end(), olderCopy);
    std::sort(plan.settingsCopies.begin(), plan.settingsCopies.end(), olderCopy);
    if (!screenCopies(plan, outcome))
        return false;
    outcome.copiesFound = static_cast<int>(plan.logCopies.size() + plan.memoCopies.size() +
                                           plan.settingsCopies.size());
    if (plan.logCopies.empty() && plan.memoCopies.empty())
        return true;
    for (const std::string& name : names) {
        if (const int n = numberHeldBy(name))
            plan.numbersHeld.insert(n);
        if (const int n = MemoNumberOf(name))
            plan.memoFiles.insert(n);
        // The engine renames its temporary over whatever took the name meanwhile.
        if (const std::string_view inner = SyncEngineTemporaryOf(name); !inner.empty())
            if (const int n = MemoNumberOf(inner);
                n > 0 && SyncEngineTemporaryHoldsNumber(fs, m_store.MemoFilePath(name)))
                plan.incoming = std::max(plan.incoming, n);
    }

    // The log: ours, then each copy merged in against the base, oldest first.
    auto log = readLooking(m_store);
    if (!log) {
        outcome.message = cannotMerge(texts::LogFile() + " を読めない");
        return false;
    }
    plan.logBytes = std::move(log).value();
    plan.merged = linesOf(plan.logBytes);
    const std::vector<std::string> ours = plan.merged;
    LogBase base(m_stateHome, fs);
    // With no base (a first meeting) the merge keeps every line of both.
    auto baseBytes = base.Read(baseKey());
    const std::vector<std::string> baseLines =
        baseBytes ? linesOf(std::move(baseBytes).value()) : std::vector<std::string>();
    for (std::vector<std::string>& theirs : plan.theirLogs)
        plan.merged = MergeLogLines(baseLines, plan.merged, std::exchange(theirs, {}));

    // A memo deleted here stays deleted, whatever the copies' base says.
    readDeleted();
    if (!m_deletedHere.empty())
        dropLines(plan.merged, deletedHere(viewsOf(plan.merged)));

    // A memo's copy that came before the log's: its memo got a line of this
    // run's making, which the line the other machine wrote for it replaces.
    if (!plan.logCopies.empty() && !m_made.empty()) {
        const std::set<std::string> ourLines(ours.begin(), ours.end());
        std::set<std::size_t> drop;
        for (std::size_t i = 1; i < plan.merged.size(); ++i) {
            const std::string& line = plan.merged[i];
            const int n = MemoNumberOf(LogField(line, 2));
            if (n == 0 || ourLines.count(line))
                continue;
            std::size_t best = 0;
            int bestScore = -1;
            for (const MadeLine& made : m_made) {
                if (made.number != n || plan.replaced.count(made.line))
                    continue;
                const auto at = std::find(plan.merged.begin() + 1, plan.merged.end(), made.line);
                if (at == plan.merged.end())
                    continue;
                const int score = pairingScore(made.line, LogField(line, 0), LogField(line, 1));
                if (score > bestScore) {
                    bestScore = score;
                    best = static_cast<std::size_t>(at - plan.merged.begin());
                }
            }
            if (bestScore < 0)
                continue;
            plan.replaced.insert(plan.merged[best]);
            plan.merged[i] = withFileName(line, LogField(plan.merged[best], 2));
            drop.insert(best);
        }
        std::vector<std::string> kept;
        kept.reserve(plan.merged.size());
        for (std::size_t i = 0; i < plan.merged.size(); ++i)
            if (!drop.count(i))
                kept.push_back(std::move(plan.merged[i]));
        plan.merged = std::move(kept);
    }

    // A log copy written before a merge moved a memo still names it by its old
    // number, whose file now holds the other machine's memo.
    if (!plan.logCopies.empty())
        dropLines(plan.merged, staleTwins(viewsOf(plan.merged)));

    // Every number in use, so a memo moved takes one nobody has.
    // A number handed out before must not come again: an unreadable settings
    // file stops the merge.
    int highest = 0;
    auto numberIn = [&](Result<std::string> bytes, const std::string& name) {
        if (!bytes && !bytes.isFileMissing()) {
            outcome.message = cannotMerge(quoted(name) + "を読めない");
            return false;
        }
        int number = 0;
        if (bytes) {
            if (auto value = MemoStore::SettingValueIn(std::move(bytes).value(), Setting::Number);
                value && ParseSettingNumber(*value, number))
                highest = std::max(highest, number);
        }
        return true;
    };
    if (!numberIn(m_store.ReadSettingsBytes(), std::string(names::SettingsFile)))
        return false;
    for (const auto& [name, copy] : plan.settingsCopies)
        if (!numberIn(fileio::ReadBoundedFile(fs, m_store.JoinAppPath(name), SettingsMaxBytes),
                      name))
            return false;
    for (std::size_t i = 1; i < plan.merged.size(); ++i)
        highest = std::max(highest, MemoNumberOf(LogField(plan.merged[i], 2)));
    if (!plan.numbersHeld.empty())
        highest = std::max(highest, *plan.numbersHeld.rbegin());
    highest = std::max(highest, plan.incoming);
    int next = highest + 1;

    // Each number taken twice: the memo in place and its copies, each paired
    // with the line that names its title and date best.
    std::map<int, std::vector<std::string>> copiesOf;
    for (const auto& [name, copy] : plan.memoCopies)
        copiesOf[MemoNumberOf(copy.original)].push_back(name);
    std::vector<std::string> fresh; // lines of memos no line named
    std::set<int> takenNow;         // numbers this plan gave a copy
    for (const auto& [number, copyNames] : copiesOf) {
        const std::string memoName = std::to_string(number) + ".txt";
        struct File
        {
            std::string name;
            std::string path;
            FirstLine first;
            MemoTitle title;
            int line = -1; // the line paired with it
        };
        std::vector<File> files;
        const std::string inPlace = m_store.MemoFilePath(memoName);
        const Entry place = entryAt(fs, inPlace);
        if (place == Entry::Unknown) {
            outcome.message = cannotMerge(quoted(memoName) + "を調べられない");
            return false;
        }
        const bool placeHeld = place == Entry::File;
        if (placeHeld)
            files.push_back({memoName, inPlace, ReadFirstLine(fs, inPlace), {}, -1});
        // A copy that holds what a memo holds is only a second name of it: its
        // own memo's, or one it was moved to already (by the other machine's
        // merge, whose result came before the copy's removal).
        // number named again: a lambda may not capture a structured binding before C++20's
        // clang 16.
        auto sameAsAMemo = [&, number = number](const std::string& path) {
            struct stat copy;
            if (fs.lstat(path, copy) != 0)
                return false;
            std::optional<std::string> copyBytes;
            auto holdsIt = [&](int k) {
                const std::string memo = m_store.MemoFilePath(std::to_string(k) + ".txt");
                struct stat st;
                if (fs.lstat(memo, st) != 0 || !S_ISREG(st.st_mode) || st.st_size != copy.st_size)
                    return false;
                if (!copyBytes) {
                    auto bytes = fileio::ReadWholeFile(fs, path);
                    if (!bytes)
                        return false;
                    copyBytes = std::move(bytes).value();
                }
                auto bytes = fileio::ReadWholeFile(fs, memo);
                return bytes && *bytes == *copyBytes;
            };
            if (placeHeld && holdsIt(number))
                return true;
            for (auto k = plan.memoFiles.upper_bound(number); k != plan.memoFiles.end(); ++k)
                if (holdsIt(*k))
                    return true;
            return false;
        };
        for (const std::string& name : copyNames) {
            const std::string path = m_store.MemoFilePath(name);
            if (sameAsAMemo(path)) {
                plan.sameAsMemo.push_back(path);
                continue;
            }
            files.push_back({name, path, ReadFirstLine(fs, path), {}, -1});
        }
        for (File& f : files) {
            if (f.first.err != 0 || !f.first.regular) {
                outcome.message = cannotMerge(quoted(f.name) + "を読めない");
                return false;
            }
            f.title = TitleOf(f.first);
        }
        std::vector<int> lines;
        for (std::size_t i = 1; i < plan.merged.size(); ++i)
            if (LogField(plan.merged[i], 2) == memoName)
                lines.push_back(static_cast<int>(i));
        // Best pairs first; on a tie the earlier line and the memo in place.
        struct Pair
        {
            int score;
            int line;
            std::size_t file;
        };
        std::vector<Pair> pairs;
        for (int line : lines)
            for (std::size_t f = 0; f < files.size(); ++f) {
                const std::string_view l = plan.merged[static_cast<std::size_t>(line)];
                const int score =
                    pairingScore(l, m_dateOf(files[f].first.modified), files[f].title.bytes);
                pairs.push_back({score, line, f});
            }
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const Pair& a, const Pair& b) { return a.score > b.score; });
        std::set<int> paired;
        for (const Pair& p : pairs) {
            if (files[p.file].line >= 0 || paired.count(p.line))
                continue;
            files[p.file].line = p.line;
            paired.insert(p.line);
        }
        for (File& f : files) {
            const bool isCopy = f.name != memoName;
            std::string newName = memoName;
            // The other machine's merge moved this memo already, and its log
            // came before the memo: a line above this number names a file not
            // there yet, with this memo's title.
            int movedTo = 0;
            for (std::size_t i = 1; isCopy && f.line < 0 && i < plan.merged.size(); ++i) {
                const int k = MemoNumberOf(LogField(plan.merged[i], 2));
                if (k > number && LogField(plan.merged[i], 1) == f.title.bytes &&
                    !plan.memoFiles.count(k) && !plan.numbersHeld.count(k) && !takenNow.count(k))
                    movedTo = k;
            }
            if (movedTo > 0) {
                takenNow.insert(movedTo);
                plan.highestNew = std::max(plan.highestNew, movedTo);
                newName = std::to_string(movedTo) + ".txt";
                plan.moves.push_back({f.path, f.name, newName});
                outcome.renumbered.emplace_back(f.name, newName);
                continue;
            }
            if (isCopy) {
                if (next > LargestMemoNumber) {
                    outcome.message = cannotMerge(
                        "メモ番号が " + std::to_string(LargestMemoNumber) + " に達していて、" +
                        quoted(f.name) + "に新しい番号を付けられない");
                    return false;
                }
                plan.highestNew = std::max(plan.highestNew, next);
                // Taken for the rest of the plan: a later copy would take it again.
                takenNow.insert(next);
                newName = std::to_string(next++) + ".txt";
                plan.moves.push_back({f.path, f.name, newName});
                outcome.renumbered.emplace_back(f.name, newName);
            }
            if (f.line >= 0) {
                if (isCopy)
                    plan.merged[static_cast<std::size_t>(f.line)] =
                        withFileName(plan.merged[static_cast<std::size_t>(f.line)], newName);
            } else {
                fresh.push_back(m_dateOf(f.first.modified) + "\t" + f.title.bytes + "\t" + newName);
                plan.made.emplace_back(number, fresh.back());
            }
        }
    }
    plan.merged.insert(plan.merged.end(), fresh.begin(), fresh.end());
    if (plan.merged.empty())
        plan.merged.push_back(MemoStore::LogHeaderBytes());
    plan.logChanges = plan.merged != ours || !plan.moves.empty();
    return true;
}

bool SyncMerge::screenCopies(Plan& plan, SyncMergeOutcome& outcome)
{
    FileSystem& fs = m_store.fileSystem();
    std::vector<Plan::Copy> logs;
    for (Plan::Copy& copy : plan.logCopies) {
        std::vector<std::string> lines;
        switch (readLogCopy(fs, m_store.MemoFilePath(copy.first), &lines)) {
        case CopyRead::Log:
            logs.push_back(std::move(copy));
            plan.theirLogs.push_back(std::move(lines));
            break;
        case CopyRead::NotOurs:
            outcome.notCopies.push_back(copy.first);
            break;
        case CopyRead::Unreadable:
            outcome.message = cannotMerge(quoted(copy.first) + "を読めない");
            return false;
        }
    }
    plan.logCopies = std::move(logs);
    // A settings copy that cannot be read otherwise stops the merge where its
    // number is read: a number handed out there must not come again.
    std::erase_if(plan.settingsCopies, [&](const Plan::Copy& copy) {
        auto bytes = fileio::ReadBoundedFile(fs, m_store.JoinAppPath(copy.first), SettingsMaxBytes);
        const bool none = bytes ? !IsSettingsCopyBytes(*bytes) : bytes.error().sysErrno == EFBIG;
        if (none)
            outcome.notCopies.push_back(copy.first);
        return none;
    });
    return true;
}

bool SyncMerge::removeCopy(const std::string& path)
{
    if (m_trash && m_trash->MoveToTrash(path).trashed)
        return true;
    // Its lines or its memo are in the catalogue now: a copy left would be merged again.
    return m_store.fileSystem().unlink(path) == 0;
}

bool SyncMerge::mergeSettings(const Plan& plan, SyncMergeOutcome& outcome)
{
    FileSystem& fs = m_store.fileSystem();
    const std::string iniPath = m_store.JoinAppPath(names::SettingsFile);
    for (int round = 0; round < kRounds; ++round) {
        auto ini = m_store.ReadSettingsBytes();
        if (!ini)
            return false;
        struct stat ours;
        const long long ourTime = fs.stat(iniPath, ours) == 0 ? nanosOf(ours) : LLONG_MIN;
        int number = 0;
        const auto ourNumber = MemoStore::SettingValueIn(*ini, Setting::Number);
        const bool numberRead = ourNumber && ParseSettingNumber(*ourNumber, number);
        const int ourValue = number;
        number = std::max(number, plan.highestNew);
        // The caption of the file saved last; ours on the same time.
        const auto ourTitle = MemoStore::SettingValueIn(*ini, Setting::Title);
        std::optional<std::string> title;
        long long newest = ourTime;
        for (const auto& [name, copy] : plan.settingsCopies) {
            const std::string path = m_store.JoinAppPath(name);
            struct stat st;
            auto bytes = fileio::ReadBoundedFile(fs, path, SettingsMaxBytes);
            if (!bytes || fs.stat(path, st) != 0)
                return false;
            int theirs = 0;
            if (auto value = MemoStore::SettingValueIn(*bytes, Setting::Number);
                value && ParseSettingNumber(*value, theirs))
                number = std::max(number, theirs);
            if (nanosOf(st) > newest) {
                newest = nanosOf(st);
                title = MemoStore::SettingValueIn(*bytes, Setting::Title);
            }
        }
        std::vector<std::pair<Setting, std::string>> values;
        // A number this program cannot read is left for ﾒﾓ点検 to show.
        if (numberRead && number > ourValue)
            values.emplace_back(Setting::Number, std::to_string(number));
        if (title && ourTitle && *title != *ourTitle)
            values.emplace_back(Setting::Title, *title);
        // An editor is a path on one machine: the one this run uses stays.
        const auto ourEditor = MemoStore::SettingValueIn(*ini, Setting::Editor);
        if (!plan.settingsCopies.empty() && ourEditor && !m_store.EditorCommand.empty() &&
            DecodeCp932(*ourEditor) != m_store.EditorCommand) {
            if (auto editor = EncodeCp932(m_store.EditorCommand))
                values.emplace_back(Setting::Editor, std::move(editor).value());
        }
        if (values.empty())
            return true;
        const Result<Written> written = m_store.ReplaceSettingBytes(values, *ini);
        if (written) {
            outcome.settingsWritten = true;
            if (written->unconfirmed())
                outcome.message +=
                    texts::NotConfirmedOnDisk(texts::SettingsFile(), "をまとめました");
            return true;
        }
        if (!written.error().is(ErrorCode::FileChanged))
            return false;
    }
    return false;
}

Result<Written> SyncMerge::writeMergedLog(const Plan& plan)
{
    // Through the store, which checks right before its rename that the log is
    // still the file it read: only a log still as this merge read it is replaced.
    bool changed = false;
    const Result<Written> written = m_store.ChangeLog([&](const LogLines& now, std::string& out) {
        changed = now.bytes() != plan.logBytes;
        if (changed)
            return false;
        out = CrLfText(plan.merged);
        return true;
    });
    // Changed or gone since it was read: the merge is planned again.
    if ((written && changed) || written.isFileMissing())
        return Error::Of(ErrorCode::FileChanged, m_store.LogPath);
    return written;
}

void SyncMerge::dropMerged(const Plan& plan, SyncMergeOutcome& outcome)
{
    // From here the log lists what the copies held: they go.
    std::vector<std::string> left;
    auto drop = [&](const std::string& path, const std::string& name) {
        if (removeCopy(path))
            ++outcome.copiesMerged;
        else
            left.push_back(name);
    };
    for (const auto& [name, copy] : plan.logCopies)
        drop(m_store.MemoFilePath(name), name);
    for (const Plan::Move& move : plan.moves)
        drop(move.from, move.fromName);
    for (const std::string& path : plan.sameAsMemo)
        drop(path, path.substr(path.find_last_of('/') + 1));
    if (mergeSettings(plan, outcome)) {
        for (const auto& [name, copy] : plan.settingsCopies)
            drop(m_store.JoinAppPath(name), name);
    } else if (!plan.settingsCopies.empty()) {
        outcome.message +=
            texts::SettingsFile() + " を書き換えられなかったので、その競合コピーは残してあります。";
    }
    if (!left.empty()) {
        outcome.message += "競合コピー" + nameList(left) +
                           "をまとめましたが、ごみ箱に入れることも削除する"
                           "こともできませんでした。";
    }
}

bool SyncMerge::carryOut(Plan& plan, SyncMergeOutcome& outcome)
{
    FileSystem& fs = m_store.fileSystem();
    std::vector<const Plan::Move*> published;
    // Undone when the log cannot take them: the copies still hold every memo.
    // A name the engine has filled since with the other machine's memo is theirs.
    auto takeBack = [&] {
        std::vector<const Plan::Move*> stays;
        std::vector<std::string> left;
        for (const Plan::Move* move : published) {
            const int e = fileio::UnlinkCopyOf(fs, m_store.MemoFilePath(move->toName), move->from);
            if (e != 0 && e != EEXIST) {
                stays.push_back(move);
                left.push_back(move->toName);
            }
        }
        published = std::move(stays);
        return nameList(left);
    };
    auto fail = [&](const std::string& why) {
        outcome.failed = true;
        // The names that could not be taken back, as the message lists them.
        const std::string left = takeBack();
        outcome.message = left.empty() ? cannotMerge(why)
                                       : why + "ので、競合コピーをまとめられませんでした。" + left +
                                             "は競合コピーの写しで、ログファイルに載っていません。"
                                             "ﾒﾓ点検で確かめて下さい。";
        return true;
    };
    for (const Plan::Move& move : plan.moves) {
        bool made = false;
        std::string second;
        const Result<Written> copied =
            fileio::PublishCopy(fs, move.from, m_store.MemoFilePath(move.toName), made, &second);
        // A second name of the copy, once more; else the next start takes it.
        if (!second.empty())
            static_cast<void>(fs.unlink(second));
        if (made)
            published.push_back(&move);
        if (!copied) {
            // The number was taken meanwhile: planned again.
            if (copied.error().isFileExists() && takeBack().empty())
                return false;
            return fail(quoted(move.fromName) + "を" + quoted(move.toName) + "に写せなかった");
        }
    }
    if (plan.logChanges) {
        const Result<Written> written = writeMergedLog(plan);
        if (!written) {
            if (written.error().is(ErrorCode::FileChanged) && takeBack().empty())
                return false;
            return fail(texts::LogFile() + " を書き換えられなかった");
        }
        outcome.logWritten = true;
        for (const Plan::Move& move : plan.moves)
            m_movedHere.insert(move.toName);
        std::erase_if(m_made, [&](const MadeLine& m) { return plan.replaced.count(m.line) > 0; });
        for (auto& [number, line] : plan.made)
            m_made.push_back({number, std::move(line)});
        if (written->unconfirmed())
            outcome.message += texts::NotConfirmedOnDisk({}, "競合コピーをまとめました");
    }

    dropMerged(plan, outcome);
    // The base stays: the merged log is this machine's own write, which the
    // other machine has not seen. Kept as base, a line only this machine had
    // would read as the other's delete once the other machine's log wins the
    // file. The base moves on only to a log the engine brings (KeepLogAsBase).
    return true;
}

SyncMergeOutcome SyncMerge::MergeConflictCopies()
{
    SyncMergeOutcome outcome;
    for (int round = 0; round < kRounds; ++round) {
        outcome = {};
        Plan plan;
        if (!planMerge(plan, outcome)) {
            outcome.failed = true;
            return outcome;
        }
        if (outcome.copiesFound == 0)
            return outcome;
        if (carryOut(plan, outcome))
            return outcome;
    }
    outcome = {};
    outcome.failed = true;
    outcome.message = cannotMerge(texts::LogFile() + " がほかのプログラムに書き換えられ続けた");
    return outcome;
}

} // namespace patapata
