#include "find/MemoChanges.h"

namespace patapata {

MemoChanges::MemoChanges(std::unique_ptr<FolderEvents> events, std::string folder)
    : m_events(std::move(events)), m_folder(std::move(folder))
{}

MemoChanges::Changed MemoChanges::Take()
{
    Changed changed;
    if (!m_events)
        return changed;
    if (m_watching) {
        FolderChanges taken = m_events->Take();
        if (!taken.lost) {
            changed.everything = false;
            changed.names.insert(std::make_move_iterator(taken.names.begin()),
                                 std::make_move_iterator(taken.names.end()));
            return changed;
        }
    }
    m_watching = m_events->Watch(m_folder);
    return changed;
}

} // namespace patapata
