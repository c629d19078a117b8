/*
 * Packs texts end to end in large blocks, an LF after each, so that a search runs over whole
 * blocks instead of one text at a time. A text is reached by an id, whose slot gives its block,
 * offset and length; ids of removed texts are handed out again. Removing only marks bytes as dead,
 * and compacting copies the live texts into new blocks once enough is dead. Changes to the arena
 * take the lock; reading and scanning do not, so they must not overlap with changes.
 */
#include "find/TextArena.h"

#include "find/TextScan.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace patapata {

namespace {

constexpr std::size_t kBlockBytes = 4 * 1024 * 1024;
// A scan task covers about this much of a block: small enough to share the
// work out evenly, large enough that handing it out costs nothing.
constexpr std::size_t kTaskBytes = 256 * 1024;

} // namespace

// Several threads may add at once: growing m_blocks moves the Block objects but not the buffers
// they own, so the place stays good after the lock is released. The slot is live before the bytes
// are copied, so the text must not be read until this returns.
TextArena::Id TextArena::Add(std::string_view text, std::string_view* kept)
{
    char* to = nullptr;
    Id id = kNone;
    {
        std::lock_guard lock(m_mutex);
        if (!m_free.empty()) {
            // Reusing an id keeps m_slots, and with it each row of a scan's holding, from growing
            // with every removal and add.
            id = m_free.back();
            m_free.pop_back();
        }
        id = placeLocked(text.size(), id, to);
    }
    // Copied outside the lock: the place is this call's alone, and the copy
    // (with the faults of a fresh block's pages) is most of an add's time.
    std::memcpy(to, text.data(), text.size());
    to[text.size()] = '\n';
    if (kept)
        *kept = std::string_view(to, text.size());
    return id;
}

TextArena::Id TextArena::addLocked(std::string_view text, Id id, std::string_view* kept)
{
    char* to = nullptr;
    id = placeLocked(text.size(), id, to);
    std::memcpy(to, text.data(), text.size());
    to[text.size()] = '\n';
    if (kept)
        *kept = std::string_view(to, text.size());
    return id;
}

// Only the last block is tried. With 100 bytes left in it, a text of 100 needs 101 with its LF and
// opens a new block; the 100 bytes stay unused. A text too long for kBlockBytes gets a block of
// exactly its own size. Passing kNone makes a new slot, any other id has its slot overwritten.
TextArena::Id TextArena::placeLocked(std::size_t length, Id id, char*& to)
{
    const std::size_t need = length + 1;
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < need) {
        Block block;
        block.size = std::max(kBlockBytes, need);
        block.data.reset(new char[block.size]);
        m_blocks.push_back(std::move(block));
    }
    Block& block = m_blocks.back();
    const auto offset = static_cast<std::uint32_t>(block.used);
    to = block.data.get() + offset;
    block.used += need;
    if (id == kNone) {
        id = static_cast<Id>(m_slots.size());
        m_slots.emplace_back();
    }
    block.entries.push_back({offset, id});
    m_slots[id] = {static_cast<std::uint32_t>(m_blocks.size() - 1), offset,
                   static_cast<std::uint32_t>(length), true};
    ++m_texts;
    return id;
}

// Takes over a buffer already laid out as a block, without copying. The texts must come in rising
// order, not overlap, and each be followed by an LF: offsets 0 and 4 with lengths 3 and 3 pass in
// 8 bytes if bytes 3 and 7 are LF. All is checked before the arena changes, so a refusal leaves it
// and ids as they were, though the buffer is freed.
bool TextArena::Adopt(std::unique_ptr<char[]> data, std::size_t size,
                      const std::vector<Placed>& texts, std::vector<Id>& ids)
{
    std::lock_guard lock(m_mutex);
    // Slots and entries keep offsets in 32 bits.
    if (size > 0xFFFFFFFFu)
        return false;
    std::size_t from = 0;
    std::size_t live = 0;
    for (const Placed& t : texts) {
        const std::size_t end = std::size_t{t.offset} + t.length;
        if (t.offset < from || end >= size || data[end] != '\n')
            return false;
        from = end + 1;
        live += t.length + 1;
    }
    Block block;
    block.data = std::move(data);
    block.size = size;
    block.used = from; // nothing is added after the texts it came with
    block.entries.reserve(texts.size());
    const auto number = static_cast<std::uint32_t>(m_blocks.size());
    ids.clear();
    ids.reserve(texts.size());
    for (const Placed& t : texts) {
        Id id = kNone;
        if (!m_free.empty()) {
            id = m_free.back();
            m_free.pop_back();
        } else {
            id = static_cast<Id>(m_slots.size());
            m_slots.emplace_back();
        }
        block.entries.push_back({t.offset, id});
        m_slots[id] = {number, t.offset, t.length, true};
        ids.push_back(id);
    }
    m_texts += texts.size();
    m_dead += size - live;
    m_blocks.push_back(std::move(block));
    return true;
}

void TextArena::Remove(Id id)
{
    std::lock_guard lock(m_mutex);
    if (id >= m_slots.size() || !m_slots[id].live)
        return;
    // The bytes and the block's entry stay in place. The live check above keeps a second removal
    // from putting the id in m_free twice, which would give two texts the same id.
    m_slots[id].live = false;
    m_dead += m_slots[id].length + 1;
    m_free.push_back(id);
    --m_texts;
}

// Does not check the id. The view lasts until the blocks are replaced by Compact() or dropped by
// Clear().
std::string_view TextArena::Text(Id id) const
{
    const Slot& s = m_slots[id];
    return {m_blocks[s.block].data.get() + s.offset, s.length};
}

