#include "gui/MemoFileWatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <sys/stat.h>

namespace patapata {

namespace {

// Soon enough to follow the editor, late enough to see its whole save.
constexpr int kSettleMs = 100;
// Saves that never pause are still followed.
constexpr int kLongestWaitMs = 500;

} // namespace

MemoFileWatcher::MemoFileWatcher(QObject* parent, Reach reach) : QObject(parent), m_reach(reach)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(kLongestWaitMs);
    connect(&m_settle, &QTimer::timeout, this, &MemoFileWatcher::settled);
    connect(&m_deadline, &QTimer::timeout, this, &MemoFileWatcher::settled);
}

void MemoFileWatcher::watch(const QString& file, const QString& folder)
{
    m_file = file;
    m_folder = folder;
    if (!m_watcher) {
        if (file.isEmpty())
            return;
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &MemoFileWatcher::touched);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this,
                [this](const QString& path) {
                    // The folder above tells only of the folder itself: moved
                    // away, removed or made again.
                    if (path == m_above && folderIdentity() == m_folderIdentity)
                        return;
                    touched();
                });
    }
    arm();
}

void MemoFileWatcher::touched()
{
    m_settle.start();
    if (!m_deadline.isActive())
        m_deadline.start();
}

void MemoFileWatcher::settled()
{
    m_settle.stop();
    m_deadline.stop();
    // Watched anew each time: after a save by rename the name is a new file,
    // and a folder made again is a new folder.
    arm();
    emit changed();
}

void MemoFileWatcher::arm()
{
    if (!m_watcher)
        return;
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    if (m_file.isEmpty())
        return;
    if (QFileInfo::exists(m_file))
        m_watcher->addPath(m_file);
    if (m_folder.isEmpty())
        return;
    m_folderIdentity = folderIdentity();
    if (m_folderIdentity.present)
        m_watcher->addPath(m_folder);
    m_above.clear();
    if (m_reach == Reach::FolderOnly)
        return;
    // The nearest folder above that is there: a folder moved away tells its
    // own watch nothing, and one made again is seen only from above.
    m_above = QFileInfo(m_folder).path();
    while (!QFileInfo(m_above).isDir() && QFileInfo(m_above).path() != m_above)
        m_above = QFileInfo(m_above).path();
    if (m_above != m_folder)
        m_watcher->addPath(m_above);
}

QStringList MemoFileWatcher::watchedPaths() const
{
    if (!m_watcher)
        return {};
    return m_watcher->files() + m_watcher->directories();
}

MemoFileWatcher::Identity MemoFileWatcher::folderIdentity() const
{
    struct stat st;
    if (::stat(QFile::encodeName(m_folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return {true, st.st_dev, st.st_ino};
}

} // namespace patapata
