#include "find/MemoTexts.h"

#include "find/MemoChanges.h"
#include "find/TextCache.h"
#include "find/TextFold.h"
#include "store/MemoStore.h"
#include "store/log/LogLines.h"
#include "store/text/TextCodec.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace patapata {

namespace {

// A memo changed this close to its read may change again within the same tick
// of the file system's clock, leaving its stamp as it was.
constexpr std::int64_t kRacyNs = 3'000'000'000;
// The head of a memo read first for a hit's line; most lines lie in it.
constexpr std::size_t kLineHeadBytes = 64 * 1024;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool racy(const MemoStore::MemoStamp& stamp, std::int64_t now)
{
    return std::max(stamp.modifiedNs, stamp.changedNs) >= now - kRacyNs;
}

bool cutOff(std::string_view bytes)
{
    return bytes.size() == kFindTextBytes;
}

// The most bytes of hit lines kept (see line()).
constexpr std::size_t kLineBytes = 8 * 1024 * 1024;

bool isUtf8Lead(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// The first chars characters (code points) of a UTF-8 text.
void keepChars(std::string& text, std::size_t chars)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isUtf8Lead(text[i]) && count++ == chars) {
            text.resize(i);
            return;
        }
    }
}

// Line number line (from 0) of a text; whole says whether its end was found
// before the text's.
std::string_view lineAt(std::string_view text, int line, bool& whole)
{
    std::size_t from = 0;
    for (int l = 0; l < line; ++l) {
        std::size_t next = 0;
        LogLines::AnyLineEnd(text, from, next);
        if (next >= text.size()) {
            whole = false;
            return {};
        }
        from = next;
    }
    std::size_t next = 0;
    const std::size_t end = LogLines::AnyLineEnd(text, from, next);
    whole = end < text.size();
    return text.substr(from, end - from);
}

// A UTF-8 text cut off at its end loses the character cut in two.
std::string_view withoutCutCharacter(std::string_view text)
{
    std::size_t lead = text.size();
    for (int back = 0; back < 4 && lead > 0; ++back) {
        const unsigned char c = static_cast<unsigned char>(text[--lead]);
        if ((c & 0xC0) == 0x80)
            continue;
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return lead + length > text.size() ? text.substr(0, lead) : text;
    }
    return text;
}

// Whether a watch of the data folder sees every change of the file: not when
// it is changed through another name (a hard link elsewhere, or the target of
// a symbolic link).
bool watchSees(const MemoStore::MemoStamp& stamp)
{
    return stamp.links == 1 && !stamp.symbolicLink;
}

} // namespace

struct MemoTexts::Held
{
    bool read = false;
    bool verify = false;  // stamps alone cannot be trusted: compare the print
    bool trusted = false; // as last looked at until the watch tells of a change
    MemoStore::MemoStamp stamp;
    std::uint64_t print = 0;
    bool utf8 = false; // its bytes are UTF-8, else CP932
    TextArena::Id id = TextArena::kNone;
    std::string_view folded; // in m_arena
    std::size_t counted = 0; // its part of m_heldBytes
    // Lines of it that searches hit, as line() gave them: (line, text).
    std::vector<std::pair<int, std::string>> lines;
    std::size_t lineBytes = 0;  // their part of m_lineBytes
    std::uint64_t lastUsed = 0; // the last search that read it
};

struct MemoTexts::Fresh
{
    const std::string& bytes;
    MemoStore::MemoStamp stamp;
    std::uint64_t print = 0;
    bool verify = false;
};

std::string FoldMemoText(std::string_view decoded)
{
    std::string lines;
    lines.reserve(decoded.size());
    std::size_t from = 0;
    while (from < decoded.size()) {
        std::size_t next = 0;
        const std::size_t end = LogLines::AnyLineEnd(decoded, from, next);
        lines.append(decoded, from, end - from);
        if (end < decoded.size())
            lines += '\n';
        from = next;
    }
    std::string folded;
    folded.reserve(lines.size() + lines.size() / 8);
    AppendFoldedText(lines, folded);
    return folded;
}

MemoTexts::MemoTexts(const MemoStore& store, std::size_t budget,
                     std::function<std::unique_ptr<FolderEvents>()> makeWatch,
                     std::function<std::unique_ptr<TextCache>()> makeCache)
    : m_store(store), m_budget(budget), m_makeWatch(std::move(makeWatch)),
      m_makeCache(std::move(makeCache))
{}

