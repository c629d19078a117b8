#include "gui/FreedesktopTrash.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace patapata {

namespace {

// Whether a trashed file's place lies in a trash folder: the home trash
// ($XDG_DATA_HOME/Trash) or a disk's own ($topdir/.Trash/$uid, $topdir/.Trash-$uid).
bool liesInATrash(const QString& pathInTrash)
{
    const QFileInfo files(QFileInfo(pathInTrash).path());
    if (files.fileName() != QStringLiteral("files"))
        return false;
    const QFileInfo trash(files.path());
    const QString uid = QString::number(::getuid());
    return trash.fileName() == QStringLiteral("Trash") ||
           trash.fileName() == QStringLiteral(".Trash-") + uid ||
           (trash.fileName() == uid &&
            QFileInfo(trash.path()).fileName() == QStringLiteral(".Trash"));
}

} // namespace

bool FreedesktopTrash::MoveToTrash(const std::string& path)
{
    // Qt 6.4 moves the file into "files" of the working folder when it finds
    // no trash at all: the home trash is made first, as the desktop would.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir().mkpath(dataHome))
        return false;
    const QString homeTrash = dataHome + QStringLiteral("/Trash");
    if (!QFileInfo(homeTrash).isDir() &&
        !QDir().mkdir(homeTrash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    const QString file = QFile::decodeName(QByteArray::fromStdString(path));
    QString pathInTrash;
    if (!QFile::moveToTrash(file, &pathInTrash))
        return false;
    if (liesInATrash(pathInTrash))
        return true;
    // Somewhere no file manager looks: put it back, so it is deleted instead.
    const QFileInfo moved(pathInTrash);
    QFile::remove(moved.dir().filePath(QStringLiteral("../info/")) + moved.fileName() +
                  QStringLiteral(".trashinfo"));
    QFile::rename(pathInTrash, file);
    return false;
}

} // namespace patapata
