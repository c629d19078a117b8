#include "catalogue/commands/CatalogueCheck.h"

#include "catalogue/sync/SyncMerge.h"
#include "catalogue/texts/CharacterName.h"
#include "catalogue/texts/FileTexts.h"
#include "catalogue/texts/MemoTitle.h"
#include "store/MemoStore.h"
#include "store/Names.h"
#include "store/log/LogLines.h"
#include "store/os/FileIo.h"
#include "store/text/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace patapata {

namespace {

using Kind = CheckFinding::Kind;
using Outcome = MendResult::Outcome;

// How much of a title a finding shows.
constexpr std::size_t kShownTitleCharacters = 40;

std::string dataFolderOf(const MemoStore& store)
{
    return store.JoinAppPath(names::DataFolder);
}

std::string logPathOf(const MemoStore& store)
{
    return store.JoinAppPath(std::string(names::DataFolder) + "\\" + std::string(names::LogFile));
}

// "[NUMBER]" as the store reads it, but in any int range: the check reports
// and mends a number the store itself refuses, such as -40000.
bool parseNumber(std::string_view text, int& value)
{
    return ParseSettingNumber(text, value, std::numeric_limits<int>::min(),
                              std::numeric_limits<int>::max());
}

bool endsWith(std::string_view s, std::string_view end)
{
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool startsWith(std::string_view s, std::string_view start)
{
    return s.substr(0, start.size()) == start;
}

bool contains(std::string_view s, std::string_view part)
{
    return s.find(part) != std::string_view::npos;
}

// A temporary or conflict copy of a sync engine, an editor or an office suite.
// The store's own temporaries are not among them: a store may be writing one.
bool isForeignCopy(std::string_view name)
{
    return contains(name, names::ConflictMark) || // Syncthing
           contains(name, "(conflicted copy") ||
           contains(name, "(Conflict") ||  // Dropbox, Nextcloud
           contains(name, "_conflict-") || // ownCloud
           LooksLikeSyncEngineTemporary(name) || startsWith(name, ".goutputstream-") ||
           startsWith(name, ".~lock.") || startsWith(name, ".#") ||
           (name.size() > 2 && name.front() == '#' && name.back() == '#') ||
           (name.size() > 1 && name.back() == '~') ||
           (startsWith(name, ".") && (endsWith(name, ".swp") || endsWith(name, ".swo")));
}

std::size_t loneLineFeeds(std::string_view bytes)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            ++n;
    return n;
}

std::string lineNumber(std::size_t line)
{
    return std::to_string(line + 1) + " 行目";
}

// A name as a finding shows it (a log's name field is CP932).
std::string shownName(std::string_view bytes)
{
    return bytes.empty() ? std::string("（空）") : "「" + DecodeCp932(bytes) + "」";
}

std::string shortened(const std::string& utf8)
{
    const std::size_t end = Utf8CharactersEnd(utf8, kShownTitleCharacters);
    return end < utf8.size() ? utf8.substr(0, end) + "…" : utf8;
}

// The log as the check and the mends read it: its lines by the program's rule,
// or, when lone LFs end some lines, as they will be once those are mended.
struct Log
{
    bool missing = false;
    std::size_t loneLf = 0;
    LogLines lines;
};

Result<Log> readLog(FileSystem& fs, const std::string& path)
{
    Log log;
    Result<LogLines> lines = fileio::ReadFileLines(fs, path);
    if (!lines) {
        if (lines.error().code != ErrorCode::FileMissing)
            return lines.error();
        log.missing = true;
        return log;
    }
    log.loneLf = loneLineFeeds(lines->bytes());
    if (log.loneLf == 0)
        log.lines = std::move(lines).value();
    else
        log.lines = LogLines(lines->bytes(), LogLines::LineEnds::CrLfOrCrOrLf);
    return log;
}

// The outcome of one write, and what the user is told of it.
MendResult gone();

MendResult written(const Result<Written>& outcome, const std::string& file)
{
    // Another program kept changing it: what the check saw is not there to mend.
    if (outcome.failedWith(ErrorCode::FileChanged))
        return gone();
    if (outcome && outcome->synced())
        return {Outcome::Mended, {}};
    if (outcome)
        return {Outcome::Unconfirmed, texts::NotConfirmedOnDisk(file, "を書き換えました")};
    return {Outcome::Failed, file + " を書き換えられませんでした。" + file + " は元のままです。"};
}

MendResult gone()
{
    return {Outcome::Gone, "点検のあとで変わっていたので、直しませんでした。"
                           "もう一度点検して下さい。"};
}

MendResult cannotRead(const std::string& file)
{
    return {Outcome::Failed, file + " を読めなかったので、直しませんでした。"};
}

MendResult waitsForLineEnds()
{
    return {Outcome::Waits, "先にログファイルの行末を直して下さい。"};
}

bool memoFileMissing(FileSystem& fs, const MemoStore& store, std::string_view nameBytes)
{
    const std::string name = DecodeCp932(nameBytes);
    struct stat st;
    return IsMemoFileName(name) && fs.lstat(store.MemoFilePath(name), st) == ENOENT;
}

int highestNumberIn(const std::vector<std::string>& names)
{
    int highest = 0;
    for (const std::string& name : names)
        highest = std::max(highest, MemoNumberOf(name));
    return highest;
}

} // namespace