MemoTexts::~MemoTexts()
{
    if (m_keeper.joinable())
        m_keeper.join();
}

void MemoTexts::follow(const std::vector<std::string>& names)
{
    std::unordered_map<std::string, std::unique_ptr<Held>> byName;
    byName.reserve(names.size());
    std::vector<std::unique_ptr<Held>> sameName;
    std::vector<Row> rows(names.size());
    for (std::size_t r = 0; r < names.size(); ++r) {
        Row& row = rows[r];
        row.name = names[r];
        if (row.name.empty() || !IsPlainFileName(row.name))
            continue;
        auto [slot, added] = byName.try_emplace(row.name);
        if (!added) {
            sameName.push_back(std::make_unique<Held>());
            row.held = sameName.back().get();
            continue;
        }
        row.ownsName = true;
        auto old = m_byName.find(row.name);
        if (old != m_byName.end())
            slot->second = std::move(old->second);
        else
            slot->second = std::make_unique<Held>();
        row.held = slot->second.get();
    }
    for (auto& [name, held] : m_byName)
        if (held)
            drop(*held);
    for (auto& held : m_sameName)
        drop(*held);
    m_rows = std::move(rows);
    m_byName = std::move(byName);
    m_sameName = std::move(sameName);
}

void MemoTexts::drop(Held& held)
{
    m_heldBytes -= held.counted;
    held.counted = 0;
    if (held.id != TextArena::kNone)
        m_arena.Remove(held.id);
    held.id = TextArena::kNone;
    held.folded = {};
    held.read = false;
    held.trusted = false;
    m_lineBytes -= held.lineBytes;
    held.lineBytes = 0;
    held.lines = {};
}

namespace {

// Whether the held text is still the memo's.
bool unchanged(const MemoStore& store, MemoTexts::Held& held, const std::string& name,
               const MemoStore::MemoStamp& stamp)
{
    if (!held.read || !(held.stamp == stamp))
        return false;
    if (!held.verify)
        return true;
    const Result<std::uint64_t> print = store.FingerprintMemoFile(name);
    if (!print || *print != held.print)
        return false;
    // Once the clock has moved past the stamp, a later edit moves the stamp.
    if (!stamp.coarse() && !racy(stamp, nowNs()))
        held.verify = false;
    return true;
}

} // namespace

std::optional<std::string_view> MemoTexts::text(std::size_t row, std::uint64_t search,
                                                Reading& reading)
{
    reading.fresh = false;
    Row& r = m_rows[row];
    if (!r.held)
        return std::nullopt;
    Held& held = *r.held;
    held.lastUsed = search;
    if (held.trusted) {
        if (held.read)
            return held.folded;
        return std::nullopt;
    }
    if (!held.read) {
        // Nothing held to compare: stamp, bytes and print through one open,
        // where the memo is a plain file read whole.
        // The print (a hash of the bytes) only where the stamp alone cannot tell.
        Result<MemoStore::StampedHead> head =
            m_store.ReadStampedMemoHead(r.name, kFindTextBytes, false);
        if (head && head->whole) {
            const bool verify = head->stamp.coarse() || racy(head->stamp, nowNs());
            const std::uint64_t print = verify ? MemoStore::FingerprintMemoBytes(head->bytes) : 0;
            return hold(r, {head->bytes, head->stamp, print, verify}, reading);
        }
    }
    const Result<MemoStore::MemoStamp> stamp = m_store.StampMemoFile(r.name);
    if (!stamp) {
        drop(held);
        // No file to read: nothing to match, looked at again next time, or
        // when the watch tells of a file made under the name.
        held.trusted = m_watching && stamp.isFileMissing() && r.ownsName;
        return std::nullopt;
    }
    if (unchanged(m_store, held, r.name, *stamp)) {
        held.trusted = m_watching && watchSees(*stamp) && r.ownsName;
        return held.folded;
    }

    // Stamp and print are taken before the read: a change during the read
    // makes the next search read the memo again.
    const bool verify = stamp->coarse() || racy(*stamp, nowNs());
    std::uint64_t print = 0;
    if (verify) {
        const Result<std::uint64_t> taken = m_store.FingerprintMemoFile(r.name);
        if (!taken) {
            drop(held);
            return std::nullopt;
        }
        print = *taken;
    }
    const Result<std::string> bytes = m_store.ReadMemoHead(r.name, kFindTextBytes);
    if (!bytes) {
        drop(held);
        return std::nullopt;
    }
    return hold(r, {*bytes, *stamp, print, verify}, reading);
}

