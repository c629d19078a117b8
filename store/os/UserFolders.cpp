#include "store/os/UserFolders.h"

#include "store/os/Paths.h"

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

namespace {

// The XDG base directory rule: the variable's value when it is absolute (a
// relative value is invalid and ignored), else the fallback under home.
std::string xdgHome(std::string_view value, std::string_view home, std::string_view underHome)
{
    if (IsAbsolutePath(value))
        return std::string(value);
    if (IsAbsolutePath(home))
        return JoinPath(home, underHome);
    return {};
}

std::string xdgHomeOfProcess(const char* variable, std::string_view underHome)
{
    const char* value = std::getenv(variable);
    return xdgHome(value ? std::string_view(value) : std::string_view(), UserHomeFolder(),
                   underHome);
}

} // namespace

std::string UserDataHome(std::string_view xdgDataHome, std::string_view home)
{
    return xdgHome(xdgDataHome, home, ".local/share");
}

std::string UserDataHome()
{
    return xdgHomeOfProcess("XDG_DATA_HOME", ".local/share");
}

std::string UserStateHome(std::string_view xdgStateHome, std::string_view home)
{
    return xdgHome(xdgStateHome, home, ".local/state");
}

std::string UserStateHome()
{
    return xdgHomeOfProcess("XDG_STATE_HOME", ".local/state");
}

std::string UserCacheHome(std::string_view xdgCacheHome, std::string_view home)
{
    return xdgHome(xdgCacheHome, home, ".cache");
}

std::string UserCacheHome()
{
    return xdgHomeOfProcess("XDG_CACHE_HOME", ".cache");
}

} // namespace patapata
