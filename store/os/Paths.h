#pragma once

#include <string>
#include <string_view>

namespace patapata {

// How program-folder paths are joined. Windows is the exact rule: no separator
// when the folder text is exactly 3 characters, otherwise one "\". Posix turns
// every "\" of the name into "/" and joins as JoinPath does.
enum class PathStyle
{
    Windows,
    Posix
};

#ifdef _WIN32
inline constexpr PathStyle NativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle NativePathStyle = PathStyle::Posix;
#endif

// A program folder joined with one of the program's relative names ("memodata\memo.csv").
std::string JoinAppPath(std::string_view folder, std::string_view name, PathStyle style);

// folder + "/" + name, with no second "/" when the folder already ends in one.
// Both are bytes, kept as they are.
std::string JoinPath(std::string_view folder, std::string_view name);

// Whether a path starts at the root ("/").
bool IsAbsolutePath(std::string_view path);

} // namespace patapata
