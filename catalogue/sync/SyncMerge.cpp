#include "catalogue/sync/SyncMerge.h"

#include "catalogue/ports/MemoTrash.h"
#include "catalogue/sync/ConflictCopy.h"
#include "catalogue/sync/LedgerView.h"
#include "store/MemoStore.h"
#include "store/Names.h"
#include "store/engine/SyncEngine.h"
#include "store/log/LogLines.h"
#include "store/os/FileIo.h"
#include "store/os/HomeFile.h"
#include "store/os/Paths.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <sys/stat.h>
#include <unordered_set>

namespace patapata {

namespace {

constexpr int kPublishTries = 16;
constexpr int kMoveGap = 4;
// Enough of a memo's start for its first line, its title by convention.
constexpr std::size_t kTitleBytes = 4096;

// FNV-1a: a stable key for a folder's bytes, whatever they are.
std::uint64_t folderHash(std::string_view bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

int numberIn(std::string_view bytes)
{
    int number = 0;
    const auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), number);
    return ec == std::errc() && end == bytes.data() + bytes.size() ? number : 0;
}

std::string crLfJoined(const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

} // namespace

SyncMerge::SyncMerge(MemoStore& store, std::string stateHome, MemoTrash* trash)
    : m_store(store), m_stateHome(std::move(stateHome)), m_trash(trash)
{}

SyncMerge::~SyncMerge() = default;

std::uint64_t SyncMerge::folderKey() const
{
    // The canonical path's bytes: one catalogue reached by two paths has one name.
    return folderHash(fileio::CanonicalFolder(m_store.fileSystem(), m_store.DataFolderPath));
}

const std::string& SyncMerge::machine()
{
    if (!m_machine.empty())
        return m_machine;
    FileSystem& fs = m_store.fileSystem();
    const std::string path = HomeFilePath(m_stateHome, "machine-", folderKey(), ".txt");
    if (!path.empty()) {
        if (Result<std::string> kept = fileio::ReadPrivateFile(fs, path, 64)) {
            const std::string name = kept->substr(0, kept->find_first_of("\r\n"));
            if (Ledger::IsMachine(name))
                m_machine = name;
        }
    }
    if (m_machine.empty()) {
        m_machine = Ledger::NewMachine();
        // Not kept: this run's records are another machine's to the next run,
        // which only costs its memos' moves their owner.
        if (!path.empty())
            static_cast<void>(fileio::WritePrivateFile(fs, path, m_machine + "\n"));
    }
    return m_machine;
}

void SyncMerge::setMachine(std::string machine)
{
    m_machine = std::move(machine);
    m_ledger.reset();
}

Ledger& SyncMerge::ledger()
{
    if (!m_ledger)
        m_ledger =
            std::make_unique<Ledger>(m_store.fileSystem(), m_store.DataFolderPath, machine());
    return *m_ledger;
}

std::unique_ptr<LedgerView> SyncMerge::view()
{
    std::unordered_set<std::string_view> names(m_names.begin(), m_names.end());
    return std::make_unique<LedgerView>(
        ledger().records(),
        [&](std::string_view file) { return names.contains(file) || m_store.MemoFileExists(file); },
        [&](std::string_view file) -> std::optional<LedgerView::FileSeen> {
            const Result<MemoStore::StampedHead> head =
                m_store.ReadStampedMemoHead(file, kTitleBytes, true);
            if (!head)
                return std::nullopt;
            const std::string_view bytes = head->bytes;
            // A head that is not the whole file has its print from the whole.
            const Result<std::uint64_t> print = head->whole && head->print
                                                    ? Result<std::uint64_t>(*head->print)
                                                    : m_store.FingerprintMemoFile(file);
            if (!print)
                return std::nullopt;
            return LedgerView::FileSeen{*print,
                                        std::string(bytes.substr(0, bytes.find_first_of("\r\n")))};
        });
}

bool SyncMerge::removeCopy(const std::string& path)
{
    if (m_trash && m_trash->MoveToTrash(path).trashed)
        return true;
    // Another machine's merge may have taken it already: gone is merged.
    const int failed = m_store.fileSystem().unlink(path);
    return failed == 0 || failed == ENOENT;
}

int SyncMerge::HighestNumberNamed()
{
    // Only the numbers: no view of the records, no memo file read, on a store's way.
    static_cast<void>(ledger().Load());
    int highest = 0;
    for (const LedgerRecord& r : ledger().records())
        if (r.kind == LedgerRecord::Kind::Add || r.kind == LedgerRecord::Kind::Move)
            highest = std::max(highest, MemoNumberOf(r.file));
    return highest;
}

int SyncMerge::freeNumber(int above) const
{
    int highest = above;
    for (const std::string& name : m_names) {
        if (const std::optional<ConflictCopy> copy = ParseConflictCopy(name))
            highest = std::max(highest, MemoNumberOf(copy->original));
        else if (const std::string_view incoming = SyncEngineTemporaryOf(name); !incoming.empty())
            highest = std::max(highest, MemoNumberOf(incoming));
        else
            highest = std::max(highest, MemoNumberOf(name));
    }
    if (Result<std::string> number = m_store.ReadSetting(Setting::Number))
        highest = std::max(highest, numberIn(*number));
    return highest + 1;
}

Status SyncMerge::NoteStored(std::string_view line, std::string_view file, std::uint64_t print)
{
    static_cast<void>(ledger().Load());
    // A start that finishes a store cut short notes it again.
    for (const LedgerRecord& r : ledger().records())
        if (r.kind == LedgerRecord::Kind::Add && r.id.machine == machine() && r.file == file &&
            r.line == line)
            return Ok();
    LedgerRecord add;
    add.kind = LedgerRecord::Kind::Add;
    add.origin = LedgerRecord::Origin::Stored;
    add.file = std::string(file);
    add.line = std::string(line);
    add.print = print;
    const Result<RecordId> appended = ledger().Append(std::move(add));
    return appended ? Ok() : Status(appended.error());
}

Status SyncMerge::NoteAdopted(std::string_view line, std::string_view file, std::uint64_t print)
{
    static_cast<void>(ledger().Load());
    LedgerRecord add;
    add.kind = LedgerRecord::Kind::Add;
    add.origin = LedgerRecord::Origin::Checked;
    add.file = std::string(file);
    add.line = std::string(line);
    add.print = print;
    const Result<RecordId> appended = ledger().Append(std::move(add));
    return appended ? Ok() : Status(appended.error());
}

Status SyncMerge::NoteRestored(std::string_view line, std::string_view file, std::uint64_t print)
{
    static_cast<void>(ledger().Load());
    // The delete it takes back: the last one that took a memo of that line.
    std::map<RecordId, const LedgerRecord*> adds;
    for (const LedgerRecord& r : ledger().records())
        if (r.kind == LedgerRecord::Kind::Add)
            adds[r.id] = &r;
    std::set<RecordId> movedAway;
    std::map<RecordId, std::string> fileNow;
    for (const LedgerRecord& r : ledger().records())
        if (r.kind == LedgerRecord::Kind::Move && r.id.machine == r.target.machine)
            fileNow[r.target] = r.file;
    RecordId undone;
    for (const LedgerRecord& r : ledger().records()) {
        if (r.kind != LedgerRecord::Kind::Delete)
            continue;
        bool takes = r.target.empty() && r.line == line;
        if (const auto add = adds.find(r.target); !takes && add != adds.end()) {
            const auto moved = fileNow.find(r.target);
            const std::string& now = moved == fileNow.end() ? add->second->file : moved->second;
            takes = WithFileName(add->second->line, now) == line;
        }
        if (takes && (undone.empty() || undone < r.id))
            undone = r.id;
    }
    LedgerRecord add;
    add.kind = LedgerRecord::Kind::Add;
    add.origin = LedgerRecord::Origin::Restored;
    add.file = std::string(file);
    add.line = std::string(line);
    add.print = print;
    add.target = undone;
    const Result<RecordId> appended = ledger().Append(std::move(add));
    return appended ? Ok() : Status(appended.error());
}

Status SyncMerge::NoteDeleted(const std::vector<std::string>& lines,
                              const std::vector<std::uint64_t>& prints, bool byUser)
{
    static_cast<void>(ledger().Load());
    const std::unique_ptr<LedgerView> now = view();
    std::vector<LedgerRecord> deletes;
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::vector<const LedgerMemo*> memos = now->listedWithLine(line);
        LedgerRecord d;
        d.kind = LedgerRecord::Kind::Delete;
        d.print = i < prints.size() ? prints[i] : 0;
        // The same line twice: the memos of that line in turn.
        const std::size_t nth = seen[line]++;
        if (nth < memos.size()) {
            d.target = memos[nth]->id;
            if (d.print == 0 && byUser)
                d.print = memos[nth]->print;
        } else if (memos.empty())
            d.line = line; // a line no record explains: another program's, or an old one
        else
            continue;
        deletes.push_back(std::move(d));
    }
    return ledger().AppendAll(std::move(deletes));
}

