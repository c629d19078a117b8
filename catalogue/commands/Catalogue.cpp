#include "catalogue/commands/Catalogue.h"

#include "catalogue/grid/MemoGrid.h"
#include "catalogue/ports/CatalogueUi.h"
#include "catalogue/ports/EditorLauncher.h"
#include "catalogue/ports/MemoTrash.h"
#include "catalogue/sync/SyncMerge.h"
#include "catalogue/texts/CharacterName.h"
#include "catalogue/texts/FileTexts.h"
#include "catalogue/texts/MemoTitle.h"
#include "catalogue/texts/SettingsTexts.h"
#include "store/MemoStore.h"
#include "store/Names.h"
#include "store/memos/CommandJournal.h"
#include "store/text/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace patapata {

namespace {

constexpr const char* kDefaultEditor = "NOTEPAD.EXE";
// Writes of the defaults tried while a settings file comes and goes.
constexpr int kSettingsRounds = 3;
// The preview never needs more than the head of a memo: 11 lines.
constexpr std::size_t kPreviewBytes = 64 * 1024;
constexpr std::size_t kPreviewLines = 11;

std::string localToday()
{
    return LogDateOf(static_cast<long long>(std::time(nullptr)));
}

// Adds a line to a message of several, one to a line.
void addLine(std::string& text, const std::string& line)
{
    if (!text.empty())
        text += "\n";
    text += line;
}

// What the start-up says when the data folder or its log could not be made.
std::string dataFolderFailureText(Step step)
{
    if (step == Step::MakeLog)
        return texts::LogFile() + " を作れませんでした。";
    if (step == Step::ExamineDataFolder)
        return texts::DataFolder() + " を調べられませんでした。";
    return texts::DataFolder() + " を作れませんでした。";
}

} // namespace

// The log's lines as the follow read them aside.
struct FollowedLog
{
    Result<LogLines> lines;
};

Catalogue::Catalogue(MemoStore& store, MemoGrid& grid, CatalogueUi& ui, EditorLauncher& launcher)
    : m_store(store), m_grid(grid), m_ui(ui), m_launcher(launcher), m_today(localToday)
{}

Catalogue::~Catalogue()
{
    m_launcher.setLateFailureReport({});
}

void Catalogue::StartUp()
{
    static_cast<void>(startUp(false));
}

bool Catalogue::StartUpListFirst()
{
    return startUp(true);
}

bool Catalogue::startUp(bool lookLater)
{
    // Under the lock no other copy is writing: a temporary of ours is a crash's.
    if (!lookLater)
        static_cast<void>(m_store.RemoveLeftoverTemporaries());
    // Said once, in one box, before the list load says what it cannot read.
    std::string problems = readSettingsAtStartUp();

    // An existing folder is the usual case and no failure.
    const Result<Written> prepared = m_store.PrepareDataFolder();
    if (!prepared)
        addLine(problems, dataFolderFailureText(prepared.error().step));
    // Both looks list the whole data folder: a clean start shows its rows
    // first. A start with something to say says it all in one box, as ever.
    if (lookLater && (!problems.empty() || !prepared || !m_merge)) {
        static_cast<void>(m_store.RemoveLeftoverTemporaries());
        lookLater = false;
    }
    // Before the list is read: a row must never open the other machine's memo.
    if (m_merge && prepared && !lookLater)
        mergeAtStartUp(problems);
    // Before the list is read, so that it shows the command finished.
    if (prepared)
        finishJournal(problems);
    if (!problems.empty())
        m_ui.showMessage(problems, "Memo");

    m_grid.setWidth(7000);
    m_grid.setColWidth(0, 1000);
    m_grid.setColWidth(1, 5000);
    m_grid.setColWidth(2, 1000);

    ReloadMemoList();
    if (lookLater && !m_listLoaded) {
        // Nothing to show first: the merge may yet bring the log.
        static_cast<void>(FinishStartUp());
        ReloadMemoList();
        lookLater = false;
    }
    if (!m_listLoaded)
        m_ui.showMessage("設定ﾒﾆｭｰでﾛｸﾞﾌｧｲﾙを指定して下さい", "Memo");
    return lookLater;
}

bool Catalogue::FinishStartUp()
{
    static_cast<void>(m_store.RemoveLeftoverTemporaries());
    std::string problems;
    const bool rewritten = m_merge && mergeAtStartUp(problems);
    if (!problems.empty())
        m_ui.showMessage(problems, "Memo");
    return rewritten;
}

std::string Catalogue::readSettingsAtStartUp()
{
    std::string problems;
    // Defaults are written only over a missing file: writing them over one that
    // is unreadable or lacks a marker would set "[NUMBER]" back to 1. Such a file
    // is left alone, and each value it cannot give falls back on its own.
    auto readSettings = [&] {
        Result<std::string> editor = m_store.ReadSetting(Setting::Editor);
        if (editor.ok()) {
            m_store.EditorCommand = editor.value();
        } else {
            m_store.EditorCommand = kDefaultEditor;
            // Never read, never rewritten: the run goes on with the defaults.
            if (editor.error().sysErrno == EFBIG)
                problems += texts::SettingsFile() + " は " + texts::SettingsLimit() +
                            " を超えているので読み込みませんでした。";
            if (editor.isFileMissing())
                return true;
        }
        Result<std::string> title = m_store.ReadSetting(Setting::Title);
        if (title.ok())
            m_ui.setCaption(title.value());
        return title.isFileMissing(); // gone between the two reads
    };
    bool missing = readSettings();
    // The defaults never replace a file: one another program put there since
    // the last look is read as if found at once.
    for (int round = 1; missing; ++round) {
        m_store.EditorCommand = kDefaultEditor;
        // The run goes on with the defaults either way.
        const Result<Written> written = m_store.WriteDefaultSettings();
        if (written)
            break;
        if (!written.error().isFileExists() || round == kSettingsRounds) {
            problems += texts::SettingsFile() + " を作れませんでした。";
            break;
        }
        missing = readSettings();
    }
    return problems;
}

