#pragma once

#include "store/LogLines.h"
#include "store/MemoStore.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace patapata::test {

// A fresh program folder under /tmp, removed with everything in it at the end.
class TestFolder
{
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(std::string_view relative) const;

    // Raw bytes of a file, relative to the folder; "<missing>" when it does not exist.
    std::string read(std::string_view relative) const;
    void write(std::string_view relative, std::string_view bytes) const;
    void makeFolder(std::string_view relative) const;
    bool exists(std::string_view relative) const;
    // Names in a folder (relative to this one), "." and ".." left out.
    std::set<std::string> names(std::string_view relative = "") const;

    MemoStore store() const { return MemoStore(m_path, PathStyle::Posix); }

private:
    std::string m_path;
};

// The lines of a list as strings, to compare with a table.
std::vector<std::string> Strings(const LogLines& lines);

// Bytes from hex pairs: "82 A0" -> "\x82\xA0".
std::string Hex(std::string_view pairs);

inline constexpr std::string_view kMissing = "<missing>";

} // namespace patapata::test
