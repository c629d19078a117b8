#include "support/TestFolder.h"

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace patapata::test {

TestFolder::TestFolder()
{
    std::string tmpl = "/tmp/patapata-store-XXXXXX";
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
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
    std::ifstream in(file(relative), std::ios::binary);
    if (!in)
        return std::string(kMissing);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void TestFolder::write(std::string_view relative, std::string_view bytes) const
{
    std::ofstream out(file(relative), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write test file");
}

void TestFolder::makeFolder(std::string_view relative) const
{
    if (::mkdir(file(relative).c_str(), 0777) != 0)
        throw std::runtime_error("mkdir failed");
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

std::string Hex(std::string_view pairs)
{
    std::string out;
    std::istringstream in{std::string(pairs)};
    std::string pair;
    while (in >> pair)
        out.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    return out;
}

} // namespace patapata::test