Status SyncMerge::NoteCaption(std::string_view captionBytes)
{
    static_cast<void>(ledger().Load());
    LedgerRecord caption;
    caption.kind = LedgerRecord::Kind::Caption;
    caption.caption = std::string(captionBytes);
    const Result<RecordId> appended = ledger().Append(std::move(caption));
    return appended ? Ok() : Status(appended.error());
}

std::string SyncMerge::look() const
{
    // What a look at the folder depends on, by the file system's word alone:
    // the folders (a name added or gone), the log, the settings file, every
    // journal and every conflict copy.
    FileSystem& fs = m_store.fileSystem();
    std::string seen;
    auto add = [&](const std::string& path) {
        struct stat st
        {};
        if (fs.lstat(path, st) != 0) {
            seen += "-|";
            return;
        }
        seen += std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
                std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + "|";
    };
    add(m_store.DataFolderPath);
    add(m_store.programFolder());
    add(m_store.LogPath);
    add(m_store.JoinAppPath(names::SettingsFile));
    // Journals and copies may change in place, which a folder's time misses.
    for (const std::string& name : m_names)
        if (Ledger::MachineOfJournal(name) || ParseConflictCopy(name))
            add(m_store.MemoFilePath(name));
    return seen;
}

SyncMergeOutcome SyncMerge::Reconcile()
{
    // Nothing changed since a look that found nothing to do: nothing to read.
    const std::string before = look();
    if (!m_lookedAt.empty() && before == m_lookedAt)
        return {};
    m_lookedAt.clear();
    SyncMergeOutcome outcome = reconcile();
    // Only a look that changed nothing may stand for the folder as it was
    // before it: after a write of ours, the next look reads again.
    if (!outcome.failed && !outcome.logWritten && !outcome.settingsWritten &&
        outcome.copiesMerged == 0 && outcome.renumbered.empty() && !m_appended)
        m_lookedAt = before;
    return outcome;
}

