#pragma once

#include "store/Result.h"

#include <optional>
#include <string>

namespace patapata {

// What decides the folder a run keeps its files in. Paths are native bytes.
struct ProgramFolderInputs
{
    std::string executableFolder;           // the folder of the running executable
    std::string installedBinFolder;         // the bin folder this build installs to
    std::optional<std::string> namedFolder; // --folder, as given; never empty
    std::string workingFolder;              // resolves a relative named folder
    std::string xdgDataHome;                // $XDG_DATA_HOME, empty when unset
    std::string home;                       // the user's home folder
};

enum class ProgramFolderKind
{
    BesideProgram, // the executable's own folder, as a copy carried anywhere keeps it
    UserData,      // $XDG_DATA_HOME/patapata-note, for a copy run from its install folder
    Named,         // --folder
};

struct ProgramFolder
{
    ProgramFolderKind kind = ProgramFolderKind::BesideProgram;
    std::string path;
};

// The named folder when there is one (made absolute against the working folder);
// else the user's data folder when the executable's folder and the install bin
// folder are the same folder once canonicalised (a /bin that links to /usr/bin is
// /usr/bin); else the executable's folder. Only reads the file system. Fails
// (NoBaseFolder) when the folder has no base: a relative named folder without an
// absolute working folder, an executable's folder that is empty or relative
// (never taken for / or the working folder), or the user's data folder without
// an absolute XDG_DATA_HOME or home folder.
Result<ProgramFolder> ChooseProgramFolder(const ProgramFolderInputs& inputs);

// Makes the chosen folder and its missing parents; the user's data folder and the
// parents made for it are private to the user (0700), a named folder gets the
// umask's mode, as mkdir -p gives it. A folder beside the program is never made.
// Fails (as Error::FromErrno, with the path) when a part cannot be made or is not a folder.
Status MakeProgramFolder(const ProgramFolder& folder);

} // namespace patapata
