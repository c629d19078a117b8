#pragma once

#include "gui/Form.h"

#include <functional>

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace patapata {

// The picked file's path: the folder, a separator unless the folder is a drive
// root (its text ends with the separator, as "/" or "C:\" does), the file name.
QString JoinPickedPath(const QString& folder, const QString& fileName,
                       QChar separator = QLatin1Char('/'));

// The drive roots of the mounted file systems, "/" first.
QStringList DriveRoots();

// Form5 "ﾌｧｲﾙはここだ": a drive list, a folder list and a file list; a click on a
// file hands its full path to picked() and closes the picker.
class EditorPicker : public Form
{
    Q_OBJECT
public:
    EditorPicker(MessageFn message, std::function<void(const QString&)> picked);

    // The folder Dir1 shows and File1 lists.
    QString folderPath() const { return m_path; }
    // Shows another folder in Dir1 and File1; false (the lists as they were,
    // the user told) when it cannot be read.
    bool setFolderPath(const QString& path);

public slots:
    void Drive1_Change(int index);
    void Dir1_Change(QListWidgetItem* item);
    void File1_Click(QListWidgetItem* item);
    void Command1_Click(); // とりけし

private:
    void selectDriveOf(const QString& path);

    MessageFn m_message;
    std::function<void(const QString&)> m_picked;
    QString m_path;
    bool m_picking = false;

    QComboBox* m_drive1 = nullptr;
    QListWidget* m_dir1 = nullptr;
    QListWidget* m_file1 = nullptr;
    QPushButton* m_command1 = nullptr;
};

} // namespace patapata