SyncMergeOutcome SyncMerge::reconcile()
{
    SyncMergeOutcome outcome;
    FileSystem& fs = m_store.fileSystem();
    m_appended = false;
    const std::size_t records = ledger().records().size();
    if (!ledger().Load() || fs.listFolder(m_store.DataFolderPath, m_names) != 0) {
        outcome.failed = true;
        return outcome;
    }
    std::sort(m_names.begin(), m_names.end());
    std::vector<std::string> memoCopies;
    std::vector<std::string> logCopies;
    for (const std::string& name : m_names) {
        const std::optional<ConflictCopy> copy = ParseConflictCopy(name);
        if (!copy)
            continue;
        if (copy->of == ConflictCopy::Of::Memo)
            memoCopies.push_back(name);
        else if (copy->of == ConflictCopy::Of::Log)
            logCopies.push_back(name);
    }
    std::vector<std::string> settingsCopies;
    std::vector<std::string> programNames;
    if (fs.listFolder(m_store.programFolder(), programNames) == 0) {
        std::sort(programNames.begin(), programNames.end());
        for (const std::string& name : programNames)
            if (const std::optional<ConflictCopy> copy = ParseConflictCopy(name);
                copy && copy->of == ConflictCopy::Of::Settings)
                settingsCopies.push_back(name);
    }
    outcome.copiesFound =
        static_cast<int>(memoCopies.size() + logCopies.size() + settingsCopies.size());
    LogCopies copies;
    readLogCopies(logCopies, copies, outcome);
    takeMemoCopies(memoCopies, copies.extra, outcome);
    claimBack();
    putAwaySuperseded();
    patchLog(copies, outcome);
    patchSettings(settingsCopies, outcome);
    m_appended = m_appended || ledger().records().size() != records;
    return outcome;
}