std::optional<std::string_view> MemoTexts::hold(Row& r, const Fresh& fresh, Reading& reading)
{
    Held& held = *r.held;
    const std::string& bytes = fresh.bytes;
    const MemoStore::MemoStamp& stamp = fresh.stamp;
    bool utf8 = false;
    reading.decoded = DecodeMemoText(bytes, cutOff(bytes), utf8);
    reading.fresh = true;
    std::string folded = FoldMemoText(reading.decoded);

    drop(held);
    const std::size_t size = folded.size() + 1;
    if (m_heldBytes.fetch_add(size) + size > m_budget) {
        m_heldBytes -= size;
        m_wantedBytes += size;
        reading.folded = std::move(folded);
        return std::string_view(reading.folded);
    }
    held.id = m_arena.Add(folded, &held.folded);
    held.counted = size;
    held.utf8 = utf8;
    held.stamp = stamp;
    held.print = fresh.print;
    held.verify = fresh.verify;
    held.read = true;
    held.trusted = m_watching && watchSees(stamp) && r.ownsName;
    ++m_readSinceKept;
    return held.folded;
}

void MemoTexts::takeChanges(const TextArena::OnAllThreads& onAll)
{
    MemoChanges::Changed changed;
    if (!m_changes) { // at the first search: nothing is watched or read before
        // The watch is made (the kernel marks every name of the folder) on one
        // of the threads reading the cache while the others read on.
        std::atomic<bool> watched{false};
        auto watch = [&] {
            m_changes = std::make_unique<MemoChanges>(m_makeWatch ? m_makeWatch() : nullptr,
                                                      m_store.DataFolderPath);
            changed = m_changes->Take();
        };
        if (m_makeCache)
            m_cache = m_makeCache();
        if (m_cache)
            readCache([&](const std::function<void()>& work) {
                const std::function<void()> both = [&] {
                    if (!watched.exchange(true))
                        watch();
                    work();
                };
                if (onAll)
                    onAll(both);
                else
                    both();
            });
        if (!watched)
            watch();
    } else {
        // Texts given back are taken from the cache again, not read again.
        if (m_cache && m_readCacheAgain)
            readCache(onAll);
        changed = m_changes->Take();
    }
    m_readCacheAgain = false;
    m_watching = m_changes->watching();
    if (changed.everything) {
        for (auto& [name, held] : m_byName)
            held->trusted = false;
        return;
    }
    for (const std::string& name : changed.names) {
        const auto named = m_byName.find(name);
        if (named != m_byName.end())
            named->second->trusted = false;
    }
}

std::size_t MemoTexts::unsettledRows() const
{
    std::size_t count = 0;
    for (const Row& row : m_rows)
        count += row.held && !row.held->trusted;
    return count;
}

void MemoTexts::scan(const std::vector<std::string>& words, std::uint64_t search,
                     const TextArena::OnAllThreads& onAll, const std::function<bool()>& stop,
                     std::vector<std::vector<std::uint8_t>>& holding,
                     std::vector<std::uint8_t>& answered)
{
    std::vector<std::vector<std::uint8_t>> byId;
    m_arena.Scan(words, onAll, byId, stop);
    holding.assign(words.size(), std::vector<std::uint8_t>(m_rows.size(), 0));
    answered.assign(m_rows.size(), 0);
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        Held* held = m_rows[r].held;
        if (!held || !held->trusted)
            continue;
        answered[r] = 1;
        held->lastUsed = search;
        if (!held->read)
            continue;
        for (std::size_t w = 0; w < words.size(); ++w)
            holding[w][r] = byId[w][held->id];
    }
}