bool Catalogue::mergeAtStartUp(std::string& problems)
{
    const SyncMergeOutcome merged = m_merge->Reconcile();
    if (merged.settingsWritten)
        if (Result<std::string> title = m_store.ReadSetting(Setting::Title))
            m_ui.setCaption(title.value());
    if (!merged.message.empty()) {
        addLine(problems, merged.message);
        m_mergeToldLast = merged.message;
    }
    return merged.logWritten;
}

namespace {

// The file name a log line lists (its third field's bytes), or nothing.
std::optional<std::string_view> listedNameOf(std::string_view line)
{
    const std::size_t a = line.find('\t');
    const std::size_t b = a == std::string_view::npos ? a : line.find('\t', a + 1);
    if (b == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = line.substr(b + 1);
    return rest.substr(0, rest.find('\t'));
}

bool listsName(const LogLines& log, std::string_view name)
{
    for (std::size_t i = 1; i < log.size(); ++i)
        if (listedNameOf(log[i]) == name)
            return true;
    return false;
}

// The place of the first line holding bytes (never the header); 0 when none does.
std::size_t placeOf(const LogLines& log, std::string_view bytes)
{
    for (std::size_t i = 1; i < log.size(); ++i)
        if (log[i] == bytes)
            return i;
    return 0;
}

} // namespace

void Catalogue::finishJournal(std::string& problems)
{
    if (!m_journal)
        return;
    const Result<std::vector<JournalEntry>> entries = m_journal->Read();
    // Unreadable: kept for the next start; what it names ﾒﾓ点検 finds meanwhile.
    if (!entries || entries->empty())
        return;
    const Result<LogLines> log = m_store.ReadLogLines();
    if (!log)
        return;
    bool unfinished = false;
    std::vector<LogLineAt> removed;
    std::vector<std::string> removedNames;
    for (const JournalEntry& entry : *entries) {
        if (entry.kind == JournalEntry::Kind::Store) {
            // Only the memo this machine copied there, and only while no line lists it.
            const Result<std::uint64_t> print = m_store.FingerprintMemoFile(entry.fileName);
            if (!print)
                continue;
            if (*print == entry.print && listsName(*log, entry.fileName)) {
                // Listed, but maybe not yet in this machine's records.
                if (m_merge)
                    static_cast<void>(m_merge->NoteStored(entry.line, entry.fileName, entry.print));
                continue;
            }
            if (listsName(*log, entry.fileName))
                continue;
            if (*print != entry.print) {
                // The empty name a copy reserves where no link exists (exFAT),
                // left by the crash: the working memo still holds the memo.
                const Result<MemoStore::MemoStamp> stamp = m_store.StampMemoFile(entry.fileName);
                if (stamp && stamp->size == 0 && !stamp->symbolicLink)
                    static_cast<void>(m_store.DeleteMemoFile(entry.fileName));
                continue;
            }
            if (!m_store.AppendLogEntry(entry.line)) {
                unfinished = true;
                continue;
            }
            if (m_merge)
                static_cast<void>(m_merge->NoteStored(entry.line, entry.fileName, entry.print));
            addLine(problems, entry.fileName + " の格納が前回途中で終わっていたので、" +
                                  texts::LogFile() + " に載せました。");
            continue;
        }
        // Only a memo gone: one the delete never reached keeps its line.
        if (!m_store.StampMemoFile(entry.fileName).isFileMissing())
            continue;
        // Its file went, so the delete is every machine's, whatever the log holds.
        if (m_merge)
            static_cast<void>(m_merge->NoteDeleted({entry.line}));
        const std::size_t place = placeOf(*log, entry.line);
        if (place == 0)
            continue;
        removed.push_back({place, entry.line});
        removedNames.push_back(entry.fileName);
    }
    if (!removed.empty()) {
        if (m_store.RemoveLogLines(removed)) {
            for (const std::string& name : removedNames)
                addLine(problems, name + " の削除が前回途中で終わっていたので、" +
                                      texts::LogFile() + " からその行を除きました。");
        } else {
            unfinished = true;
        }
    }
    if (unfinished)
        addLine(problems,
                texts::LogFile() + " を書き換えられなかったので、前回途中で終わった" +
                    "格納か削除を終えられませんでした。次の起動のときにもう一度試します。");
    else
        clearJournal();
}

void Catalogue::keepJournal(const std::vector<JournalEntry>& entries)
{
    if (m_journal)
        static_cast<void>(m_journal->Keep(entries));
}

void Catalogue::clearJournal()
{
    // One left behind names memos that are as it wants them: the next start
    // finds nothing to do.
    if (m_journal)
        static_cast<void>(m_journal->Clear());
}

bool Catalogue::ReloadMemoList()
{
    // The grid takes the log's one buffer and its lines' places over: no
    // allocation per line, which was most of the start-up's cost with a full log.
    // The lines the follow read aside, else read now, aside too: a log of
    // gigabytes must not stop the window.
    Result<LogLines> lines = Error::Of(ErrorCode::FileMissing, m_store.LogPath);
    if (m_followed)
        lines = std::move(m_followed->lines);
    else
        m_ui.runAside([&] { lines = m_store.ReadLogLines(); });
    m_followed.reset();
    m_listLoaded = lines.ok();
    if (!m_listLoaded)
        return false; // the rows stay
    m_grid.RemoveAllRows();
    m_grid.AddLines(std::move(lines).value());
    return true;
}

Catalogue::LogWatch Catalogue::WatchedLog() const
{
    return {m_store.LogPath, m_store.DataFolderPath};
}

bool Catalogue::ListBehindLog() const
{
    // A list never read has no known log: any log there now is ahead of it.
    const Result<bool> asKnown = m_store.LogIsAsKnown();
    return asKnown.ok() && !asKnown.value();
}

bool Catalogue::LookAtLog()
{
    bool behind = MergeSyncCopies();
    m_ui.runAside([&] {
        behind = behind || ListBehindLog();
        if (!behind)
            return;
        m_followed = std::make_shared<FollowedLog>(FollowedLog{m_store.ReadLogLines()});
    });
    return behind;
}

bool Catalogue::FollowLog(int& keepRow)
{
    return ReloadKeepingSelection(keepRow);
}

bool Catalogue::ReloadKeepingSelection(int& keepRow)
{
    // Rows by place and file name, taken before the grid's buffer goes.
    struct Kept
    {
        int row;
        std::string name;
    };
    std::vector<Kept> selected;
    const int first = m_grid.SelStartRow();
    const int last = std::min(m_grid.SelEndRow(), m_grid.Rows() - 1);
    for (int r = first; r <= last; ++r)
        selected.push_back({r, std::string(m_grid.cell(r, 2))});
    const bool keepValid = keepRow >= 0 && keepRow < m_grid.Rows();
    const Kept kept{keepRow, keepValid ? std::string(m_grid.cell(keepRow, 2)) : std::string()};
    const int startCol = m_grid.SelStartCol();
    const int endCol = m_grid.SelEndCol();

    if (!ReloadMemoList())
        return false;

    // A memo stays in its row when that row still lists it, else goes to the
    // first row that does (RowOfMemo's rule, with an index: a whole list
    // selected may have moved by a row); the header row stays row 0.
    std::unordered_map<std::string_view, int> firstRowOf;
    auto rowNow = [&](const Kept& k) {
        if (k.row == 0)
            return 0;
        if (k.row > 0 && k.row < m_grid.Rows() && m_grid.cell(k.row, 2) == k.name)
            return k.row;
        if (k.name.empty())
            return -1;
        if (firstRowOf.empty()) {
            for (int r = m_grid.Rows() - 1; r > 0; --r)
                firstRowOf[m_grid.cell(r, 2)] = r;
        }
        const auto found = firstRowOf.find(k.name);
        return found == firstRowOf.end() ? -1 : found->second;
    };
    keepRow = keepValid ? rowNow(kept) : -1;

    std::vector<int> rows;
    for (const Kept& k : selected) {
        if (const int r = rowNow(k); r >= 0)
            rows.push_back(r);
    }
    int from = 0;
    int to = 0;
    if (!rows.empty()) {
        const int firstFound = rows.front();
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        // Rows that came between them were not selected: only the first stays.
        if (rows.back() - rows.front() + 1 == static_cast<int>(rows.size())) {
            from = rows.front();
            to = rows.back();
        } else {
            from = to = firstFound;
        }
    }
    m_grid.setSelStartRow(from);
    m_grid.setSelEndRow(to);
    m_grid.setSelStartCol(startCol);
    m_grid.setSelEndCol(endCol);
    m_grid.setRow(from);
    return true;
}

bool Catalogue::MergeSyncCopies()
{
    if (!m_merge)
        return false;
    // The log the engine brought, every machine's records and the copies the
    // engine left, read and written whole: aside, the window keeps painting.
    SyncMergeOutcome merged;
    m_ui.runAside([&] { merged = m_merge->Reconcile(); });
    if (merged.settingsWritten)
        if (Result<std::string> title = m_store.ReadSetting(Setting::Title))
            m_ui.setCaption(title.value());
    // A merge that cannot be finished is tried at every change of the folder.
    if (!merged.message.empty() && merged.message != m_mergeToldLast)
        m_ui.showMessage(merged.message, "Memo");
    m_mergeToldLast = merged.message;
    return merged.logWritten;
}

Catalogue::LogWatch Catalogue::WatchedSettings() const
{
    return {m_store.JoinAppPath(names::SettingsFile), m_store.programFolder()};
}

std::string Catalogue::fileNameOfRow(int r) const
{
    return DecodeCp932(m_grid.cell(r, 2));
}

int Catalogue::RowOfMemo(int row, std::string_view fileName) const
{
    // The list may have changed since the caller saw it: the row must still be that memo's.
    if (row > 0 && row < m_grid.Rows() && m_grid.cell(row, 2) == fileName)
        return row;
    for (int r = 1; r < m_grid.Rows() && !fileName.empty(); ++r) {
        if (m_grid.cell(r, 2) == fileName)
            return r;
    }
    return -1;
}

Catalogue::PreviewWatch Catalogue::PreviewedFile() const
{
    PreviewWatch watch;
    watch.folder = m_store.DataFolderPath;
    const int row = m_grid.SelStartRow();
    if (row > 0 && row == m_grid.SelEndRow()) {
        const std::string name = fileNameOfRow(row);
        if (IsPlainFileName(name))
            watch.file = m_store.MemoFilePath(name);
    }
    return watch;
}

void Catalogue::RefreshPreview()
{
    if (m_grid.SelStartRow() < m_grid.SelEndRow() || m_grid.SelStartRow() == 0)
        return;
    m_grid.setCol(2);
    m_grid.setRow(m_grid.SelStartRow());
    // The box is set once, with what it ends up holding, so a window that keeps
    // the reader's place when the text is the same can do so.
    const std::string name = fileNameOfRow(m_grid.Row());
    Result<std::string> head = m_store.ReadMemoHead(name, kPreviewBytes);
    if (!head.ok()) {
        m_ui.setPreviewText({}); // not a plain name, or no file to open: the box is empty
        return;
    }

    const std::vector<std::string> lines = MemoHeadLines(head.value(), kPreviewBytes);
    std::string box;
    for (std::size_t i = 0; i < lines.size() && i < kPreviewLines; ++i) {
        // An empty box takes the line instead of appending it, so empty lines at
        // the top of a memo do not show.
        if (box.empty()) {
            box = lines[i];
        } else {
            box += "\r\n";
            box += lines[i];
        }
    }
    m_ui.setPreviewText(box);
}

void Catalogue::selectWholeList()
{
    m_grid.setSelStartRow(0);
    m_grid.setSelStartCol(0);
    m_grid.setSelEndRow(m_grid.Rows() - 1);
    m_grid.setSelEndCol(m_grid.Cols() - 1);
}

std::string Catalogue::ListText()
{
    selectWholeList();
    return m_grid.BlockText();
}

namespace {

// Why the desktop's opener did not open what (a file as messages name it),
// by the exit codes xdg-open documents, with the end of what it said.
std::string openerFailureText(const std::string& what, const EditorLauncher::LateFailure& failure)
{
    std::string text = failure.program + " で " + what + " を開けませんでした。";
    switch (failure.exitCode) {
    case 2:
        text += "ファイルが見つかりません。";
        break;
    case 3:
        text += "テキストファイルを開くアプリがデスクトップに設定されていないか、"
                "開くのに要るツールが見つかりません。設定ﾒﾆｭｰでエディタを指定して下さい。";
        break;
    case 4:
        text += "テキストファイルを開くアプリが起動できませんでした。";
        break;
    default:
        text += "設定ﾒﾆｭｰでエディタを指定して下さい。";
        break;
    }
    if (!failure.said.empty())
        text += "\n" + failure.said;
    return text;
}

} // namespace

void Catalogue::reportLateLaunchFailure(const std::string& what, const std::string& title)
{
    m_launcher.setLateFailureReport([this, what, title](const EditorLauncher::LateFailure& f) {
        m_ui.showMessage(openerFailureText(what, f), title);
    });
}

void Catalogue::NewMemo()
{
    const std::string path = m_store.JoinAppPath(names::WorkingMemo);
    if (!m_store.WorkingMemoExists()) {
        // Made, though its sync is unconfirmed: the editor can open it.
        if (!m_store.ResetWorkingMemo()) {
            m_ui.showMessage("作業ﾒﾓが作成できません", "Memo");
            return;
        }
    }
    reportLateLaunchFailure(texts::WorkingMemo(), "Memo");
    if (!m_launcher.LaunchEditor(m_store.EditorCommand, path))
        m_ui.showMessage("エディタが起動できません", "Memo");
}

void Catalogue::SetTitleFromMemo()
{
    Result<std::string> title = m_store.ReadWorkingTitle();
    if (!title.ok()) {
        m_ui.showMessage("作業ﾒﾓからﾀｲﾄﾙが読めません", "Memo");
        return;
    }
    m_ui.setTitleText(title.value());
}

void Catalogue::ReeditMemo(int line)
{
    if (m_grid.SelStartRow() < m_grid.SelEndRow()) {
        m_ui.showMessage("選択できるのは１行のみです", "Mailer");
        return;
    }
    if (m_grid.SelStartRow() == 0) {
        m_ui.showMessage("先頭行は選択できせん", "Mailer");
        return;
    }
    m_grid.setCol(2);
    m_grid.setRow(m_grid.SelStartRow());
    const std::string name = fileNameOfRow(m_grid.Row());
    // A hand-edited log must not send the editor outside the data folder
    // (MemoFileExists takes only a memo's plain name).
    reportLateLaunchFailure(name, "Mailer");
    if (!m_store.MemoFileExists(name) ||
        !m_launcher.LaunchEditor(m_store.EditorCommand, m_store.MemoFilePath(name), line))
        m_ui.showMessage("エディタまたはファイルが開きません", "Mailer");
}

// The store command (新規ﾒﾓ格納) and the delete command (ﾒﾓ削除).

namespace {

const std::string kStoreTitle = "memo管理";
const std::string kDeleteTitle = "Memo";

// Why a number could not be taken; the store stops after saying so.
std::string numberFailureText(const Error& error, const std::string& dataFolder)
{
    const std::string file = texts::SettingsFile();
    const std::string marker = texts::MarkerOf(Setting::Number);
    const std::string notMade = "メモは作成されていません。";
    // Its names tell which numbers are in use.
    if (error.path == dataFolder)
        return texts::DataFolder() + " を読めません。" + notMade;
    switch (error.code) {
    case ErrorCode::FileMissing:
        return texts::SettingsFileMissing() + notMade;
    case ErrorCode::MarkerMissing:
        return file + " に " + marker + " の行がありません。" + notMade;
    case ErrorCode::NotANumber:
        return file + " の " + marker + " が番号ではありません。" + notMade;
    case ErrorCode::NumberAtLimit:
        return "メモ番号が上限の 32767 に達しました。これ以上メモを格納できません。";
    default:
        if (error.sysErrno == EFBIG)
            return file + " は " + texts::SettingsLimit() + " を超えているので読めません。" +
                   notMade;
        return file + " を読み書きできません。" + notMade;
    }
}

// A TAB would move the file name out of its field; CR or LF would split the line.
bool holdsFieldBreak(std::string_view title)
{
    return title.find_first_of("\t\r\n") != std::string_view::npos;
}

// The first other control character (C0 or DEL) of a title, or "" when it has
// none: such a title would read as empty or garbled, a row of NULs for one.
std::string_view controlCharacterOf(std::string_view title)
{
    for (std::size_t i = 0; i < title.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        if (c < 0x20 || c == 0x7F)
            return title.substr(i, 1);
    }
    return {};
}

// Which memos no trash took, and why: they were deleted for good.
std::string deletedForGoodText(const std::vector<std::pair<std::string, MemoTrash::Moved>>& memos)
{
    std::string text =
        "ごみ箱に入れられなかったので、次のメモは完全に削除しました（元に戻せません）。";
    for (const auto& [name, move] : memos) {
        text += "\n" + name + ": ";
        switch (move.why) {
        case MemoTrash::Refusal::NoHome:
            text += "ホームフォルダがないので、ごみ箱がありません。";
            break;
        case MemoTrash::Refusal::NoTrashOnDisk:
            text += "メモのあるディスクに使えるごみ箱がありません。";
            break;
        case MemoTrash::Refusal::TrashUnusable:
            text += "ごみ箱 " + move.folder + " を使えません。";
            break;
        case MemoTrash::Refusal::MoveFailed:
        case MemoTrash::Refusal::None:
            text += "ごみ箱に移せませんでした。";
            break;
        }
        // Appended piece by piece: GCC 12's -O3 restrict warning trips on "(" + string.
        if (move.sysErrno != 0) {
            text += '(';
            text += std::strerror(move.sysErrno);
            text += ')';
        }
    }
    return text;
}

// The title's bytes as the log holds them, or what the user is told instead.
struct LogTitle
{
    std::string bytes;
    std::string refusal; // empty when the title can be stored
};

LogTitle logTitleOf(const std::string& title)
{
    if (title.empty())
        return {{}, "タイトルが空ですよ"};
    // A title the log cannot hold as typed is refused before a number is used up.
    if (holdsFieldBreak(title))
        return {{}, "タイトルにタブや改行は使えません。"};
    if (const std::string_view control = controlCharacterOf(title); !control.empty())
        return {{}, "タイトルに制御文字" + CharacterName(control) + "は使えません。"};
    Result<std::string> bytes = EncodeCp932(title);
    if (!bytes) {
        const std::string& ch = bytes.error().detail;
        return {{},
                ch.empty() ? std::string("タイトルにログファイルに書けない文字があります。")
                           : "タイトルの文字" + CharacterName(ch) + "はログファイルに書けません。"};
    }
    return {std::move(bytes).value(), {}};
}

// Why a store did not list the memo, and where the memo is now.
std::string notListedText(const MemoStore::StoreOutcome& outcome, const std::string& memoName)
{
    // The cut-back of a failed log line failed too: the line may be there.
    if (outcome.status.error().step == Step::RecordMemoUnsure)
        return texts::LogFile() + " に書き込めず、書きかけの行を消すこともできません" +
               "でした。ログファイルに " + memoName + " の行が残っているかもしれません。メモは" +
               texts::WorkingMemo() + " と " + memoName + " にあります。";
    if (outcome.status.error().step != Step::RecordMemo)
        return "メモが作成されていません。";
    // Undone: the memo is where it was before the store, and maybe still in
    // the copy that could not be removed again.
    std::string text = texts::LogFile() + " に書き込めなかったので、メモは格納していません。" +
                       "メモは" + texts::WorkingMemo();
    if (outcome.copied)
        text += " と " + memoName;
    text += " にあります。";
    return text;
}

// What a store that listed the memo left undone, one message each.
std::vector<std::string> storedNotes(const MemoStore::StoreOutcome& outcome,
                                     const std::string& memoName)
{
    std::vector<std::string> notes;
    if (outcome.status->unconfirmed())
        notes.push_back(texts::NotConfirmedOnDisk(memoName));
    // A second name of the memo; the next start removes it.
    if (!outcome.temporaryLeft.empty())
        notes.push_back(memoName + " の一時ファイル " +
                        outcome.temporaryLeft.substr(outcome.temporaryLeft.rfind('/') + 1) +
                        " を消せませんでした。次の起動のときに消します。");
    const std::string working = texts::WorkingMemo();
    // Remade, but its folder sync failed: the new working memo is there.
    if (outcome.remake && outcome.remake->unconfirmed())
        notes.push_back(texts::NotConfirmedOnDisk(working));
    else if (!outcome.remake)
        notes.push_back(working + " を作り直せませんでした。"
                                  "新規ﾒﾓ作成の前に作業メモの中身を確かめて下さい。");
    return notes;
}

} // namespace

void Catalogue::StoreMemo()
{
    const LogTitle title = logTitleOf(m_ui.titleText());
    if (!title.refusal.empty()) {
        m_ui.showMessage(title.refusal, kStoreTitle);
        return;
    }

    // One text for the log line and the row, so the list shows what the log holds.
    std::string line;
    // Every number taken is written back, so a name already in use is skipped
    // for good; the number limit ends the search.
    MemoStore::StoreOutcome outcome;
    // Numbers other machines' records name are taken, their files maybe still to come.
    int named = 0;
    if (m_merge)
        m_ui.runAside([&] { named = m_merge->HighestNumberNamed(); });
    for (;;) {
        const Status taken = m_store.TakeNextMemoNumber(named);
        if (!taken) {
            m_ui.showMessage(numberFailureText(taken.error(), m_store.DataFolderPath), kStoreTitle);
            return;
        }
        line = m_today() + "\t" + title.bytes + "\t" + m_store.NewMemoFileName;
        // The copy can take seconds: the window goes on painting meanwhile.
        m_ui.runAside([&] {
            // Kept before the copy: a crash between the copy and its line
            // leaves the next start what it needs to list the memo.
            const Result<std::uint64_t> print =
                m_store.FingerprintFileAt(m_store.JoinAppPath(names::WorkingMemo));
            if (print)
                keepJournal({{JournalEntry::Kind::Store, m_store.NewMemoFileName, line, *print}});
            outcome = m_store.StoreWorkingMemo(m_store.NewMemoPath, line);
            // Every machine's to read; the next start notes it when this fails.
            if (outcome.listed && m_merge && print &&
                !m_merge->NoteStored(line, m_store.NewMemoFileName, *print))
                return;
            // A copy that stays unlisted is the next start's to list.
            if (outcome.listed || !outcome.copied)
                clearJournal();
        });
        // Only a memo name already taken sends the store on to the next number.
        if (outcome.status.ok() || outcome.status.error().step != Step::PublishMemo ||
            !outcome.status.isFileExists())
            break;
    }
    if (!outcome.listed) {
        m_ui.showMessage(notListedText(outcome, m_store.NewMemoFileName), kStoreTitle);
        return;
    }

    m_ui.showMessage(m_store.NewMemoFileName + "で登録しました。", kStoreTitle);
    m_grid.AddItem(line);
    for (const std::string& note : storedNotes(outcome, m_store.NewMemoFileName))
        m_ui.showMessage(note, kStoreTitle);
}

// What one delete command gathers, row by row.
struct Catalogue::DeleteRun
{
    // The lines the user deleted, by their place and bytes in the log as read.
    std::vector<LogLineAt> removed;
    // The store checks the name and the file before the trash sees it.
    MemoStore::MoveAway toTrash;
    // What the trash said of the memo offered last; the memos it did not take
    // were deleted for good, and the user hears which and why. Where it put the
    // others is what an undo brings back.
    std::optional<MemoTrash::Moved> move;
    std::vector<std::pair<std::string, MemoTrash::Moved>> deletedForGood;
    std::vector<DeletedMemo> trashed;
    // Each removed line's memo file as it was right before it went (0 when
    // there was none): the engine putting that text back is no edit.
    std::vector<std::uint64_t> prints;
};

void Catalogue::DeleteSelected()
{
    if (!mayDelete())
        return;
    m_grid.setCol(2);
    const int last = m_grid.SelEndRow();
    const int first = m_grid.SelStartRow();
    DeleteRun run;
    if (m_trash) {
        run.toTrash = [this, &run](const std::string& path) {
            run.move = m_trash->MoveToTrash(path);
            return run.move->trashed;
        };
    }
    for (int r = last; r >= first; --r)
        deleteAsked(r, run);

    // In list order, as an undo puts them back; a memo deleted for good has none.
    if (!run.trashed.empty())
        m_deletes.emplace_back(run.trashed.rbegin(), run.trashed.rend());
    // The whole list ends selected, as when the log's text is taken from it.
    selectWholeList();
    // The files are gone: the deletes are every machine's before the log says so.
    if (m_merge && !run.removed.empty()) {
        std::vector<std::string> lines;
        for (const LogLineAt& line : run.removed)
            lines.push_back(line.bytes);
        m_ui.runAside([&] { static_cast<void>(m_merge->NoteDeleted(lines, run.prints)); });
    }
    // Nothing removed: the log already says what the list shows. Lines still
    // in the log are the next start's to take out, with their files gone.
    if (!run.removed.empty() && removeFromLog(run.removed)) {
        m_unfinishedDeletes.clear();
        clearJournal();
    }
    if (!run.deletedForGood.empty())
        m_ui.showMessage(deletedForGoodText(run.deletedForGood), kDeleteTitle);
}

bool Catalogue::mayDelete()
{
    if (m_grid.SelStartRow() == 0) {
        m_ui.showMessage("先頭行は削除できません", kDeleteTitle);
        return false;
    }
    // The list is not the log: rewriting the log from it would drop every entry
    // the log holds, so nothing is deleted at all.
    if (!m_listLoaded) {
        m_ui.showMessage(texts::LogFile() + " が読み込まれていないので、メモを削除できません。",
                         kDeleteTitle);
        return false;
    }

    // Rows the user did not delete are written back as the lines on disk: a log
    // another program changed since it was read would lose what it added.
    // Aside: the look compares the log's bytes, which may be many.
    Result<bool> asKnown = false;
    m_ui.runAside([&] { asKnown = m_store.LogIsAsKnown(); });
    if (!asKnown) {
        m_ui.showMessage(texts::LogFile() + " を読めないので、メモを削除できません。",
                         kDeleteTitle);
        return false;
    }
    if (!*asKnown) {
        std::string text = texts::LogFile() + " がこのプログラムの外で書き換えられていたので、" +
                           "何も削除していません。";
        text +=
            ReloadMemoList() ? "一覧を読み込み直しました。" : "一覧を読み込み直せませんでした。";
        m_ui.showMessage(text, kDeleteTitle);
        return false;
    }
    return true;
}

void Catalogue::deleteAsked(int r, DeleteRun& run)
{
    std::uint64_t print = 0;
    auto removeRow = [&] {
        run.removed.push_back({static_cast<std::size_t>(r), std::string(m_grid.line(r))});
        run.prints.push_back(print);
        m_grid.RemoveRow(r);
    };
    m_grid.setRow(r);
    const std::string name = fileNameOfRow(r);
    if (!m_ui.askOkCancel(name + "をけしちゃうよ", kDeleteTitle))
        return;
    run.move.reset();
    m_unfinishedDeletes.push_back({JournalEntry::Kind::Delete, name, std::string(m_grid.line(r))});
    keepJournal(m_unfinishedDeletes);
    if (const Result<std::uint64_t> held = m_store.FingerprintMemoFile(name))
        print = *held;
    const Status deleted = m_store.DeleteMemoFile(name, run.toTrash);
    if (deleted && run.move && !run.move->trashed)
        run.deletedForGood.emplace_back(name, *run.move);
    if (deleted && run.move && run.move->trashed)
        run.trashed.push_back({name, std::string(m_grid.line(r)), std::string(m_grid.line(r - 1)),
                               static_cast<std::size_t>(r - 1), run.move->filePath,
                               run.move->infoPath});
    if (deleted || deleted.isFileMissing()) {
        removeRow();
        return;
    }
    if (deleted.failedWith(ErrorCode::NotPlainName)) {
        // Such a name never names a file of the data folder: nothing is
        // deleted, only the row goes.
        removeRow();
        if (!name.empty())
            m_ui.showMessage(name + " はメモのファイル名ではないので、"
                                    "ファイルは消さずに一覧から外しました。",
                             kDeleteTitle);
        return;
    }
    if (!deleted.failedWith(ErrorCode::NotRegularFile) && !m_store.MemoFileExists(name)) {
        removeRow();
        return;
    }
    // The memo is still there: its row and its log line stay.
    m_ui.showMessage(name + " を削除できませんでした。", kDeleteTitle);
}

bool Catalogue::removeFromLog(const std::vector<LogLineAt>& removed)
{
    // The log as it is now, without exactly those lines: what another program
    // added while the questions were open stays, and the list shows the result.
    bool changed = false;
    // Aside: it reads the log it rewrites, which may be large.
    Result<Written> rewritten = Written::Synced();
    m_ui.runAside([&] { rewritten = m_store.RemoveLogLines(removed, &changed); });
    // As the log was read, the rows left are the lines written; else the list
    // is read again.
    if (rewritten && changed) {
        ReloadMemoList();
        selectWholeList();
    }
    if (rewritten && rewritten->synced())
        return true;
    if (!rewritten && rewritten.error().is(ErrorCode::FileChanged)) {
        std::string text = texts::LogFile() +
                           " がこのプログラムの外で書き換えられ続けているので、" +
                           "書き換えませんでした。削除したメモの行もまだ載っています。";
        text +=
            ReloadMemoList() ? "一覧を読み込み直しました。" : "一覧を読み込み直せませんでした。";
        selectWholeList();
        m_ui.showMessage(text, kDeleteTitle);
        return false;
    }
    if (rewritten) {
        m_ui.showMessage(texts::NotConfirmedOnDisk(texts::LogFile(), "を書き換えました"),
                         kDeleteTitle);
        return true;
    }
    m_ui.showMessage(texts::LogFile() +
                         " を書き換えられませんでした。ログファイルは元のままです。" +
                         "削除したメモの行もまだ載っています。",
                     kDeleteTitle);
    return false;
}

bool Catalogue::UndoDelete()
{
    if (m_deletes.empty())
        return false;
    std::vector<DeletedMemo> memos = std::move(m_deletes.back());
    m_deletes.pop_back();
    std::string told;
    bool unconfirmed = false;
    // A file back without its line is a store cut short: the next start lists it.
    std::vector<JournalEntry> coming = m_unfinishedDeletes;
    for (const DeletedMemo& memo : memos)
        if (const Result<std::uint64_t> print = m_store.FingerprintFileAt(memo.trashFile))
            coming.push_back({JournalEntry::Kind::Store, memo.fileName, memo.line, *print});
    keepJournal(coming);
    // Each file first, never over a name taken again; its line only once it is back.
    const std::vector<const DeletedMemo*> back = restoreFiles(memos, told, unconfirmed);
    const std::size_t older = m_deletes.size();
    const bool restored = !back.empty() && insertRestoredLines(memos, back, told, unconfirmed);
    // Stranded: back in the data folder, unlisted, and not in the trash again.
    const bool stranded = !restored && !back.empty() && m_deletes.size() == older;
    if (!stranded && m_unfinishedDeletes.empty())
        clearJournal();
    else if (!stranded)
        keepJournal(m_unfinishedDeletes);
    if (!restored) {
        // The rows stay as the user sees them; the preview no longer shows a
        // memo that is gone for good.
        clearStalePreview();
        m_ui.showMessage(told, kDeleteTitle);
        return false;
    }
    for (const DeletedMemo* memo : back) {
        if (m_trash)
            m_trash->ForgetInfo(memo->trashInfo);
        if (m_merge) {
            const Result<std::uint64_t> print = m_store.FingerprintMemoFile(memo->fileName);
            static_cast<void>(
                m_merge->NoteRestored(memo->line, memo->fileName, print ? *print : 0));
        }
    }
    if (unconfirmed)
        addLine(told, texts::NotConfirmedOnDisk({}, "削除を元に戻しました"));
    selectRestored(back, told);
    if (!told.empty())
        m_ui.showMessage(told, kDeleteTitle);
    return true;
}

void Catalogue::clearStalePreview()
{
    const int row = m_grid.SelStartRow();
    if (row > 0 && row == m_grid.SelEndRow())
        RefreshPreview();
    else
        m_ui.setPreviewText({});
}

std::vector<const Catalogue::DeletedMemo*>
Catalogue::restoreFiles(const std::vector<DeletedMemo>& memos, std::string& told, bool& unconfirmed)
{
    std::vector<const DeletedMemo*> back;
    for (const DeletedMemo& memo : memos) {
        const Result<Written> restored = m_store.RestoreMemoFile(memo.fileName, memo.trashFile);
        if (restored) {
            back.push_back(&memo);
            unconfirmed = unconfirmed || restored->unconfirmed();
        } else if (restored.isFileExists()) {
            addLine(told,
                    memo.fileName + " と同じ名前のファイルがもうあるので、元に戻せませんでした。");
        } else if (restored.isFileMissing() || restored.failedWith(ErrorCode::NotRegularFile)) {
            addLine(told, memo.fileName + " はごみ箱にもうないので、元に戻せませんでした。");
        } else {
            addLine(told, memo.fileName + " をごみ箱から元に戻せませんでした。");
        }
    }
    return back;
}

bool Catalogue::insertRestoredLines(std::vector<DeletedMemo>& memos,
                                    const std::vector<const DeletedMemo*>& back, std::string& told,
                                    bool& unconfirmed)
{
    std::vector<MemoStore::LogLineAfter> lines;
    for (const DeletedMemo* memo : back) {
        MemoStore::LogLineAfter line{memo->line, memo->previous, memo->previousPlace};
        // A line that stood after one of this delete that stays away goes
        // where that one would have gone.
        for (auto other = memos.rbegin(); other != memos.rend(); ++other) {
            const bool stays = std::find(back.begin(), back.end(), &*other) == back.end();
            if (stays && other->line == line.previous &&
                other->previousPlace + 1 == line.previousPlace) {
                line.previous = other->previous;
                line.previousPlace = other->previousPlace;
            }
        }
        lines.push_back(std::move(line));
    }
    // Aside: it reads the log it rewrites, which may be large.
    Result<Written> written = Written::Synced();
    m_ui.runAside([&] { written = m_store.InsertLogLines(lines); });
    if (written) {
        unconfirmed = unconfirmed || written->unconfirmed();
        return true;
    }
    // The log is as it was: the files go back to the trash, so the delete
    // stands whole and can be taken back later.
    std::string stranded;
    for (const DeletedMemo* memo : back) {
        if (!m_store.MoveMemoFileOut(memo->fileName, memo->trashFile))
            stranded += (stranded.empty() ? "" : "、") + memo->fileName;
    }
    std::string text =
        texts::LogFile() + " を書き換えられなかったので、削除を元に戻せませんでした。";
    if (stranded.empty())
        m_deletes.push_back(std::move(memos));
    else
        text += stranded + " はデータフォルダに戻りましたが、ログファイルに載っていません。"
                           "ﾒﾓ点検で載せられます。";
    addLine(told, text);
    return false;
}

void Catalogue::selectRestored(const std::vector<const DeletedMemo*>& back, std::string& told)
{
    // The rows again, selected: from the first memo back to the last.
    if (!ReloadMemoList()) {
        addLine(told, texts::LogFile() + " を読めないので、一覧を読み込み直せませんでした。");
        return;
    }
    int first = -1;
    int last = -1;
    for (const DeletedMemo* memo : back) {
        const int row = rowOfLine(memo->line, memo->previousPlace + 1);
        if (row < 0)
            continue;
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (first > 0) {
        m_grid.setCol(0);
        m_grid.setRow(first);
        m_grid.selectRows(first, last);
        RefreshPreview();
    }
}

int Catalogue::rowOfLine(std::string_view line, std::size_t near) const
{
    int best = -1;
    std::size_t bestDistance = SIZE_MAX;
    for (int r = 1; r < m_grid.Rows(); ++r) {
        if (m_grid.line(r) != line)
            continue;
        const std::size_t at = static_cast<std::size_t>(r);
        const std::size_t distance = at > near ? at - near : near - at;
        if (distance < bestDistance) {
            best = r;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace patapata
