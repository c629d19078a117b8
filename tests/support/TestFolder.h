#pragma once

#include "store/MemoStore.h"
#include "store/log/LogLines.h"
#include "support/Bytes.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace patapata::test {

// A fresh program folder, removed with everything in it at the end. Every
// change a test makes through it is checked and throws when it fails.
class TestFolder
{
public:
    // Under /tmp whatever TMPDIR says, so its path has the same depth on every
    // machine: a folder list shows one row per level.
    TestFolder();
    // Under parent (a benchmark's disk), named prefix and six random characters.
    explicit TestFolder(const std::string& parent, std::string_view prefix = "patapata-");
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(std::string_view relative) const;

    // Raw bytes of a file, relative to the folder; "<missing>" when it is no regular file.
    std::string read(std::string_view relative) const;
    // The same, nothing when it is no regular file.
    std::optional<std::string> bytes(std::string_view relative) const;
    // Writes a file whole, making the folders it lies in.
    void write(std::string_view relative, std::string_view bytes) const;
    void makeFolder(std::string_view relative) const;
    // Removes a file or a folder with all in it; nothing there is no failure.
    void remove(std::string_view relative) const;
    // A folder (with a file in it) where a file is expected: no call can
    // replace or delete it, even as root.
    void blockWith(std::string_view relative) const;
    bool exists(std::string_view relative) const;
    // Names in a folder (relative to this one), "." and ".." left out.
    std::set<std::string> names(std::string_view relative = "") const;

    MemoStore store() const { return MemoStore(m_path, PathStyle::Posix); }

private:
    std::string m_path;
};

// The lines of a list as strings, to compare with a table.
std::vector<std::string> Strings(const LogLines& lines);

inline constexpr std::string_view kMissing = "<missing>";

// Every file under a folder with its bytes, folders as "<folder>", by their
// paths relative to it: the whole disk a test looks at, to compare.
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const TestFolder& dir);

} // namespace patapata::test
