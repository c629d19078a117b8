#include "app/ProgramFolder.h"

#include "store/os/FileIo.h"
#include "store/os/Paths.h"
#include "store/os/UserFolders.h"

#include <cerrno>
#include <sys/stat.h>

namespace patapata {

namespace {

bool sameFolder(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    FileSystem& fs = FileSystem::Real();
    std::string first;
    std::string second;
    return fs.realpath(a, first) == 0 && fs.realpath(b, second) == 0 && first == second;
}

} // namespace

Result<ProgramFolder> ChooseProgramFolder(const ProgramFolderInputs& inputs)
{
    if (inputs.namedFolder) {
        const std::string& named = *inputs.namedFolder;
        if (IsAbsolutePath(named))
            return ProgramFolder{ProgramFolderKind::Named, named};
        if (!IsAbsolutePath(inputs.workingFolder))
            return Error::Of(ErrorCode::NoBaseFolder, named, "no working folder");
        return ProgramFolder{ProgramFolderKind::Named, JoinPath(inputs.workingFolder, named)};
    }
    // An empty or relative folder would put the files in / or wherever the run started.
    if (!IsAbsolutePath(inputs.executableFolder))
        return Error::Of(ErrorCode::NoBaseFolder, inputs.executableFolder,
                         "the program's own folder is unknown");
    if (!sameFolder(inputs.executableFolder, inputs.installedBinFolder))
        return ProgramFolder{ProgramFolderKind::BesideProgram, inputs.executableFolder};

    // The same rule as the home trash's: a relative XDG_DATA_HOME is ignored.
    const std::string base = UserDataHome(inputs.xdgDataHome, inputs.home);
    if (base.empty())
        return Error::Of(ErrorCode::NoBaseFolder, inputs.home, "no home folder");
    return ProgramFolder{ProgramFolderKind::UserData, JoinPath(base, "patapata-note")};
}

Status MakeProgramFolder(const ProgramFolder& folder)
{
    switch (folder.kind) {
    case ProgramFolderKind::BesideProgram:
        return Ok();
    case ProgramFolderKind::UserData:
        return fileio::MakeFolders(FileSystem::Real(), folder.path, 0700);
    case ProgramFolderKind::Named:
        return fileio::MakeFolders(FileSystem::Real(), folder.path, 0777);
    }
    return Ok();
}

} // namespace patapata