void TextArena::Scan(const std::vector<std::string>& words, WorkerPool& pool,
                     std::vector<std::vector<std::uint8_t>>& holding,
                     const std::function<bool()>& stop) const
{
    Scan(
        words,
        [&pool](const std::function<void()>& work) {
            pool.Run(pool.threads(), [&](int) { work(); });
        },
        holding, stop);
}

void TextArena::Scan(const std::vector<std::string>& words, const OnAllThreads& onAll,
                     std::vector<std::vector<std::uint8_t>>& holding,
                     const std::function<bool()>& stop) const
{
    holding.assign(words.size(), std::vector<std::uint8_t>(m_slots.size(), 0));
    struct Task
    {
        std::uint32_t block;
        std::size_t first; // entries [first, last)
        std::size_t last;
    };
    std::vector<Task> tasks;
    for (std::uint32_t b = 0; b < m_blocks.size(); ++b) {
        const Block& block = m_blocks[b];
        std::size_t first = 0;
        while (first < block.entries.size()) {
            std::size_t last = first + 1;
            // Whole texts only: with entries at 0, 200 KiB and 300 KiB, the first two make one
            // task and the third starts the next. A long text is never split, so no match is lost
            // at a task's edge.
            while (last < block.entries.size() &&
                   block.entries[last].offset - block.entries[first].offset < kTaskBytes)
                ++last;
            tasks.push_back({b, first, last});
            first = last;
        }
    }
    std::atomic<bool> stopped{false};
    std::atomic<std::size_t> next{0};
    auto scanTask = [&](const Task& task) {
        const Block& block = m_blocks[task.block];
        const char* data = block.data.get();
        const std::size_t end =
            task.last < block.entries.size() ? block.entries[task.last].offset : block.used;
        for (std::size_t w = 0; w < words.size(); ++w) {
            const std::string& word = words[w];
            std::vector<std::uint8_t>& row = holding[w];
            std::size_t entry = task.first;
            std::size_t from = block.entries[task.first].offset;
            while (from < end) {
                const std::size_t at = FindBytes(std::string_view(data + from, end - from), word);
                if (at == std::string_view::npos)
                    break;
                const std::size_t offset = from + at;
                // Finds the text the hit lies in: the last entry starting at or before it. entry
                // only moves forward, as hits come in rising order.
                while (entry + 1 < task.last && block.entries[entry + 1].offset <= offset)
                    ++entry;
                const Block::Entry& e = block.entries[entry];
                // A removed text's bytes are still scanned, and its id may by now belong to
                // another text elsewhere, so the entry itself is checked, not just the id.
                if (isLive(task.block, e))
                    row[e.id] = 1;
                // On to the next text: one place is enough for this one.
                from = entry + 1 < task.last ? block.entries[entry + 1].offset : end;
            }
        }
    };
    // onAll must not return before all its calls of the work have ended, since they use this
    // function's locals. Threads share holding without a lock because a live text lies in one task
    // only, so no two write the same byte.
    onAll([&] {
        for (;;) {
            const std::size_t t = next.fetch_add(1);
            if (t >= tasks.size() || stopped.load(std::memory_order_relaxed))
                return;
            // Asked between tasks only; a task under way is finished, and holding is then
            // incomplete.
            if (stop && stop()) {
                stopped = true;
                return;
            }
            scanTask(tasks[t]);
        }
    });
}

// Ids stay the same, but views given out before no longer hold. Texts in order come first, so they
// lie together in that order.
bool TextArena::Compact(const std::vector<Id>& order)
{
    std::lock_guard lock(m_mutex);
    std::size_t used = 0;
    for (const Block& block : m_blocks)
        used += block.used;
    // Moves only when more than a quarter is dead: of 4 MiB used, exactly 1 MiB dead is still left
    // alone.
    if (m_dead * 4 <= used)
        return false;
    std::vector<Block> old = std::move(m_blocks);
    std::vector<Slot> slots = m_slots;
    m_blocks.clear();
    std::vector<std::uint8_t> moved(m_slots.size(), 0);
    auto move = [&](Id id) {
        if (id >= slots.size() || !slots[id].live || moved[id])
            return;
        moved[id] = 1;
        const Slot& s = slots[id];
        --m_texts; // addLocked counts it again
        addLocked(std::string_view(old[s.block].data.get() + s.offset, s.length), id, nullptr);
    };
    for (Id id : order)
        move(id);
    // Live texts that order did not name follow; moved skips those already copied, as it does ids
    // named twice.
    for (Id id = 0; id < slots.size(); ++id)
        move(id);
    m_dead = 0;
    return true;
}

void TextArena::Clear()
{
    std::lock_guard lock(m_mutex);
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // Ids given out before are void, and numbering starts again at 0.
    std::vector<Block>().swap(m_blocks);
    std::vector<Slot>().swap(m_slots);
    std::vector<Id>().swap(m_free);
    m_dead = 0;
    m_texts = 0;
}

std::size_t TextArena::bytes() const
{
    // Counts what is allocated, not what is filled: whole blocks and spare vector capacity.
    std::size_t total = m_slots.capacity() * sizeof(Slot) + m_free.capacity() * sizeof(Id);
    for (const Block& block : m_blocks)
        total += block.size + block.entries.capacity() * sizeof(Block::Entry);
    return total;
}

std::size_t TextArena::idCount() const
{
    // Includes removed ids awaiting reuse; a scan's holding rows have this length.
    return m_slots.size();
}

std::size_t TextArena::textCount() const
{
    return m_texts;
}

} // namespace patapata
