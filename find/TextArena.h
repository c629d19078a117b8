#pragma once

#include "find/WorkerPool.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace patapata {

// Many short texts (the folded memos) kept end to end in a few large blocks,
// each ended by an LF: a search runs over long stretches of memory instead of
// a string per memo, and no text costs an allocation of its own.
class TextArena
{
public:
    using Id = std::uint32_t;
    static constexpr Id kNone = 0xFFFFFFFF;

    // Keeps a copy of text, and sets kept (when given) to it; safe to call
    // from several threads at once, and the copy stays where it is until the
    // next Compact or Clear whatever else is added.
    Id Add(std::string_view text, std::string_view* kept = nullptr);
    // Where a text lies in a block given whole to Adopt.
    struct Placed
    {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    // Takes over size bytes holding texts already laid out as a block of its
    // own (each text followed by an LF): no byte is copied. ids receives each
    // text's id, in the order of texts; false (and nothing taken) when texts
    // are not in order, overlap, or lack their LF. The bytes before the first
    // text are dead until Compact; a text not wanted is given back by Remove.
    // Not while another call runs.
    bool Adopt(std::unique_ptr<char[]> data, std::size_t size, const std::vector<Placed>& texts,
               std::vector<Id>& ids);
    // Forgets a text: its bytes are dead until Compact. Its id may come back from Add.
    void Remove(Id id);
    // A text kept; valid until the next Compact.
    std::string_view Text(Id id) const;

    // Runs a function on each thread of a set, the caller's included, and
    // returns when every call has returned.
    using OnAllThreads = std::function<void(const std::function<void()>&)>;

    // Which texts hold each word: holding[w][id] is 1 when text id holds
    // words[w] (words hold no LF). The blocks are shared out over the threads
    // onAll runs on; stops early, leaving the answer incomplete, once stop()
    // says so. Not while Add, Remove or Compact run.
    void Scan(const std::vector<std::string>& words, const OnAllThreads& onAll,
              std::vector<std::vector<std::uint8_t>>& holding,
              const std::function<bool()>& stop) const;
    // The same on a pool's threads.
    void Scan(const std::vector<std::string>& words, WorkerPool& pool,
              std::vector<std::vector<std::uint8_t>>& holding,
              const std::function<bool()>& stop) const;

    // Copies the texts kept into new blocks, those of order first and in its
    // order, when dead bytes are over a quarter of the blocks; ids stay, texts
    // move. True when it did.
    bool Compact(const std::vector<Id>& order = {});
    // Forgets every text and gives back the blocks.
    void Clear();

    // The bytes held: blocks and index.
    std::size_t bytes() const;
    // Ids in use and free: the size a holding row needs.
    std::size_t idCount() const;
    std::size_t textCount() const;

private:
    struct Block
    {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::size_t used = 0;
        // Where each text starts, in block order: a text's id stays here after
        // it is removed, so an entry counts only while its id points back at it.
        struct Entry
        {
            std::uint32_t offset;
            Id id;
        };
        std::vector<Entry> entries;
    };
    struct Slot
    {
        std::uint32_t block = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        bool live = false;
    };

    Id addLocked(std::string_view text, Id reuse, std::string_view* kept);
    // Makes room for a text of length bytes and its LF, to be copied to to.
    Id placeLocked(std::size_t length, Id reuse, char*& to);
    bool isLive(std::uint32_t block, const Block::Entry& entry) const
    {
        const Slot& s = m_slots[entry.id];
        return s.live && s.block == block && s.offset == entry.offset;
    }

    mutable std::mutex m_mutex; // Add's guard
    std::vector<Block> m_blocks;
    std::vector<Slot> m_slots;
    std::vector<Id> m_free;
    std::size_t m_dead = 0; // bytes of removed texts, their LF included
    std::size_t m_texts = 0;
};

} // namespace patapata
