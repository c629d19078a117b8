#pragma once

#include "store/os/FolderEvents.h"

#include <memory>
#include <string>
#include <unordered_set>

namespace patapata {

// Which memos of the data folder may have changed between two searches, told
// by a watch on the folder instead of a look at every memo. Where the watch
// cannot say (none could be made, events were lost, the folder went away and
// came back), every memo may have changed. Used by one thread at a time.
class MemoChanges
{
public:
    // events may be null: nothing is watched and every memo may always have changed.
    MemoChanges(std::unique_ptr<FolderEvents> events, std::string folder);

    struct Changed
    {
        bool everything = true;
        std::unordered_set<std::string> names; // file names, when not everything
    };
    // What may have changed since the last call: everything at the first call
    // and whenever the watch could not say. The watch is (re)made before this
    // returns everything, so a change made while the caller looks at every
    // memo shows at the next call.
    Changed Take();

    // Whether the last Take came from a running watch.
    bool watching() const { return m_watching; }

private:
    std::unique_ptr<FolderEvents> m_events;
    std::string m_folder;
    bool m_watching = false;
};

} // namespace patapata
