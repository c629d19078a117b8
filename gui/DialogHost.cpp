#include "gui/DialogHost.h"

#include "gui/AboutWindow.h"
#include "gui/CheckWindow.h"
#include "gui/EditorPicker.h"
#include "gui/FindWindow.h"
#include "gui/SettingsDialog.h"

#include <QDir>

namespace patapata {

namespace {

// Forgets a window the moment it closes, though it is deleted only later.
template <typename T> void track(QPointer<T>& slot, T* window)
{
    slot = window;
    QObject::connect(window, &Form::closed, window, [&slot, window] {
        if (slot == window)
            slot.clear();
    });
}

// Brings an open window forward, or makes, tracks and shows a new one; true
// when it was made anew.
template <typename T, typename Make> bool openOrRaise(QPointer<T>& slot, Make make)
{
    if (slot) {
        slot->bringForward();
        return false;
    }
    T* window = make();
    track(slot, window);
    window->show();
    window->activateWindow();
    return true;
}

} // namespace

DialogHost::DialogHost(SettingsCommands& settings, std::function<void(const QString&)> setCaption)
    : m_commands(settings), m_setCaption(std::move(setCaption))
{}

DialogHost::~DialogHost()
{
    // The windows have no parent: each is deleted here if still alive.
    m_checkWindow.reset();
    m_find.reset();
    delete m_settings.data();
    delete m_picker.data();
    delete m_about.data();
}

void DialogHost::showSettings()
{
    // Its Load runs each time it is opened anew.
    if (openOrRaise(m_settings, [this] {
            return new SettingsDialog(m_commands, m_setCaption, messenger(),
                                      [this] { showPicker(); });
        }))
        m_settings->Form3_Load();
}

void DialogHost::showPicker()
{
    if (openOrRaise(m_picker, [this] {
            return new EditorPicker(messenger(),
                                    [this](const QString& path) { editorPicked(path); });
        }))
        m_picker->setFolderPath(QDir::currentPath());
}

void DialogHost::editorPicked(const QString& path)
{
    showSettings();
    if (m_settings)
        m_settings->setEditorText(path);
}

void DialogHost::showAbout()
{
    openOrRaise(m_about, [] { return new AboutWindow(); });
}

void DialogHost::setFinder(MemoFinder& finder, MemoGridModel& list)
{
    m_finder = &finder;
    m_list = &list;
}

void DialogHost::setCheck(CatalogueCheck& check,
                          std::function<void(const std::function<void()>&)> runAside)
{
    m_check = &check;
    m_runCheckAside = std::move(runAside);
}

void DialogHost::showFind(const QWidget& main)
{
    if (!m_finder)
        return;
    // Made only now: nothing is read for finding before the user asks to find.
    if (!m_find) {
        m_find = std::make_unique<FindWindow>(*m_finder, *m_list);
        // A window of its own, so it carries the program's icon itself.
        m_find->setWindowIcon(main.windowIcon());
        connect(m_find.get(), &FindWindow::rowChosen, this, &DialogHost::foundRowChosen);
        connect(m_find.get(), &FindWindow::rowOpened, this, &DialogHost::foundRowOpened);
        connect(m_find.get(), &FindWindow::quitAsked, this, &DialogHost::quitAsked);
        m_find->move(main.frameGeometry().topRight() + QPoint(8, 0));
    }
    m_find->bringForward();
}

void DialogHost::showCheck(const QWidget& main)
{
    if (!m_check)
        return;
    if (!m_checkWindow) {
        m_checkWindow = std::make_unique<CheckWindow>(*m_check);
        m_checkWindow->setRunAside(m_runCheckAside);
        m_checkWindow->setWindowIcon(main.windowIcon());
        connect(m_checkWindow.get(), &CheckWindow::catalogueChanged, this,
                &DialogHost::catalogueMended);
        m_checkWindow->move(main.frameGeometry().topLeft() + QPoint(24, 24));
    }
    m_checkWindow->bringForward();
}

MessageFn DialogHost::messenger()
{
    // Through the host, so a test's message seam reaches windows opened later.
    return [this](QWidget* w, const QString& text, const QString& title) {
        m_message(w, text, title);
    };
}

void DialogHost::closeAll()
{
    for (Form* window : {static_cast<Form*>(m_picker.data()), static_cast<Form*>(m_settings.data()),
                         static_cast<Form*>(m_about.data())})
        if (window)
            window->close();
    if (m_find)
        m_find->close();
    if (m_checkWindow)
        m_checkWindow->close();
}

SettingsDialog* DialogHost::settingsDialog() const
{
    return m_settings.data();
}
EditorPicker* DialogHost::editorPicker() const
{
    return m_picker.data();
}
AboutWindow* DialogHost::aboutWindow() const
{
    return m_about.data();
}
FindWindow* DialogHost::findWindow() const
{
    return m_find.get();
}
CheckWindow* DialogHost::checkWindow() const
{
    return m_checkWindow.get();
}

} // namespace patapata