void SyncMerge::takeMemoCopies(const std::vector<std::string>& names,
                               const std::vector<std::string_view>& extra,
                               SyncMergeOutcome& outcome)
{
    if (names.empty())
        return;
    // The lines that may list a copy's memo: the log's and its copies'.
    const Result<std::string> log = m_store.ReadLogBytes();
    const LogLines logLines{log ? *log : std::string()};
    std::vector<std::string_view> lines(logLines.begin(), logLines.end());
    lines.insert(lines.end(), extra.begin(), extra.end());
    for (const std::string& name : names) {
        const std::optional<ConflictCopy> copy = ParseConflictCopy(name);
        if (copy && takeMemoCopy(name, copy->original, lines, outcome))
            ++outcome.copiesMerged;
    }
}

namespace {

// The first line of a memo's bytes, as its title.
std::string_view firstLineOf(std::string_view bytes)
{
    return bytes.substr(0, bytes.find_first_of("\r\n"));
}

} // namespace

const LedgerMemo* SyncMerge::ownerOfCopy(const LedgerView& now, const std::string& original,
                                         std::uint64_t print, std::string_view copyBytes,
                                         const std::optional<std::string>& held)
{
    const std::vector<const LedgerMemo*> claims = now.claiming(original);
    if (claims.size() < 2)
        return claims.empty() ? nullptr : claims.front();
    // One number taken on two machines: the copy is the memo whose print it
    // has, else one whose print the file there does not have.
    if (const LedgerMemo* memo = MemoOfText(claims, print, firstLineOf(copyBytes)))
        return memo;
    // Else not the one whose text the name holds.
    const LedgerMemo* there =
        held ? MemoOfText(claims, MemoStore::FingerprintMemoBytes(*held), firstLineOf(*held))
             : nullptr;
    for (auto c = claims.rbegin(); c != claims.rend(); ++c)
        if (*c != there)
            return *c;
    return claims.back();
}

bool SyncMerge::mergedAlready(const LedgerView& now, const std::string& copy,
                              const std::string& original, std::string_view bytes,
                              std::uint64_t print) const
{
    if (now.copyTaken(copy))
        return true;
    // The text of a memo deleted since, as it was stored, and of no memo
    // listed (an undo puts the same text back): the delete took it.
    const bool aliveText = std::any_of(now.alive().begin(), now.alive().end(),
                                       [&](const LedgerMemo& memo) { return memo.print == print; });
    for (const LedgerMemo& memo : now.deleted())
        if (memo.print == print && memo.file == original && !aliveText)
            return true;
    // The same text under another number already: a second copy of one
    // version (each machine that met the conflict named one), merged before.
    for (const LedgerMemo& memo : now.alive()) {
        if (memo.print != print || memo.file == original)
            continue;
        const Result<std::string> there = fileio::ReadBoundedFile(
            m_store.fileSystem(), m_store.MemoFilePath(memo.file), MemoStore::LogMaxBytes);
        if (there && *there == bytes)
            return true;
    }
    return false;
}

