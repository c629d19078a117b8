#include "gui/MemoFileWatcher.h"

#include <QFileSystemWatcher>

namespace patapata {

namespace {

// Soon enough to follow the editor, late enough to see its whole save.
constexpr int kSettleMs = 100;

} // namespace

MemoFileWatcher::MemoFileWatcher(QObject* parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &MemoFileWatcher::changed);
}

void MemoFileWatcher::watch(const QString& file, const QString& folder)
{
    if (!m_watcher) {
        if (file.isEmpty())
            return;
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, &m_settle,
                qOverload<>(&QTimer::start));
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle,
                qOverload<>(&QTimer::start));
    }
    // Watched anew each time: after a save by rename the name is a new file.
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    if (file.isEmpty())
        return;
    m_watcher->addPath(file);
    m_watcher->addPath(folder);
}

} // namespace patapata
