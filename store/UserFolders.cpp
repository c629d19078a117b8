#include "store/UserFolders.h"

#include "store/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace patapata {

std::string UserHomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string UserDataHome(std::string_view xdgDataHome, std::string_view home)
{
    if (IsAbsolutePath(xdgDataHome))
        return std::string(xdgDataHome);
    if (IsAbsolutePath(home))
        return JoinPath(home, ".local/share");
    return {};
}

std::string UserDataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    return UserDataHome(xdg ? std::string_view(xdg) : std::string_view(), UserHomeFolder());
}

std::string UserStateHome(std::string_view xdgStateHome, std::string_view home)
{
    if (IsAbsolutePath(xdgStateHome))
        return std::string(xdgStateHome);
    if (IsAbsolutePath(home))
        return JoinPath(home, ".local/state");
    return {};
}

std::string UserStateHome()
{
    const char* xdg = std::getenv("XDG_STATE_HOME");
    return UserStateHome(xdg ? std::string_view(xdg) : std::string_view(), UserHomeFolder());
}

std::string UserCacheHome(std::string_view xdgCacheHome, std::string_view home)
{
    if (IsAbsolutePath(xdgCacheHome))
        return std::string(xdgCacheHome);
    if (IsAbsolutePath(home))
        return JoinPath(home, ".cache");
    return {};
}

std::string UserCacheHome()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    return UserCacheHome(xdg ? std::string_view(xdg) : std::string_view(), UserHomeFolder());
}

} // namespace patapata