CatalogueCheck::CatalogueCheck(MemoStore& store) : m_store(store), m_dateOf(LogDateOf) {}

namespace {

// Memo files by number, then the other names.
void sortByMemoNumber(std::vector<std::string>& names)
{
    std::vector<std::pair<int, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) {
        const int n = MemoNumberOf(name);
        keyed.emplace_back(n == 0 ? LargestMemoNumber + 1 : n, std::move(name));
    }
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size(); ++i)
        names[i] = std::move(keyed[i].second);
}

CheckFinding lineEndsFinding(std::size_t loneLf)
{
    CheckFinding f;
    f.kind = Kind::LineEnds;
    f.what = texts::LogFile() + " に LF だけで終わる行が " + std::to_string(loneLf) +
             " 行あります。このままでは一覧に正しく並びません。";
    f.mend = "行末を CR LF に書き換えます。ほかのバイトはそのままです。";
    f.canMend = true;
    return f;
}

// "[NUMBER]" below the highest memo number present; none when it is not, or
// the setting cannot be read as a number.
std::optional<CheckFinding> numberFinding(const MemoStore& store,
                                          const std::vector<std::string>& names)
{
    int number = 0;
    Result<std::string> value = store.ReadSetting(Setting::Number);
    if (!value || !parseNumber(*value, number))
        return std::nullopt;
    const int highest = highestNumberIn(names);
    if (highest <= number)
        return std::nullopt;
    CheckFinding f;
    f.kind = Kind::NumberBehind;
    f.number = highest;
    f.what = texts::SettingsFile() + " の [NUMBER] が " + std::to_string(number) +
             " で、ある中でいちばん大きいメモ番号 " + std::to_string(highest) +
             " より小さくなっています。";
    f.mend = "[NUMBER] を " + std::to_string(highest) + " にします。";
    f.canMend = true;
    return f;
}

CheckFinding notMemoNameFinding(std::string_view field, std::size_t line)
{
    CheckFinding f;
    f.kind = Kind::NotMemoName;
    f.fileName = std::string(field);
    f.lines = {line};
    f.what = texts::LogFile() + " の " + lineNumber(line) + "のファイル名" + shownName(field) +
             "はメモのファイル名ではありません。";
    f.mend = "直しません。";
    return f;
}

CheckFinding missingFinding(std::string_view field, std::size_t line, std::string_view bytes)
{
    CheckFinding f;
    f.kind = Kind::Missing;
    f.fileName = std::string(field);
    f.lines = {line};
    f.lineBytes = std::string(bytes);
    f.what = texts::LogFile() + " の " + lineNumber(line) + "に載っている" + shownName(field) +
             "がありません。";
    f.mend = "この行を消します。ほかの行はそのままです。";
    f.canMend = true;
    return f;
}

