#pragma once

#include <string>
#include <string_view>

namespace patapata {

// The user's home folder: $HOME, or the password database's entry when HOME is
// unset or empty, as the shell does. Native bytes; empty when neither gives one.
std::string UserHomeFolder();

// The folder for the user's data files by the XDG base directory rule:
// xdgDataHome when it is absolute (a relative value is invalid and ignored),
// else home/.local/share when home is absolute, else empty. Every part of the
// program that looks for the data folder or the home trash asks this.
std::string UserDataHome(std::string_view xdgDataHome, std::string_view home);

// The same for this process: XDG_DATA_HOME and UserHomeFolder().
std::string UserDataHome();

// The folder for state a machine keeps for itself (never synced): xdgStateHome
// when absolute, else home/.local/state when home is absolute, else empty.
std::string UserStateHome(std::string_view xdgStateHome, std::string_view home);
// The same for this process: XDG_STATE_HOME and UserHomeFolder().
std::string UserStateHome();

// The folder for files a program may lose at any time and make again:
// xdgCacheHome when absolute, else home/.cache when home is absolute, else empty.
std::string UserCacheHome(std::string_view xdgCacheHome, std::string_view home);
// The same for this process: XDG_CACHE_HOME and UserHomeFolder().
std::string UserCacheHome();

} // namespace patapata