bool SyncMerge::recordCopy(const std::string& copy, const std::string& target,
                           const LedgerMemo* owner, bool move, std::string_view foreignLine,
                           std::uint64_t print)
{
    std::vector<LedgerRecord> records(1);
    LedgerRecord& record = records.front();
    if (move) {
        record.kind = LedgerRecord::Kind::Move;
        record.target = owner->id;
    } else {
        record.kind = LedgerRecord::Kind::Add;
        record.origin = LedgerRecord::Origin::Copy;
        record.line = WithFileName(owner ? std::string_view(owner->line) : foreignLine, target);
        record.print = print;
    }
    record.file = target;
    record.copy = copy;
    if (!foreignLine.empty()) {
        // Its old line named the number the other memo keeps.
        LedgerRecord gone;
        gone.kind = LedgerRecord::Kind::Delete;
        gone.line = std::string(foreignLine);
        records.push_back(std::move(gone));
    }
    return ledger().AppendAll(std::move(records)).ok();
}

bool SyncMerge::takeMemoCopy(const std::string& copy, const std::string& original,
                             const std::vector<std::string_view>& lines, SyncMergeOutcome& outcome)
{
    FileSystem& fs = m_store.fileSystem();
    const std::string copyPath = m_store.MemoFilePath(copy);
    const Result<std::string> bytes = fileio::ReadBoundedFile(fs, copyPath, MemoStore::LogMaxBytes);
    if (!bytes)
        return false;
    const Result<std::string> read =
        fileio::ReadBoundedFile(fs, m_store.MemoFilePath(original), MemoStore::LogMaxBytes);
    const std::optional<std::string> held =
        read ? std::optional<std::string>(*read) : std::optional<std::string>();
    // The same bytes are one memo: any machine may put the copy away.
    if (held && *held == *bytes)
        return removeCopy(copyPath);
    const std::unique_ptr<LedgerView> now = view();
    const std::uint64_t print = MemoStore::FingerprintMemoBytes(*bytes);
    if (mergedAlready(*now, copy, original, *bytes, print))
        return removeCopy(copyPath);
    // Lines no record explains that list the copy's name: a machine that keeps
    // no records (an older program) listed its memo under that number.
    std::vector<std::string_view> foreign;
    for (std::string_view line : lines)
        if (LogField(line, 2) == original && !now->explains(line) && !now->retired(line) &&
            std::find(foreign.begin(), foreign.end(), line) == foreign.end())
            foreign.push_back(line);
    const std::vector<const LedgerMemo*> claims = now->claiming(original);
    const LedgerMemo* owner = ownerOfCopy(*now, original, print, *bytes, held);
    // Two claims, or the one memo claiming the name is the copy's own text
    // (the name holds another machine's memo): the memo moves.
    const bool heldIsOwn =
        claims.size() == 1 && held &&
        MemoOfText(claims, MemoStore::FingerprintMemoBytes(*held), firstLineOf(*held)) != nullptr;
    const bool move =
        claims.size() >= 2 || (claims.size() == 1 && !heldIsOwn && claims[0]->print == print);
    std::string_view foreignLine;
    if (!move && !foreign.empty() &&
        (claims.empty() || (held && claims[0]->print == MemoStore::FingerprintMemoBytes(*held)))) {
        // The copy is the foreign line's memo: the one whose title is its
        // first line, else the last one read (a copy of the log's).
        foreignLine = foreign.back();
        for (std::string_view line : foreign)
            if (LogField(line, 1) == firstLineOf(*bytes))
                foreignLine = line;
        owner = nullptr; // any machine takes it: the first record of it wins
    } else if (!owner || owner->id.machine != machine()) {
        // Only the memo's owner decides: no two machines ever move one copy.
        return false;
    } else if (!move && firstLineOf(*bytes) != LogField(owner->line, 1) && owner->print != print) {
        // A text that is neither the memo nor a version of it under its title:
        // another machine's memo under the same number, whose record is still
        // to come. Its owner moves it then.
        return false;
    }
    const std::optional<std::string> target = publishCopy(copyPath, now->highestNumber(), outcome);
    if (!target)
        return false;
    if (!recordCopy(copy, *target, owner, move, foreignLine, print)) {
        // Unrecorded, the new file would be no one's: it goes, the copy stays.
        static_cast<void>(fileio::UnlinkCopyOf(fs, m_store.MemoFilePath(*target), copyPath));
        outcome.failed = true;
        return false;
    }
    m_names.push_back(*target);
    outcome.renumbered.emplace_back(copy, *target);
    static_cast<void>(removeCopy(copyPath));
    return true;
}

