#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>

class QFileSystemWatcher;

namespace patapata {

// Watches one file and the folder it lies in, and says when either changed,
// once the changes have settled: an editor's save is a burst of writes, and
// many editors save by renaming a new file over the old one. While changes keep
// coming it still says so at least every half second. The folder is also
// watched from above, so a folder moved away, removed or made again is seen
// and watched anew.
class MemoFileWatcher : public QObject
{
    Q_OBJECT
public:
    // Whether the folder above is watched too. A watch costs the kernel a walk
    // over every name it has cached in that folder, so a folder that sits in a
    // big one ($HOME, /tmp) is better watched alone where its own replacement
    // need not be seen.
    enum class Reach
    {
        FolderAndAbove,
        FolderOnly
    };

    explicit MemoFileWatcher(QObject* parent = nullptr, Reach reach = Reach::FolderAndAbove);

    // Watches file and folder in place of what was watched; an empty file
    // watches nothing. The system watch is made at the first file.
    void watch(const QString& file, const QString& folder);

    // What the system watches now.
    QStringList watchedPaths() const;

signals:
    void changed();

private:
    void touched();
    void settled();
    // Watches the file and the folder as they are now.
    void arm();
    // Which folder stands at the folder's path now.
    struct Identity
    {
        bool present = false;
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Identity&) const = default;
    };
    Identity folderIdentity() const;

    Reach m_reach;
    QFileSystemWatcher* m_watcher = nullptr;
    QString m_file;
    QString m_folder;
    QString m_above; // the folder watched above it
    Identity m_folderIdentity;
    QTimer m_settle;
    QTimer m_deadline;
};

} // namespace patapata
