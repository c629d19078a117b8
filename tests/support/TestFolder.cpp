#include "support/TestFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace patapata::test {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err)
{
    throw std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

} // namespace

TestFolder::TestFolder() : TestFolder("/tmp") {}

TestFolder::TestFolder(const std::string& parent, std::string_view prefix)
{
    std::string pattern = parent + "/" + std::string(prefix) + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        Fail("cannot make a folder like", pattern, errno);
    m_path = pattern;
}

TestFolder::~TestFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TestFolder::file(std::string_view relative) const
{
    return relative.empty() ? m_path : m_path + "/" + std::string(relative);
}

std::string TestFolder::read(std::string_view relative) const
{
    return bytes(relative).value_or(std::string(kMissing));
}

std::optional<std::string> TestFolder::bytes(std::string_view relative) const
{
    return ReadBytes(file(relative));
}

void TestFolder::write(std::string_view relative, std::string_view bytes) const
{
    WriteBytes(file(relative), bytes);
}

void TestFolder::makeFolder(std::string_view relative) const
{
    if (::mkdir(file(relative).c_str(), 0777) != 0)
        Fail("cannot make the folder", file(relative), errno);
}

void TestFolder::remove(std::string_view relative) const
{
    std::error_code ec;
    std::filesystem::remove_all(file(relative), ec);
    if (ec)
        Fail("cannot remove", file(relative), ec.value());
}

void TestFolder::blockWith(std::string_view relative) const
{
    remove(relative);
    makeFolder(relative);
    write(std::string(relative) + "/keep", "x");
}

bool TestFolder::exists(std::string_view relative) const
{
    struct stat st;
    return ::lstat(file(relative).c_str(), &st) == 0;
}

std::set<std::string> TestFolder::names(std::string_view relative) const
{
    std::set<std::string> out;
    DIR* d = ::opendir(file(relative).c_str());
    if (!d)
        return out;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            out.insert(n);
    }
    ::closedir(d);
    return out;
}

std::vector<std::string> Strings(const LogLines& lines)
{
    return std::vector<std::string>(lines.begin(), lines.end());
}

Tree Snapshot(const TestFolder& dir)
{
    Tree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        const std::string rel = std::filesystem::relative(entry.path(), dir.path()).string();
        tree[rel] = entry.is_directory() ? "<folder>" : dir.read(rel);
    }
    return tree;
}

} // namespace patapata::test
