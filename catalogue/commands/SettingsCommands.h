#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace patapata {

class MemoStore;
class SyncMerge;

// The commands of the settings dialog Form3, with no widgets: what it reads
// when it opens, and the save of きまり. Texts are UTF-8; the dialog shows the
// messages as they come.
class SettingsCommands
{
public:
    explicit SettingsCommands(MemoStore& store);
    // Where a saved caption is noted for the other machines, so that a merge
    // there never takes it back.
    void setSyncMerge(SyncMerge* merge) { m_merge = merge; }

    struct Read
    {
        std::optional<std::string> editor; // unset when it could not be read
        std::optional<std::string> title;
        std::string problems; // one line per failure, the same failure once; "" when none
    };
    // Form3_Load: both values as the settings file holds them.
    Read ReadSettings() const;

    struct Saved
    {
        std::string message;                // "" when there is nothing to say
        bool closes = false;                // the dialog's work is done
        std::optional<std::string> caption; // the caption MAIN takes now
    };
    // きまり: checks both values, saves them in one rewrite and applies what the
    // file holds then (the editor to the run, the caption to the result). On any
    // failure what was not saved is not applied; a save whose sync is
    // unconfirmed is told and closes. The title's JIS forms are mapped to what
    // CP932 holds; the editor names a file and is saved exactly or refused.
    Saved SaveSettings(std::string_view editor, std::string_view title);

    // The working memo's path (native bytes), which the editor will be given.
    std::string WorkingMemoPath() const;
    // The data folder's path (native bytes), where the memos a find opens are.
    std::string DataFolderPath() const;

private:
    MemoStore& m_store;
    SyncMerge* m_merge = nullptr;
};

} // namespace patapata
