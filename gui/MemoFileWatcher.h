#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QFileSystemWatcher;

namespace patapata {

// Watches one file and the folder it lies in, and says once when either
// changed, after the changes have settled: an editor's save is a burst of
// writes, and many editors save by renaming a new file over the old one.
class MemoFileWatcher : public QObject
{
    Q_OBJECT
public:
    explicit MemoFileWatcher(QObject* parent = nullptr);

    // Watches file and folder in place of what was watched; an empty file
    // watches nothing. The system watch is made at the first file.
    void watch(const QString& file, const QString& folder);

signals:
    void changed();

private:
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_settle;
};

} // namespace patapata