// Several lines (at, in log order) naming one memo file: the first stays.
CheckFinding duplicateFinding(std::string_view field, const std::vector<std::size_t>& at)
{
    CheckFinding f;
    f.kind = Kind::Duplicate;
    f.fileName = std::string(field);
    f.lines = at;
    std::string where, later;
    for (std::size_t k = 0; k < at.size(); ++k) {
        where += (k ? "と" : "") + lineNumber(at[k]);
        if (k > 0)
            later += (k > 1 ? "と" : "") + lineNumber(at[k]);
    }
    f.what = shownName(f.fileName) + "が" + texts::LogFile() + " の " + where + "に載っています。";
    f.mend = "はじめの " + lineNumber(at.front()) + "を残し、" + later + "を消します。";
    f.canMend = true;
    return f;
}

// The log's lines against the folder's names: lines whose name is no memo's,
// lines whose memo is not there, and memos listed more than once. Returns
// every memo name the log lists, decoded as the store decodes a list cell.
std::unordered_set<std::string> checkLogLines(const LogLines& lines,
                                              const std::unordered_set<std::string>& present,
                                              std::vector<CheckFinding>& findings)
{
    std::unordered_set<std::string> listed;
    std::map<std::string, std::vector<std::size_t>> linesOf; // present names, in log order
    std::vector<std::string> order;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view field = LogField(lines[i], 2);
        const std::string name = DecodeCp932(field);
        if (!IsMemoFileName(name)) {
            findings.push_back(notMemoNameFinding(field, i));
            continue;
        }
        listed.insert(name);
        if (!present.count(name)) {
            findings.push_back(missingFinding(field, i, lines[i]));
            continue;
        }
        auto& at = linesOf[name];
        if (at.empty())
            order.push_back(name);
        at.push_back(i);
    }
    for (const std::string& name : order) {
        const std::vector<std::size_t>& at = linesOf[name];
        if (at.size() >= 2)
            findings.push_back(duplicateFinding(LogField(lines[at.front()], 2), at));
    }
    return listed;
}

CheckFinding foreignCopyFinding(const std::string& name)
{
    CheckFinding f;
    f.kind = Kind::ForeignCopy;
    f.fileName = name;
    f.what = "「" + name + "」はほかのプログラムが残した一時ファイルか競合コピーのようです。";
    f.mend = "直しません。中身を確かめて下さい。";
    return f;
}

// A memo file no log line names: the line 直す adds, or why it cannot be read.
CheckFinding unlistedFinding(const std::string& name, const FirstLine& first,
                             std::string (*dateOf)(long long seconds))
{
    const std::string logFile = texts::LogFile();
    CheckFinding f;
    f.fileName = name;
    if (first.err != 0 || !first.regular) {
        f.kind = Kind::Unreadable;
        const char* why = first.err == ELOOP ? "リンクなので読みません。"
                          : !first.regular   ? "ファイルではありません。"
                                             : "読めません。";
        f.what = "「" + name + "」は" + logFile + " に載っていませんが、" + why;
        f.mend = "直しません。";
        return f;
    }
    const MemoTitle title = TitleOf(first);
    f.kind = Kind::Unlisted;
    f.what = "「" + name + "」は" + logFile + " に載っていません。";
    f.mend = logFile + " に「" + dateOf(first.modified) + " " + shortened(title.text) + " " + name +
             "」の行を足します。";
    for (const std::string& note : title.notes)
        f.mend += note;
    f.canMend = true;
    return f;
}

} // namespace

