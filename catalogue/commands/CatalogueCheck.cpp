#include "catalogue/commands/CatalogueCheck.h"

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

MendResult written(const Result<Written>& outcome, const std::string& file, bool append)
{
    // Another program kept changing it: what the check saw is not there to mend.
    if (outcome.failedWith(ErrorCode::FileChanged))
        return gone();
    if (outcome && outcome->synced())
        return {Outcome::Mended, {}};
    if (outcome)
        return {Outcome::Unconfirmed, texts::NotConfirmedOnDisk(file, "を書き換えました")};
    return {Outcome::Failed,
            file + (append ? " に書き込めませんでした。" : " を書き換えられませんでした。") + file +
                " は元のままです。"};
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

// What a mend of the log's lines says instead of mending them: the log could
// not be read, or its lone LFs must be mended first.
std::optional<MendResult> notReadyForLines(const Result<Log>& log)
{
    if (!log)
        return cannotRead(texts::LogFile());
    if (log->loneLf > 0)
        return waitsForLineEnds();
    return std::nullopt;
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

MendResult CatalogueCheck::Mend(const CheckFinding& finding)
{
    if (!finding.canMend)
        return {Outcome::NotMendable, {}};
    switch (finding.kind) {
    case Kind::LineEnds:
        return mendLineEnds();
    case Kind::Unlisted:
        return mendUnlisted(finding);
    case Kind::Missing:
        return mendMissing(finding);
    case Kind::Duplicate:
        return mendDuplicate(finding);
    case Kind::NumberBehind:
        return mendNumber();
    default:
        return {Outcome::NotMendable, {}};
    }
}

MendResult CatalogueCheck::mendLineEnds()
{
    // Made of the log as it is right before the rewrite, so nothing another
    // program writes meanwhile is lost.
    bool read = false;
    bool loneLf = false;
    auto mended = [&](const LogLines& now, std::string& out) {
        read = true;
        const std::string& bytes = now.bytes();
        loneLf = loneLineFeeds(bytes) > 0;
        if (!loneLf)
            return false;
        // Every lone LF made CR LF, every other byte kept.
        out = CrLfText(CutAt(bytes,
                             [](std::string_view text, std::size_t i) {
                                 return text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
                             }),
                       false);
        return true;
    };
    const Result<Written> outcome = m_store.ChangeLog(mended);
    if (outcome.isFileMissing())
        return gone();
    if (!read)
        return cannotRead(texts::LogFile());
    if (outcome && !loneLf)
        return gone();
    return written(outcome, texts::LogFile(), false);
}

MendResult CatalogueCheck::mendUnlisted(const CheckFinding& finding)
{
    FileSystem& fs = m_store.fileSystem();
    if (MemoNumberOf(finding.fileName) == 0)
        return {Outcome::NotMendable, {}};
    Result<Log> log = readLog(fs, logPathOf(m_store));
    if (const std::optional<MendResult> no = notReadyForLines(log))
        return *no;
    for (std::size_t i = 1; i < log->lines.size(); ++i)
        if (DecodeCp932(LogField(log->lines[i], 2)) == finding.fileName)
            return gone();
    // The memo as it is now: its editor may have saved it since the check.
    const FirstLine first = ReadFirstLine(fs, m_store.MemoFilePath(finding.fileName));
    if (first.err != 0 || !first.regular)
        return gone();
    const MemoTitle title = TitleOf(first);
    const std::string entry =
        m_dateOf(first.modified) + "\t" + title.bytes + "\t" + finding.fileName;
    return written(m_store.AppendLogEntry(entry), texts::LogFile(), true);
}

MendResult CatalogueCheck::mendMissing(const CheckFinding& finding)
{
    FileSystem& fs = m_store.fileSystem();
    Result<Log> log = readLog(fs, logPathOf(m_store));
    if (const std::optional<MendResult> no = notReadyForLines(log))
        return *no;
    if (log->missing || finding.lines.empty())
        return gone();
    const LogLines& lines = log->lines;
    const bool listed =
        lines.size() > 1 && std::find(std::next(lines.begin()), lines.end(),
                                      std::string_view(finding.lineBytes)) != lines.end();
    if (!listed || !memoFileMissing(fs, m_store, LogField(finding.lineBytes, 2)))
        return gone();
    // The log is read again right before its rewrite: a line another program
    // adds meanwhile stays.
    return written(m_store.RemoveLogLines({{finding.lines.front(), finding.lineBytes}}),
                   texts::LogFile(), false);
}

MendResult CatalogueCheck::mendDuplicate(const CheckFinding& finding)
{
    FileSystem& fs = m_store.fileSystem();
    Result<Log> log = readLog(fs, logPathOf(m_store));
    if (const std::optional<MendResult> no = notReadyForLines(log))
        return *no;
    const std::string name = DecodeCp932(finding.fileName);
    std::vector<LogLineAt> later;
    bool first = true;
    for (std::size_t i = 1; i < log->lines.size(); ++i) {
        if (DecodeCp932(LogField(log->lines[i], 2)) != name)
            continue;
        if (!first)
            later.push_back({i, std::string(log->lines[i])});
        first = false;
    }
    struct stat st;
    if (later.empty() || fs.lstat(m_store.MemoFilePath(name), st) != 0)
        return gone();
    return written(m_store.RemoveLogLines(later), texts::LogFile(), false);
}

MendResult CatalogueCheck::mendNumber()
{
    FileSystem& fs = m_store.fileSystem();
    std::vector<std::string> names;
    if (fs.listFolder(dataFolderOf(m_store), names) != 0)
        return cannotRead(texts::DataFolder());
    const int highest = highestNumberIn(names);
    int number = 0;
    Result<std::string> value = m_store.ReadSetting(Setting::Number);
    if (!value || !parseNumber(*value, number) || number >= highest)
        return gone();
    return written(m_store.ReplaceSetting(Setting::Number, std::to_string(highest)),
                   texts::SettingsFile(), false);
}

} // namespace patapata