std::string MemoTexts::line(std::size_t row, int line, const Reading& reading, std::size_t maxChars)
{
    if (line < 0)
        return {};
    Held* held = m_rows[row].held;
    const bool keep = held && held->read;
    if (keep && !reading.fresh) {
        for (const auto& [number, text] : held->lines)
            if (number == line)
                return text;
    }
    std::string text = readLine(row, line, reading);
    keepChars(text, maxChars);
    const std::size_t size = text.size() + sizeof(std::pair<int, std::string>);
    if (keep && m_lineBytes.fetch_add(size) + size <= kLineBytes) {
        held->lines.emplace_back(line, text);
        held->lineBytes += size;
    } else if (keep) {
        m_lineBytes -= size;
    }
    return text;
}

std::optional<std::string> MemoTexts::keptLine(std::size_t row, int line) const
{
    const Held* held = m_rows[row].held;
    if (!held || !held->read)
        return std::nullopt;
    for (const auto& [number, text] : held->lines)
        if (number == line)
            return text;
    return std::nullopt;
}

std::string MemoTexts::ReadLine(const MemoStore& store, const std::string& name, int line,
                                std::size_t maxChars)
{
    if (line < 0 || name.empty() || !IsPlainFileName(name))
        return {};
    // As a search reads a memo it holds: the same head, decoded the same way.
    const Result<std::string> bytes = store.ReadMemoHead(name, kFindTextBytes);
    if (!bytes)
        return {};
    bool utf8 = false;
    const std::string decoded = DecodeMemoText(*bytes, cutOff(*bytes), utf8);
    bool whole = false;
    std::string text(lineAt(decoded, line, whole));
    keepChars(text, maxChars);
    return text;
}