CheckReport CatalogueCheck::Run(const std::atomic<bool>* cancel) const
{
    CheckReport report;
    FileSystem& fs = m_store.fileSystem();
    const std::string logFile = texts::LogFile();

    std::vector<std::string> names;
    if (fs.listFolder(dataFolderOf(m_store), names) != 0) {
        report.problem = texts::DataFolder() + " を読めないので、点検できませんでした。";
        return report;
    }
    sortByMemoNumber(names);
    const std::unordered_set<std::string> present(names.begin(), names.end());

    Result<Log> log = readLog(fs, logPathOf(m_store));
    if (!log) {
        report.problem = logFile + " を読めないので、点検できませんでした。";
        return report;
    }
    if (log->missing)
        report.problem = logFile + " がありません。";
    report.logBytes = log->lines.bytes();
    if (log->loneLf > 0)
        report.findings.push_back(lineEndsFinding(log->loneLf));
    if (std::optional<CheckFinding> behind = numberFinding(m_store, names))
        report.findings.push_back(std::move(*behind));
    const std::unordered_set<std::string> listed =
        checkLogLines(log->lines, present, report.findings);

    for (const std::string& name : names) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            report.cancelled = true;
            return report;
        }
        if (MemoNumberOf(name) == 0) {
            if (isForeignCopy(name))
                report.findings.push_back(foreignCopyFinding(name));
            continue;
        }
        if (!listed.count(name))
            report.findings.push_back(
                unlistedFinding(name, ReadFirstLine(fs, m_store.MemoFilePath(name)), m_dateOf));
    }
    return report;
}

std::string CatalogueCheck::ReloadFailedText()
{
    return texts::LogFile() + " を読めないので、一覧を読み込み直せませんでした。";
}

int MendReport::changed() const
{
    return static_cast<int>(std::count_if(results.begin(), results.end(),
                                          [](const MendResult& r) { return r.changed(); }));
}

namespace {

// How the log stands now to the log the check read.
enum class Since
{
    AsChecked,
    LinesAdded, // every line the check read is there, in its order, among others
    Changed,    // a line the check read changed or went, or the log is being written
};

Since sinceCheck(std::string_view checked, std::string_view now)
{
    if (now == checked)
        return Since::AsChecked;
    // A last line without its end may be another program's write, half made.
    if (!now.empty() && now.back() != '\r' && now.back() != '\n')
        return Since::Changed;
    // By the widest rule: a log whose lone LFs were mended since holds the same lines.
    const LogLines was{std::string(checked), LogLines::LineEnds::CrLfOrCrOrLf};
    const LogLines is{std::string(now), LogLines::LineEnds::CrLfOrCrOrLf};
    std::size_t found = 0;
    for (std::size_t i = 0; i < is.size() && found < was.size(); ++i)
        if (is[i] == was[found])
            ++found;
    return found == was.size() ? Since::LinesAdded : Since::Changed;
}

// Every lone LF made CR LF, every other byte kept.
std::string withCrLfEnds(std::string_view bytes)
{
    return CrLfText(CutAt(bytes,
                          [](std::string_view text, std::size_t i) {
                              return text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
                          }),
                    false);
}

// The findings of the log's lines a mend was asked for, and what the plan
// made of the log as it was last read does with each.
struct LogMend
{
    enum class Step
    {
        Mend,
        Gone,
        Waits
    };
    std::string checked;            // the log's bytes as the check read them
    std::vector<std::size_t> asked; // places in the mend's results
    std::vector<const CheckFinding*> findings;
    // Each unlisted memo's entry, read before the log; none when it cannot be read now.
    std::unordered_map<std::string, std::optional<std::string>> entries;
    std::vector<Step> steps;
};
using Step = LogMend::Step;

// The log's lines as the mends of one rewrite take them: which go, which come.
class LogPlan
{
public:
    LogPlan(FileSystem& fs, const MemoStore& store, std::string bytes)
        : m_fs(fs), m_store(store), m_lines(std::move(bytes)), m_removed(m_lines.size(), false)
    {
        for (std::size_t i = 1; i < m_lines.size(); ++i)
            m_linesOf[DecodeCp932(LogField(m_lines[i], 2))].push_back(i);
    }

