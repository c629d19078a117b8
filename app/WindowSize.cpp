#include "app/WindowSize.h"

#include "store/os/FileIo.h"
#include "store/os/Paths.h"

#include <charconv>

namespace patapata {

namespace {

constexpr int kLargest = 100000;
// A size is a few digits: anything longer is no file of ours.
constexpr std::size_t kMaxBytes = 64;

bool parseSide(std::string_view digits, int& side)
{
    if (digits.empty() || digits.size() > 6 || digits.front() == '0')
        return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), side);
    return error == std::errc() && end == digits.data() + digits.size() && side >= 1 &&
           side <= kLargest;
}

} // namespace

std::string WindowSizePath(const std::string& stateHome)
{
    if (stateHome.empty())
        return {};
    return JoinPath(JoinPath(stateHome, "patapata-note"), "window.txt");
}

std::optional<WindowSize> ParseWindowSize(std::string_view text)
{
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (text.ends_with('\n'))
        text.remove_suffix(1);
    else
        return std::nullopt;
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    WindowSize size;
    if (!parseSide(text.substr(0, space), size.width) ||
        !parseSide(text.substr(space + 1), size.height))
        return std::nullopt;
    return size;
}

std::optional<WindowSize> ReadWindowSize(FileSystem& fs, const std::string& stateHome)
{
    const std::string path = WindowSizePath(stateHome);
    if (path.empty())
        return std::nullopt;
    const Result<std::string> bytes = fileio::ReadPrivateFile(fs, path, kMaxBytes);
    if (!bytes)
        return std::nullopt;
    return ParseWindowSize(bytes.value());
}

Result<Written> WriteWindowSize(FileSystem& fs, const std::string& stateHome, WindowSize size)
{
    const std::string path = WindowSizePath(stateHome);
    if (path.empty())
        return Error::Of(ErrorCode::NoBaseFolder, path);
    const std::string bytes = std::to_string(size.width) + ' ' + std::to_string(size.height) + "\n";
    return fileio::WritePrivateFile(fs, path, bytes);
}

} // namespace patapata