std::optional<std::string> SyncMerge::publishCopy(const std::string& copyPath, int above,
                                                  SyncMergeOutcome& outcome)
{
    FileSystem& fs = m_store.fileSystem();
    // A few numbers past the highest: the next store on another machine,
    // made before it sees this move, takes the next one. Near the last
    // number, the next free one.
    int number = freeNumber(above);
    if (number + kMoveGap <= LargestMemoNumber)
        number += kMoveGap;
    for (int tries = 0; tries < kPublishTries; ++tries, ++number) {
        if (number > LargestMemoNumber)
            return std::nullopt;
        std::string target = std::to_string(number) + ".txt";
        bool made = false;
        const Result<Written> copied =
            fileio::PublishCopy(fs, copyPath, m_store.MemoFilePath(target), made);
        if (made)
            return target;
        if (!copied.isFileExists()) {
            outcome.failed = true;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void SyncMerge::claimBack()
{
    const std::unique_ptr<LedgerView> now = view();
    std::vector<LedgerRecord> moves;
    for (const LedgerMemo& copy : now->alive()) {
        // Another machine kept a copy of its memo, the engine's copy of a name
        // taken on two machines, before this machine's record of it came.
        if (copy.origin != LedgerRecord::Origin::Copy || copy.id.machine == machine())
            continue;
        const std::optional<ConflictCopy> of = ParseConflictCopy(copy.copy);
        if (!of)
            continue;
        // Deleted here meanwhile, too: the copy then goes with it.
        std::vector<const LedgerMemo*> candidates;
        for (const LedgerMemo& memo : now->alive())
            candidates.push_back(&memo);
        for (const LedgerMemo& memo : now->deleted())
            candidates.push_back(&memo);
        for (const LedgerMemo* candidate : candidates) {
            const LedgerMemo& mine = *candidate;
            if (mine.id.machine != machine() || mine.file != of->original ||
                mine.print != copy.print || mine.origin == LedgerRecord::Origin::Copy)
                continue;
            // The copy is this machine's memo: its own record follows it there,
            // and the other machine's add of it gives way.
            LedgerRecord move;
            move.kind = LedgerRecord::Kind::Move;
            move.target = mine.id;
            move.file = copy.file;
            move.copy = copy.copy;
            moves.push_back(std::move(move));
            break;
        }
    }
    static_cast<void>(ledger().AppendAll(std::move(moves)));
}

void SyncMerge::putAwaySuperseded()
{
    const std::unique_ptr<LedgerView> now = view();
    for (const std::string& file : now->staleOf(machine()))
        static_cast<void>(removeCopy(m_store.MemoFilePath(file)));
    for (const LedgerMemo* memo : now->supersededOf(machine())) {
        // Only a copy this machine kept as a memo that its owner moved after
        // all: the same text is under the owner's new number.
        if (memo->origin != LedgerRecord::Origin::Copy || !now->claiming(memo->file).empty())
            continue;
        const Result<std::uint64_t> print = m_store.FingerprintMemoFile(memo->file);
        if (print && *print == memo->print)
            static_cast<void>(removeCopy(m_store.MemoFilePath(memo->file)));
    }
}

void SyncMerge::readLogCopies(const std::vector<std::string>& names, LogCopies& copies,
                              SyncMergeOutcome& outcome)
{
    FileSystem& fs = m_store.fileSystem();
    for (const std::string& name : names) {
        Result<std::string> bytes =
            fileio::ReadBoundedFile(fs, m_store.MemoFilePath(name), MemoStore::LogMaxBytes);
        if (!bytes) {
            if (bytes.error().sysErrno == EFBIG)
                outcome.notCopies.push_back(name);
            continue;
        }
        if (!IsLogCopyBytes(*bytes)) {
            outcome.notCopies.push_back(name);
            continue;
        }
        copies.lines.emplace_back(std::move(bytes).value());
        copies.names.push_back(name);
    }
    for (const LogLines& lines : copies.lines)
        for (std::size_t i = 1; i < lines.size(); ++i)
            copies.extra.push_back(lines[i]);
}

void SyncMerge::patchLog(const LogCopies& copies, SyncMergeOutcome& outcome)
{
    const std::unique_ptr<LedgerView> now = view();
    bool changed = false;
    const Result<Written> written =
        m_store.ChangeOrMakeLog([&](const LogLines& log, std::string& out) {
            changed = false;
            std::vector<std::string_view> lines(log.begin(), log.end());
            // No log and nothing to list: a missing log is made by a store, as ever.
            if (lines.empty() && now->listed().empty() && copies.extra.empty())
                return false;
            std::optional<std::vector<std::string>> patched = now->Patched(lines, copies.extra);
            if (!patched)
                return false;
            out = crLfJoined(*patched);
            changed = true;
            return true;
        });
    if (!written) {
        // Another machine's log came meanwhile: the next look takes it.
        outcome.failed = true;
        return;
    }
    outcome.logWritten = changed;
    for (const std::string& name : copies.names)
        if (removeCopy(m_store.MemoFilePath(name)))
            ++outcome.copiesMerged;
}

void SyncMerge::patchSettings(const std::vector<std::string>& settingsCopies,
                              SyncMergeOutcome& outcome)
{
    FileSystem& fs = m_store.fileSystem();
    const Result<std::string> bytes = m_store.ReadSettingsBytes();
    if (!bytes)
        return;
    const std::unique_ptr<LedgerView> now = view();
    // This machine answers for the numbers it took: the file must be past them.
    int highest = 0;
    for (const LedgerRecord& r : ledger().records())
        if (r.id.machine == machine() &&
            (r.kind == LedgerRecord::Kind::Add || r.kind == LedgerRecord::Kind::Move))
            highest = std::max(highest, MemoNumberOf(r.file));
    std::vector<std::string> merged;
    // Without a caption in the records (copies an older program left), the
    // caption of the file saved last.
    auto modified = [&](const std::string& path) {
        struct stat st
        {};
        return fs.stat(path, st) == 0
                   ? std::pair<long long, long long>(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)
                   : std::pair<long long, long long>(0, 0);
    };
    std::optional<std::string> caption = now->caption();
    const bool recorded = caption.has_value();
    std::pair<long long, long long> newest = modified(m_store.JoinAppPath(names::SettingsFile));
    for (const std::string& name : settingsCopies) {
        const std::string path = m_store.JoinAppPath(name);
        const Result<std::string> copy = fileio::ReadBoundedFile(fs, path, SettingsMaxBytes);
        if (!copy || !IsSettingsCopyBytes(*copy)) {
            outcome.notCopies.push_back(name);
            continue;
        }
        if (const std::optional<std::string> number =
                MemoStore::SettingValueIn(*copy, Setting::Number))
            highest = std::max(highest, numberIn(*number));
        if (const auto time = modified(path); !recorded && time > newest) {
            newest = time;
            caption = MemoStore::SettingValueIn(*copy, Setting::Title);
        }
        merged.push_back(path);
    }
    std::vector<std::pair<Setting, std::string>> values;
    const std::optional<std::string> number = MemoStore::SettingValueIn(*bytes, Setting::Number);
    if (number && numberIn(*number) < highest)
        values.emplace_back(Setting::Number, std::to_string(highest));
    // Two saves apart: the caption saved last by a user, never a merge's. A
    // file that shows a caption saved before it (a copy merged before that
    // save's record came) takes the last; one no user saved is left alone.
    const std::optional<std::string> shown = MemoStore::SettingValueIn(*bytes, Setting::Title);
    if (caption && shown && *shown != *caption &&
        (!merged.empty() || (recorded && now->captionSaved(*shown))))
        values.emplace_back(Setting::Title, *caption);
    if (!values.empty()) {
        const Result<Written> written = m_store.ReplaceSettingBytes(values, *bytes);
        if (!written) {
            outcome.failed = true;
            return;
        }
        outcome.settingsWritten = true;
    }
    for (const std::string& path : merged)
        if (removeCopy(path))
            ++outcome.copiesMerged;
}

} // namespace patapata