    // The missing memo's line, where its bytes stand at its place or nearest
    // to it, while its memo file is still missing.
    Step removeMissing(const CheckFinding& f)
    {
        if (f.lines.empty() || !memoFileMissing(m_fs, m_store, LogField(f.lineBytes, 2)))
            return Step::Gone;
        const std::size_t at = nearest(f.lineBytes, f.lines.front());
        if (at == 0)
            return Step::Gone;
        m_removed[at] = true;
        m_any = true;
        return Step::Mend;
    }

    // The later lines the check saw naming the memo (checked: its lines as
    // the check read them), each where its bytes stand nearest to its place,
    // while the memo's file is there and a line still names it: a line
    // another program added since stays.
    Step removeDuplicates(const CheckFinding& f, const LogLines& checked)
    {
        const std::string name = DecodeCp932(f.fileName);
        struct stat st;
        if (m_fs.lstat(m_store.MemoFilePath(name), st) != 0)
            return Step::Gone;
        std::vector<std::size_t> taken;
        for (std::size_t k = 1; k < f.lines.size(); ++k) {
            if (f.lines[k] >= checked.size())
                continue;
            if (const std::size_t at = nearest(checked[f.lines[k]], f.lines[k]); at != 0) {
                m_removed[at] = true;
                taken.push_back(at);
            }
        }
        const std::vector<std::size_t>& naming = m_linesOf[name];
        const bool listed =
            std::any_of(naming.begin(), naming.end(), [&](std::size_t i) { return !m_removed[i]; });
        if (!taken.empty() && listed) {
            m_any = true;
            return Step::Mend;
        }
        for (const std::size_t at : taken)
            m_removed[at] = false;
        return Step::Gone;
    }

    // The unlisted memo's line at the end, while no line names it.
    Step addUnlisted(const CheckFinding& f, const std::optional<std::string>& entry)
    {
        if (!entry || m_linesOf.count(f.fileName))
            return Step::Gone;
        m_linesOf[f.fileName].push_back(0);
        m_added.push_back(*entry);
        return Step::Mend;
    }

