#include "gui/EditorPicker.h"

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>

#include <dirent.h>

namespace patapata {

namespace {

const QString MessageTitle = QStringLiteral("Memo");
const QString Indent = QStringLiteral("  ");

// QDir lists an unreadable folder as an empty one; opendir tells them apart.
bool canList(const QString& path)
{
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

bool isUnder(const QString& path, const QString& root)
{
    if (path == root)
        return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

} // namespace

QString JoinPickedPath(const QString& folder, const QString& fileName, QChar separator)
{
    if (folder.endsWith(separator))
        return folder + fileName;
    return folder + separator + fileName;
}

QStringList DriveRoots()
{
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady())
            roots << volume.rootPath();
    }
    roots.removeAll(QStringLiteral("/"));
    roots.removeDuplicates();
    roots.sort();
    roots.prepend(QStringLiteral("/"));
    return roots;
}

EditorPicker::EditorPicker(MessageFn message, std::function<void(const QString&)> picked)
    : Form(QStringLiteral("Form5"), QStringLiteral("ﾌｧｲﾙはここだ"), {1164, 1332}, {5640, 3192},
           QColor(128, 64, 64)),
      m_message(std::move(message)), m_picked(std::move(picked))
{
    m_drive1 = new QComboBox(this);
    m_drive1->setObjectName(QStringLiteral("Drive1"));
    m_drive1->addItems(DriveRoots());

    m_dir1 = new QListWidget(this);
    m_dir1->setObjectName(QStringLiteral("Dir1"));
    SetBaseColour(m_dir1, QColor(0, 128, 0));
    m_dir1->setUniformItemSizes(true);

    m_file1 = new QListWidget(this);
    m_file1->setObjectName(QStringLiteral("File1"));
    m_file1->setUniformItemSizes(true);

    m_command1 = MakeButton(this, "Command1", QStringLiteral("とりけし"));
    m_drive1->setAccessibleName(QStringLiteral("ドライブ"));
    // Read where the name is the current item, as on Linux.
    m_drive1->setAccessibleDescription(QStringLiteral("ドライブ"));
    m_dir1->setAccessibleName(QStringLiteral("フォルダ"));
    m_dir1->setAccessibleDescription(QStringLiteral("Enter かダブルクリックでフォルダを開く"));
    m_file1->setAccessibleName(QStringLiteral("ファイル"));
    m_file1->setAccessibleDescription(QStringLiteral("クリックか Enter でエディタに選ぶ"));
    m_command1->setAccessibleDescription(QStringLiteral("選ばずに閉じる (Esc)"));

    place(m_drive1, 120, 120, 2535, 315);
    place(m_dir1, 120, 480, 2535, 2505);
    place(m_file1, 2880, 120, 2655, 2370);
    place(m_command1, 4200, 2640, 1335, 375);
    applyGeometry();

    setTabOrder(m_drive1, m_dir1);
    setTabOrder(m_dir1, m_file1);
    setTabOrder(m_file1, m_command1);

    connect(m_drive1, &QComboBox::currentIndexChanged, this, &EditorPicker::Drive1_Change);
    // A folder opens on a double click or Enter, as in the classic folder list.
    connect(m_dir1, &QListWidget::itemActivated, this, &EditorPicker::Dir1_Change);
    connect(m_file1, &QListWidget::itemClicked, this, &EditorPicker::File1_Click);
    connect(m_file1, &QListWidget::itemActivated, this, &EditorPicker::File1_Click);
    connect(m_command1, &QPushButton::clicked, this, &EditorPicker::Command1_Click);
    OnKeys(this, {QKeySequence(Qt::Key_Escape)}, [this] { m_command1->click(); });
}

bool EditorPicker::setFolderPath(const QString& path)
{
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    if (!canList(folder)) {
        m_message(this, QStringLiteral("フォルダ %1 を開けませんでした。").arg(folder),
                  MessageTitle);
        return false;
    }
    const QDir dir(folder);
    const QFileInfoList subfolders = dir.entryInfoList(
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    const QStringList files =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);

    // The folder list shows the way down from the root, then the subfolders.
    m_dir1->clear();
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString walked = QStringLiteral("/");
    auto* root = new QListWidgetItem(openIcon, walked, m_dir1);
    root->setData(Qt::UserRole, walked);
    int depth = 0;
    for (const QString& part : parts) {
        walked = JoinPickedPath(walked, part);
        ++depth;
        auto* item = new QListWidgetItem(openIcon, Indent.repeated(depth) + part, m_dir1);
        item->setData(Qt::UserRole, walked);
    }
    m_dir1->setCurrentRow(m_dir1->count() - 1);
    for (const QFileInfo& sub : subfolders) {
        auto* item =
            new QListWidgetItem(closedIcon, Indent.repeated(depth + 1) + sub.fileName(), m_dir1);
        item->setData(Qt::UserRole, sub.absoluteFilePath());
    }

    m_file1->clear();
    m_file1->addItems(files);
    m_path = folder;
    selectDriveOf(folder);
    return true;
}

void EditorPicker::selectDriveOf(const QString& path)
{
    int best = 0;
    for (int i = 0; i < m_drive1->count(); ++i) {
        const QString root = m_drive1->itemText(i);
        if (isUnder(path, root) && root.size() > m_drive1->itemText(best).size())
            best = i;
    }
    const QSignalBlocker blocker(m_drive1);
    m_drive1->setCurrentIndex(best);
}

void EditorPicker::Drive1_Change(int index)
{
    const QString root = m_drive1->itemText(index);
    if (!setFolderPath(root))
        selectDriveOf(m_path);
}

void EditorPicker::Dir1_Change(QListWidgetItem* item)
{
    if (item)
        setFolderPath(item->data(Qt::UserRole).toString());
}

void EditorPicker::File1_Click(QListWidgetItem* item)
{
    // A click may also activate the item: pick once.
    if (!item || m_picking)
        return;
    m_picking = true;
    m_picked(JoinPickedPath(m_path, item->text()));
    close();
}

void EditorPicker::Command1_Click()
{
    close();
}

} // namespace patapata
