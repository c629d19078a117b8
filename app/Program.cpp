#include "app/Program.h"

#include "app/WindowSize.h"

#include "find/TextCache.h"
#include "gui/ProcessEditorLauncher.h"
#include "store/os/FileIo.h"
#include "store/os/FolderEvents.h"
#include "store/os/UserFolders.h"

#include <QCoreApplication>

namespace patapata {

namespace {

MemoFinder::Options finderOptions(const MemoStore& store)
{
    MemoFinder::Options options;
    options.makeWatch = [&store] { return FolderEvents::MakeReal(store.fileSystem()); };
    // Made on the finder's thread at its first search of memo text.
    options.makeCache = [&store] {
        // Keyed by the folder itself, however it was named (bytes, never decoded).
        return std::make_unique<TextCache>(
            UserCacheHome(), fileio::CanonicalFolder(store.fileSystem(), store.DataFolderPath),
            store.fileSystem());
    };
    return options;
}

} // namespace

Program::Program(const std::string& programFolder)
    : Program(programFolder, std::make_unique<ProcessEditorLauncher>(), nullptr)
{}

Program::Program(const std::string& programFolder, EditorLauncher& launcher)
    : Program(programFolder, nullptr, &launcher)
{}

Program::Program(const std::string& programFolder, std::unique_ptr<EditorLauncher> own,
                 EditorLauncher* launcher)
    : m_store(programFolder), m_ownLauncher(std::move(own)),
      m_launcher(launcher ? *launcher : *m_ownLauncher),
      m_trash([] { return UserDataHome(); }, m_store.fileSystem()), m_settings(m_store),
      m_finder(m_store, finderOptions(m_store)), m_check(m_store),
      m_merge(m_store, UserStateHome(), &m_trash),
      // Keyed by the program folder, which exists before the data folder does.
      m_journal(m_store.fileSystem(),
                CommandJournal::PathFor(
                    UserStateHome(),
                    JoinPath(fileio::CanonicalFolder(m_store.fileSystem(), programFolder),
                             names::DataFolder))),
      m_window(m_grid, m_settings), m_catalogue(m_store, m_grid, m_window, m_launcher)
{
    m_catalogue.setTrash(&m_trash);
    m_catalogue.setSyncMerge(&m_merge);
    m_settings.setSyncMerge(&m_merge);
    m_check.setSyncMerge(&m_merge);
    m_catalogue.setJournal(&m_journal);
    m_window.setCatalogue(m_catalogue);
    m_window.setFinder(m_finder);
    m_window.setCheck(m_check);
}

Program::~Program() = default;

void Program::StartUp()
{
    m_window.StartUp();
    restoreWindowSize();
}

void Program::StartUpListFirst()
{
    m_window.StartUpListFirst();
    restoreWindowSize();
}

void Program::restoreWindowSize()
{
    if (const auto kept = ReadWindowSize(m_store.fileSystem(), UserStateHome()))
        m_window.restoreClientSize(QSize(kept->width, kept->height));
    m_openedClient = m_window.clientSize();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &m_window, [this] { KeepWindowSize(); });
}

void Program::KeepWindowSize()
{
    const QSize now = m_window.clientSize();
    // A failed write costs only the size: the next run opens as designed.
    if (now != m_openedClient)
        static_cast<void>(
            WriteWindowSize(m_store.fileSystem(), UserStateHome(), {now.width(), now.height()}));
}

} // namespace patapata