    // The log the plan makes: lines removed, each kept one ended by CR LF as
    // every rewrite of the log ends it; lines added only, every byte kept.
    std::string text() const
    {
        std::string out;
        if (m_any) {
            std::vector<std::string_view> kept;
            kept.reserve(m_lines.size());
            for (std::size_t i = 0; i < m_lines.size(); ++i)
                if (!m_removed[i])
                    kept.push_back(m_lines[i]);
            out = CrLfText(kept);
        } else {
            out = m_lines.bytes();
            // Without the header the first entry would stand in row 0.
            if (out.empty() && !m_added.empty())
                out = MemoStore::LogHeaderBytes() + std::string(kCrLf);
            else if (!m_added.empty() && out.back() != '\r' && !endsWith(out, kCrLf))
                out += kCrLf;
        }
        for (const std::string& entry : m_added)
            (out += entry) += kCrLf;
        return out;
    }

private:
    // The line not yet taken that holds bytes, nearest to place (the place
    // itself first); 0 (the header, never taken) when none.
    std::size_t nearest(std::string_view bytes, std::size_t place)
    {
        if (m_byBytes.empty())
            for (std::size_t i = 1; i < m_lines.size(); ++i)
                m_byBytes[m_lines[i]].push_back(i);
        const auto at = m_byBytes.find(bytes);
        if (at == m_byBytes.end())
            return 0;
        std::size_t best = 0;
        std::size_t bestDistance = SIZE_MAX;
        for (const std::size_t i : at->second) {
            const std::size_t distance = i > place ? i - place : place - i;
            if (!m_removed[i] && distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        return best;
    }

    FileSystem& m_fs;
    const MemoStore& m_store;
    const LogLines m_lines;
    std::vector<bool> m_removed;
    bool m_any = false;                                                  // a line removed
    std::unordered_map<std::string, std::vector<std::size_t>> m_linesOf; // by name, decoded
    std::unordered_map<std::string_view, std::vector<std::size_t>> m_byBytes;
    std::vector<std::string> m_added;
};

// What the mends of the log's lines make of the log as it is now (bytes):
// each one's step, and the new bytes in out; false when nothing changes.
bool planLog(FileSystem& fs, const MemoStore& store, std::string_view bytes, LogMend& mend,
             std::string& out)
{
    // The lines as the check read them, which its findings name by place.
    const LogLines checked = loneLineFeeds(mend.checked) > 0
                                 ? LogLines(mend.checked, LogLines::LineEnds::CrLfOrCrOrLf)
                                 : LogLines(mend.checked);
    const bool loneLf = loneLineFeeds(bytes) > 0;
    const bool lineEndsAsked =
        std::any_of(mend.findings.begin(), mend.findings.end(),
                    [](const CheckFinding* f) { return f->kind == Kind::LineEnds; });
    // By the log's own rule its lines are others until their line ends are mended.
    if (loneLf && !lineEndsAsked) {
        mend.steps.assign(mend.findings.size(), Step::Waits);
        return false;
    }
    mend.steps.assign(mend.findings.size(), Step::Gone);
    LogPlan plan(fs, store, loneLf ? withCrLfEnds(bytes) : std::string(bytes));
    bool changed = false;
    for (std::size_t k = 0; k < mend.findings.size(); ++k) {
        const CheckFinding& f = *mend.findings[k];
        Step& step = mend.steps[k];
        if (f.kind == Kind::LineEnds)
            step = loneLf ? Step::Mend : Step::Gone;
        else if (f.kind == Kind::Missing)
            step = plan.removeMissing(f);
        else if (f.kind == Kind::Duplicate)
            step = plan.removeDuplicates(f, checked);
        else if (f.kind == Kind::Unlisted)
            step = plan.addUnlisted(f, mend.entries[f.fileName]);
        changed = changed || step == Step::Mend;
    }
    if (changed)
        out = plan.text();
    return changed;
}

bool isLogLineFinding(Kind kind)
{
    return kind == Kind::LineEnds || kind == Kind::Unlisted || kind == Kind::Missing ||
           kind == Kind::Duplicate;
}

MendResult leftAlone()
{
    return {Outcome::LeftAlone, {}};
}

std::string readAgainNote()
{
    return texts::LogFile() +
           " は点検のあとで行が足されていたので、読み直して確かめてから直しました。";
}

std::string leftAloneNote()
{
    return texts::LogFile() +
           " は点検のあとで書き換えられていたので、ログファイルは直しませんでした。"
           "もう一度点検して下さい。";
}

// The lines a mend took out of the log and those it put in, for the other
// machines: a line mended is one taken out and one put in.
void noteMended(MemoStore& store, SyncMerge& merge, const std::string& before,
                const std::string& after)
{
    const LogLines old{before};
    const LogLines now{after};
    std::map<std::string_view, int> count;
    for (std::size_t i = 1; i < now.size(); ++i)
        ++count[now[i]];
    std::vector<std::string> gone;
    for (std::size_t i = 1; i < old.size(); ++i)
        if (--count[old[i]] < 0)
            gone.emplace_back(old[i]);
    if (!gone.empty())
        static_cast<void>(merge.NoteDeleted(gone, {}, false));
    for (const auto& [line, extra] : count) {
        for (int k = 0; k < extra; ++k) {
            const std::string file(LogField(line, 2));
            const Result<std::uint64_t> print = store.FingerprintMemoFile(file);
            static_cast<void>(merge.NoteAdopted(line, file, print ? *print : 0));
        }
    }
}

// The rewrite of the log for the findings of its lines: their results, and
// the report's note.
void mendLog(MemoStore& store, const CheckReport& checked, LogMend& log, MendReport& report,
             SyncMerge* merge)
{
    std::string before;
    std::string after;
    bool read = false;
    Since since = Since::AsChecked;
    // Made of the log as it is right before the rewrite, and asked again for
    // each read while another program keeps changing it.
    auto change = [&](const LogLines& now, std::string& out) {
        read = true;
        since = sinceCheck(checked.logBytes, now.bytes());
        if (since == Since::Changed)
            return false;
        before = now.bytes();
        return planLog(store.fileSystem(), store, now.bytes(), log, out);
    };
    const Result<Written> outcome =
        store.ChangeOrMakeLog([&](const LogLines& now, std::string& out) {
            const bool changes = change(now, out);
            after = changes ? out : before;
            return changes;
        });
    if (outcome && merge && after != before)
        noteMended(store, *merge, before, after);
    for (std::size_t k = 0; k < log.findings.size(); ++k) {
        MendResult& result = report.results[log.asked[k]];
        if (!read)
            result = cannotRead(texts::LogFile());
        else if (since == Since::Changed)
            result = leftAlone();
        else if (log.steps[k] == Step::Waits)
            result = waitsForLineEnds();
        else if (log.steps[k] == Step::Gone)
            result = gone();
        else
            result = written(outcome, texts::LogFile());
    }
    if (!read)
        return;
    if (since == Since::Changed) {
        report.log = MendReport::Log::LeftAlone;
        report.note = leftAloneNote();
    } else if (since == Since::LinesAdded) {
        report.log = MendReport::Log::ReadAgain;
        if (outcome && report.changed() > 0)
            report.note = readAgainNote();
    }
}

} // namespace

std::optional<std::string> CatalogueCheck::entryOf(const std::string& fileName) const
{
    // The memo as it is now: its editor may have saved it since the check.
    const FirstLine first = ReadFirstLine(m_store.fileSystem(), m_store.MemoFilePath(fileName));
    if (first.err != 0 || !first.regular)
        return std::nullopt;
    const MemoTitle title = TitleOf(first);
    return m_dateOf(first.modified) + "\t" + title.bytes + "\t" + fileName;
}

MendReport CatalogueCheck::Mend(const CheckReport& report, const std::vector<std::size_t>& chosen,
                                MendProgress* progress)
{
    MendReport mended;
    mended.results.assign(chosen.size(), {Outcome::NotMendable, {}});
    if (progress) {
        progress->done = 0;
        progress->total = chosen.size();
    }
    LogMend log;
    log.checked = report.logBytes;
    std::vector<std::size_t> number;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        if (chosen[k] >= report.findings.size())
            continue;
        const CheckFinding& f = report.findings[chosen[k]];
        if (!f.canMend || (f.kind == Kind::Unlisted && MemoNumberOf(f.fileName) == 0))
            continue;
        if (isLogLineFinding(f.kind)) {
            log.asked.push_back(k);
            log.findings.push_back(&f);
            // The slow part, made before the log is read: the rewrite follows at once.
            if (f.kind == Kind::Unlisted && !log.entries.count(f.fileName))
                log.entries[f.fileName] = entryOf(f.fileName);
        } else if (f.kind == Kind::NumberBehind) {
            number.push_back(k);
        }
        if (progress && f.kind == Kind::Unlisted)
            ++progress->done;
    }
    if (!log.findings.empty())
        mendLog(m_store, report, log, mended, m_merge);
    for (const std::size_t k : number)
        mended.results[k] = mendNumber();
    if (progress)
        progress->done = chosen.size();
    return mended;
}

MendResult CatalogueCheck::mendNumber()
{
    FileSystem& fs = m_store.fileSystem();
    std::vector<std::string> names;
    if (fs.listFolder(dataFolderOf(m_store), names) != 0)
        return cannotRead(texts::DataFolder());
    const int highest = highestNumberIn(names);
    // Replaced only while the file holds what was read here.
    Result<std::string> bytes = m_store.ReadSettingsBytes();
    if (!bytes)
        return gone();
    const std::optional<std::string> value = MemoStore::SettingValueIn(*bytes, Setting::Number);
    int number = 0;
    if (!value || !parseNumber(*value, number) || number >= highest)
        return gone();
    return written(
        m_store.ReplaceSettingBytes({{Setting::Number, std::to_string(highest)}}, *bytes),
        texts::SettingsFile());
}

} // namespace patapata
