#include "catalogue/sync/LedgerView.h"

#include "store/MemoStore.h"
#include "store/log/LogLines.h"

#include <algorithm>
#include <charconv>

namespace patapata {

const LedgerMemo* MemoOfText(const std::vector<const LedgerMemo*>& memos, std::uint64_t print,
                             std::string_view firstLine)
{
    for (const LedgerMemo* memo : memos)
        if (memo->print == print)
            return memo;
    for (const LedgerMemo* memo : memos)
        if (!firstLine.empty() && LogField(memo->line, 1) == firstLine)
            return memo;
    return nullptr;
}

std::string WithFileName(std::string_view line, std::string_view name)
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

// An add as the records make it: where its memo is now, and what befell it.
struct LedgerView::Add
{
    const LedgerRecord* record = nullptr;
    std::string file;
    std::string line;
    std::vector<std::string> lines; // every line it had, the first first
    bool deleted = false;
    bool superseded = false;
    std::vector<const LedgerRecord*> deletes; // the records that deleted it
    std::tuple<std::uint64_t, RecordId> key;
};

// What the records say, gathered before the memos are made of it.
struct LedgerView::Build
{
    std::map<RecordId, Add> adds;
    std::vector<const LedgerRecord*> moves;
    std::map<RecordId, std::vector<const LedgerRecord*>> deletedIds; // each add's deletes
    std::map<RecordId, RecordId> deleteTargets; // a delete by id, and the add it took
    std::unordered_map<std::string, std::vector<const LedgerRecord*>> deletesByLine;
    std::set<std::string, std::less<>> moved; // copies their memos' owners moved
    std::unordered_set<std::string_view> aliveFiles;
};

LedgerView::LedgerView(const std::vector<LedgerRecord>& records, const FileExists& exists,
                       const FilePrint& print)
{
    Build b;
    gather(records, b);
    applyMoves(b);
    markDeletes(b);
    markChecked(b);
    placeUndos(b);
    listAlive(b, print);
    listBroughtBack(b, exists, print);
    std::sort(m_listed.begin(), m_listed.end(),
              [](const LedgerMemo& x, const LedgerMemo& y) { return x.key < y.key; });
    for (std::size_t i = 0; i < m_listed.size(); ++i) {
        m_listedByLine[m_listed[i].line].push_back(i);
        m_listedFiles.insert(m_listed[i].file);
    }
}

void LedgerView::gather(const std::vector<LedgerRecord>& records, Build& b)
{
    const LedgerRecord* caption = nullptr;
    for (const LedgerRecord& r : records) {
        switch (r.kind) {
        case LedgerRecord::Kind::Add: {
            Add add;
            add.record = &r;
            add.file = r.file;
            add.line = r.line;
            add.lines.push_back(r.line);
            add.key = {r.clock, r.id};
            b.adds.emplace(r.id, std::move(add));
            m_highest = std::max(m_highest, MemoNumberOf(r.file));
            break;
        }
        case LedgerRecord::Kind::Move:
            // Only a memo's owner moves it: no two machines decide about one memo.
            if (r.id.machine == r.target.machine)
                b.moves.push_back(&r);
            m_highest = std::max(m_highest, MemoNumberOf(r.file));
            break;
        case LedgerRecord::Kind::Delete:
            if (!r.target.empty()) {
                b.deletedIds[r.target].push_back(&r);
                b.deleteTargets[r.id] = r.target;
            } else {
                b.deletesByLine[r.line].push_back(&r);
                m_deletedLines.insert(r.line);
            }
            break;
        case LedgerRecord::Kind::Caption:
            m_captions.insert(r.caption);
            if (!caption || std::tie(caption->clock, caption->id) < std::tie(r.clock, r.id))
                caption = &r;
            break;
        }
    }
    if (caption)
        m_caption = caption->caption;
}

void LedgerView::applyMoves(Build& b)
{
    std::sort(b.moves.begin(), b.moves.end(),
              [](const LedgerRecord* x, const LedgerRecord* y) { return x->id < y->id; });
    for (const LedgerRecord* m : b.moves) {
        const auto found = b.adds.find(m->target);
        if (found == b.adds.end())
            continue;
        Add& add = found->second;
        add.file = m->file;
        add.line = WithFileName(add.line, m->file);
        add.lines.push_back(add.line);
        b.moved.insert(m->copy);
    }
}

void LedgerView::markDeletes(Build& b)
{
    // Deletes, and the adds that lost to another of the same copy.
    std::map<std::string, RecordId, std::less<>> firstOfCopy;
    for (auto& [id, add] : b.adds) {
        const LedgerRecord& r = *add.record;
        if (const auto byId = b.deletedIds.find(id); byId != b.deletedIds.end())
            add.deletes = byId->second;
        for (const std::string& line : add.lines) {
            m_everLines.insert(line);
            const auto byLine = b.deletesByLine.find(line);
            if (byLine == b.deletesByLine.end())
                continue;
            for (const LedgerRecord* d : byLine->second)
                if (!(r.origin == LedgerRecord::Origin::Restored && r.target == d->id))
                    add.deletes.push_back(d);
        }
        add.deleted = !add.deletes.empty();
        if (r.origin == LedgerRecord::Origin::Copy) {
            m_copiesTaken.insert(r.copy);
            // A move of the same copy by its memo's owner wins; else the first add.
            if (b.moved.contains(r.copy))
                add.superseded = true;
            else if (!firstOfCopy.emplace(r.copy, id).second)
                add.superseded = true;
        }
    }
    for (const std::string& copy : b.moved)
        m_copiesTaken.insert(copy);
}

void LedgerView::markChecked(Build& b)
{
    // ﾒﾓ点検's adds give way to the add that stored the same file, and to one another.
    std::map<std::string, RecordId, std::less<>> firstChecked;
    for (auto& [id, add] : b.adds) {
        if (add.record->origin != LedgerRecord::Origin::Checked || add.superseded)
            continue;
        for (const auto& [otherId, other] : b.adds) {
            // Deleted or not: a delete of the stored memo deletes what ﾒﾓ点検 listed of it.
            if (other.record->origin != LedgerRecord::Origin::Checked && !other.superseded &&
                other.file == add.file && other.record->print == add.record->print) {
                add.superseded = true;
                break;
            }
        }
        if (!add.superseded && !firstChecked.emplace(add.file, id).second)
            add.superseded = true;
    }
}

void LedgerView::placeUndos(Build& b)
{
    // An undo's memo stands where the memo it put back stood.
    for (auto& [id, add] : b.adds) {
        const LedgerRecord* r = add.record;
        for (int depth = 0; depth < 64 && r->origin == LedgerRecord::Origin::Restored; ++depth) {
            const auto d = b.deleteTargets.find(r->target);
            if (d == b.deleteTargets.end())
                break;
            const auto original = b.adds.find(d->second);
            if (original == b.adds.end())
                break;
            r = original->second.record;
            add.key = {r->clock, r->id};
        }
    }
}

void LedgerView::listAlive(Build& b, const FilePrint& print)
{
    for (auto& [id, add] : b.adds) {
        LedgerMemo memo{
            id,     add.file, add.line, add.record->print, add.record->origin, add.record->copy,
            add.key};
        if (add.superseded) {
            m_superseded.push_back(std::move(memo));
        } else if (add.deleted) {
            m_deleted.push_back(std::move(memo));
        } else {
            b.aliveFiles.insert(add.file);
            m_alive.push_back(std::move(memo));
        }
    }
    // A name two memos claim lists the one whose text it holds (else the
    // first), until the copy of the other is merged.
    std::unordered_map<std::string_view, std::vector<const LedgerMemo*>> claims;
    for (const LedgerMemo& memo : m_alive)
        claims[memo.file].push_back(&memo);
    for (const LedgerMemo& memo : m_alive) {
        const std::vector<const LedgerMemo*>& rivals = claims[memo.file];
        if (rivals.size() > 1) {
            const std::optional<FileSeen> held = print ? print(memo.file) : std::nullopt;
            const LedgerMemo* shown =
                held ? MemoOfText(rivals, held->print, held->firstLine) : nullptr;
            if (!shown)
                shown = *std::min_element(
                    rivals.begin(), rivals.end(),
                    [](const LedgerMemo* x, const LedgerMemo* y) { return x->key < y->key; });
            if (shown != &memo)
                continue;
        }
        m_listed.push_back(memo);
    }
}

void LedgerView::listBroughtBack(Build& b, const FileExists& exists, const FilePrint& print)
{
    // A memo deleted whose file is there all the same: an edit elsewhere,
    // made before that machine saw the delete, brought it back. The text the
    // delete took away, put back as it was, is the engine's doing: the memo
    // stays deleted, and the file goes again.
    for (auto& [id, add] : b.adds) {
        if (!add.deleted || add.superseded || b.aliveFiles.contains(add.file) || !exists(add.file))
            continue;
        const std::optional<FileSeen> seen = print ? print(add.file) : std::nullopt;
        const LedgerRecord* undone = nullptr;
        for (const LedgerRecord* d : add.deletes)
            if (seen && d->print != 0 && seen->print == d->print)
                undone = d; // a delete that saw no file takes none away
        if (undone) {
            m_stale.emplace_back(add.file, undone->id.machine);
            continue;
        }
        // Another memo's text, listed under its number now: the engine put
        // back that memo's old name. Its owner takes it away.
        const std::string& file = add.file;
        const auto other = std::find_if(m_alive.begin(), m_alive.end(), [&](const LedgerMemo& m) {
            return seen && m.print == seen->print && m.file != file;
        });
        if (other != m_alive.end()) {
            m_stale.emplace_back(add.file, other->id.machine);
            continue;
        }
        b.aliveFiles.insert(add.file);
        m_listed.push_back({id, add.file, add.line, add.record->print, add.record->origin,
                            add.record->copy, add.key});
    }
}

std::vector<const LedgerMemo*> LedgerView::claiming(std::string_view file) const
{
    std::vector<const LedgerMemo*> out;
    for (const LedgerMemo& memo : m_alive)
        if (memo.file == file)
            out.push_back(&memo);
    return out;
}

bool LedgerView::retired(std::string_view line) const
{
    return (m_everLines.contains(line) || m_deletedLines.contains(line)) && listedCount(line) == 0;
}

int LedgerView::listedCount(std::string_view line) const
{
    const auto found = m_listedByLine.find(line);
    return found == m_listedByLine.end() ? 0 : static_cast<int>(found->second.size());
}

std::vector<const LedgerMemo*> LedgerView::listedWithLine(std::string_view line) const
{
    std::vector<const LedgerMemo*> out;
    if (const auto found = m_listedByLine.find(line); found != m_listedByLine.end())
        for (std::size_t i : found->second)
            out.push_back(&m_listed[i]);
    return out;
}

std::vector<std::string> LedgerView::staleOf(std::string_view machine) const
{
    std::vector<std::string> out;
    for (const auto& [file, by] : m_stale)
        if (by == machine)
            out.push_back(file);
    return out;
}

std::vector<const LedgerMemo*> LedgerView::supersededOf(std::string_view machine) const
{
    std::vector<const LedgerMemo*> out;
    for (const LedgerMemo& memo : m_superseded)
        if (memo.id.machine == machine)
            out.push_back(&memo);
    return out;
}

std::optional<std::vector<std::string>>
LedgerView::Patched(const std::vector<std::string_view>& log,
                    const std::vector<std::string_view>& extra) const
{
    std::vector<std::string> out;
    out.emplace_back(log.empty() ? std::string_view(MemoStore::LogHeaderBytes()) : log[0]);
    std::vector<long> placeOf(m_listed.size(), -1); // each listed memo's line in out
    std::unordered_map<std::string_view, int> used;
    for (std::size_t i = 1; i < log.size(); ++i) {
        const std::string_view line = log[i];
        const auto listed = m_listedByLine.find(line);
        if (listed != m_listedByLine.end()) {
            int& n = used[line];
            if (n < static_cast<int>(listed->second.size())) {
                placeOf[listed->second[static_cast<std::size_t>(n)]] =
                    static_cast<long>(out.size());
                out.emplace_back(line);
            }
            ++n;
            continue;
        }
        // A line no record explains that names a listed memo's file came
        // before its machine's records (or from a program that keeps none):
        // one row for the name, the listed memo's, until the copy is merged.
        if (!retired(line) && !m_listedFiles.contains(LogField(line, 2)))
            out.emplace_back(line);
    }
    // A memo the log lacks goes before the next listed memo the log holds, or last.
    std::map<long, std::vector<std::size_t>> before;
    long next = static_cast<long>(out.size());
    for (std::size_t i = m_listed.size(); i-- > 0;) {
        if (placeOf[i] >= 0)
            next = placeOf[i];
        else
            before[next].push_back(i);
    }
    const bool inserting = !before.empty();
    if (inserting) {
        std::vector<std::string> merged;
        merged.reserve(out.size() + m_listed.size());
        auto insertAt = [&](long place) {
            const auto found = before.find(place);
            if (found == before.end())
                return;
            for (auto i = found->second.rbegin(); i != found->second.rend(); ++i)
                merged.push_back(m_listed[*i].line);
        };
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (i > 0)
                insertAt(static_cast<long>(i));
            merged.push_back(std::move(out[i]));
        }
        insertAt(static_cast<long>(out.size()));
        out = std::move(merged);
    }
    bool added = false;
    if (!extra.empty()) {
        std::unordered_set<std::string_view> held(out.begin() + 1, out.end());
        std::vector<std::string> more;
        for (std::string_view line : extra) {
            if (line.empty() || retired(line) || listedCount(line) > 0 || held.contains(line) ||
                m_listedFiles.contains(LogField(line, 2)))
                continue;
            held.insert(line);
            more.emplace_back(line);
        }
        added = !more.empty();
        for (std::string& line : more)
            out.push_back(std::move(line));
    }
    if (!inserting && !added && out.size() == log.size() && !log.empty())
        return std::nullopt; // every line kept as it was: nothing taken out either
    return out;
}

} // namespace patapata
