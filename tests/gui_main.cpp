// GoogleTest main for widget tests: one QApplication for the whole run, on Qt's
// offscreen platform unless the caller chose another.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Memos deleted by a test go to a trash of the run's own, never the user's.
    // The home goes beside it: a trash takes files only from the home's own disk
    // (others go to their disk's trash), and the tests' memos lie in the same
    // temporary folder.
    QTemporaryDir dataHome(QDir::tempPath() + QStringLiteral("/patapata-data-XXXXXX"));
    if (!dataHome.isValid() || !QDir(dataHome.path()).mkdir(QStringLiteral("home")))
        return 1;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    qputenv("HOME", QFile::encodeName(dataHome.filePath(QStringLiteral("home"))));
    // The finder's cache of memo text, too, is the run's own.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dataHome.filePath(QStringLiteral("cache"))));
    // And the merge's bases, the deleted lines and the window's size.
    qputenv("XDG_STATE_HOME", QFile::encodeName(dataHome.filePath(QStringLiteral("state"))));
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