std::string MemoTexts::readLine(std::size_t row, int line, const Reading& reading) const
{
    bool whole = false;
    if (reading.fresh)
        return std::string(lineAt(reading.decoded, line, whole));
    // Held: only the line is decoded, from the head of the file that holds it.
    const Row& r = m_rows[row];
    const bool utf8 = r.held && r.held->utf8;
    for (const std::size_t head : {kLineHeadBytes, kFindTextBytes}) {
        const Result<std::string> bytes = m_store.ReadMemoHead(r.name, head);
        if (!bytes)
            return {};
        std::string_view text = *bytes;
        if (utf8 && text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        const std::string_view found = lineAt(text, line, whole);
        if (!whole && bytes->size() == head && head < kFindTextBytes)
            continue; // the line may go on past this head
        if (!utf8)
            return DecodeCp932(found);
        return std::string(whole ? found : withoutCutCharacter(found));
    }
    return {};
}

void MemoTexts::settle(std::uint64_t search)
{
    compact();
    std::size_t wanted = m_wantedBytes.exchange(0);
    if (wanted == 0)
        return;
    // The texts this search did not read, oldest use first.
    std::vector<Held*> old;
    auto consider = [&](Held* held) {
        if (held && held->read && held->lastUsed != search)
            old.push_back(held);
    };
    for (auto& [name, held] : m_byName)
        consider(held.get());
    for (auto& held : m_sameName)
        consider(held.get());
    std::sort(old.begin(), old.end(),
              [](const Held* a, const Held* b) { return a->lastUsed < b->lastUsed; });
    for (Held* held : old) {
        if (m_heldBytes + wanted <= m_budget)
            break;
        drop(*held);
    }
}

void MemoTexts::compact()
{
    // Texts read again leave their old bytes dead in the arena; once they are
    // many, the texts are copied anew in list order.
    std::vector<TextArena::Id> order;
    order.reserve(m_rows.size());
    for (const Row& row : m_rows)
        if (row.held && row.held->read)
            order.push_back(row.held->id);
    if (!m_arena.Compact(order))
        return;
    for (const Row& row : m_rows)
        if (row.held && row.held->read)
            row.held->folded = m_arena.Text(row.held->id);
}

namespace {

// What the texts held depend on besides the memos: the fold, and how much of a
// memo is read and how its lines are ended.
std::string foldOfHeldTexts()
{
    return FoldVersion() + "; memo text " + std::to_string(kFindTextBytes) + " bytes, LF lines";
}

} // namespace

void MemoTexts::readCache(const TextArena::OnAllThreads& onAll)
{
    fileio::FileBuffer bytes;
    const Result<std::vector<CachedText>> texts = m_cache->Read(foldOfHeldTexts(), bytes, onAll);
    if (!texts)
        return; // missing or damaged: the memos are read, and kept anew
    std::size_t textBytes = 0;
    std::vector<TextArena::Placed> placed;
    placed.reserve(texts->size());
    for (const CachedText& cached : *texts) {
        textBytes += cached.folded.size() + 1;
        placed.push_back({static_cast<std::uint32_t>(cached.folded.data() - bytes.data.get()),
                          static_cast<std::uint32_t>(cached.folded.size())});
    }
    if (m_heldBytes + textBytes > m_budget)
        return; // more than may be held: read as the searches need
    // The file's bytes become the texts' block as they are.
    std::vector<TextArena::Id> ids;
    if (!m_arena.Adopt(std::move(bytes.data), bytes.size, placed, ids))
        return;
    m_readSinceKept = 0;
    // Kept in list order: most names are found at the next row, the rest by name.
    std::string name;
    std::size_t row = 0;
    for (std::size_t i = 0; i < texts->size(); ++i) {
        const CachedText& cached = (*texts)[i];
        while (row < m_rows.size() && !m_rows[row].ownsName)
            ++row;
        Held* held = nullptr;
        if (row < m_rows.size() && m_rows[row].name == cached.name) {
            held = m_rows[row++].held;
        } else {
            name.assign(cached.name);
            const auto named = m_byName.find(name);
            held = named == m_byName.end() ? nullptr : named->second.get();
        }
        if (!held || held->read) {
            m_arena.Remove(ids[i]);
            continue;
        }
        const std::size_t size = cached.folded.size() + 1;
        m_heldBytes += size;
        held->id = ids[i];
        held->folded = m_arena.Text(ids[i]);
        held->counted = size;
        held->utf8 = cached.utf8;
        held->stamp = cached.stamp;
        held->print = cached.print;
        held->verify = cached.verify;
        held->read = true;
        // Not trusted: looked at in the first search, as any text held before a watch.
        held->trusted = false;
    }
}

void MemoTexts::keepIfDue()
{
    if (!m_cache)
        return;
    {
        std::lock_guard lock(m_keepMutex);
        if (m_keeping)
            return;
    }
    const std::size_t read = m_readSinceKept.load();
    if (read == 0 || read < m_arena.textCount() / 8)
        return;
    std::vector<CachedText> texts;
    texts.reserve(m_byName.size());
    for (const Row& row : m_rows) {
        const Held* held = row.held;
        if (row.ownsName && held->read && held->id != TextArena::kNone)
            texts.push_back(
                {row.name, held->stamp, held->print, held->verify, held->utf8, held->folded});
    }
    // Encoded here, where the texts cannot move; written on the keeper's thread.
    auto bytes = std::make_shared<const std::string>(
        EncodeTextCache(m_cache->folder(), foldOfHeldTexts(), texts));
    m_readSinceKept = 0;
    if (m_keeper.joinable())
        m_keeper.join();
    {
        std::lock_guard lock(m_keepMutex);
        m_keeping = true;
    }
    auto keep = [this, bytes] {
        // Never needed: a failed write only means the memos are read next run.
        (void)m_cache->Keep(*bytes);
        std::lock_guard lock(m_keepMutex);
        m_keeping = false;
        m_kept.notify_all();
    };
    try {
        m_keeper = std::thread(keep);
    } catch (const std::system_error&) {
        keep();
    }
}

void MemoTexts::waitKept()
{
    std::unique_lock lock(m_keepMutex);
    m_kept.wait(lock, [this] { return !m_keeping; });
}

void MemoTexts::clear()
{
    for (auto& [name, held] : m_byName)
        drop(*held);
    for (auto& held : m_sameName)
        drop(*held);
    m_arena.Clear();
    m_wantedBytes = 0;
    m_readCacheAgain = true;
#ifdef __GLIBC__
    // What was freed lies in the heap, not handed back by free().
    ::malloc_trim(0);
#endif
}

std::size_t MemoTexts::heldBytes() const
{
    std::size_t bytes = m_arena.bytes() + m_lineBytes.load();
    for (const auto& [name, held] : m_byName)
        bytes += sizeof(Held) + name.capacity();
    bytes += m_sameName.size() * sizeof(Held);
    return bytes;
}

std::size_t MemoTexts::heldMemos() const
{
    std::size_t count = 0;
    for (const auto& [name, held] : m_byName)
        count += held->read && !held->folded.empty();
    for (const auto& held : m_sameName)
        count += held->read && !held->folded.empty();
    return count;
}

} // namespace patapata
