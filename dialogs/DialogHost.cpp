#include "DialogHost.h"

#include "AboutWindow.h"
#include "EditorPicker.h"
#include "SettingsDialog.h"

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

} // namespace

DialogHost::DialogHost(MemoStore& store, std::function<void(const QString&)> setCaption,
                       QWidget* mainWindow)
    : QObject(mainWindow), m_store(store), m_setCaption(std::move(setCaption)),
      m_mainWindow(mainWindow)
{}

DialogHost::~DialogHost()
{
    // The windows have no parent: each is deleted here if still alive.
    delete m_settings.data();
    delete m_picker.data();
    delete m_about.data();
}

void DialogHost::showSettings()
{
    if (m_settings) {
        m_settings->bringForward();
        return;
    }
    auto message = [this](QWidget* w, const QString& text, const QString& title) {
        m_message(w, text, title);
    };
    auto* dialog = new SettingsDialog(m_store, m_setCaption, message, [this] { showPicker(); });
    track(m_settings, dialog);
    dialog->show();
    dialog->activateWindow();
    dialog->Form3_Load();
}

void DialogHost::showPicker()
{
    if (m_picker) {
        m_picker->bringForward();
        return;
    }
    auto message = [this](QWidget* w, const QString& text, const QString& title) {
        m_message(w, text, title);
    };
    auto* picker = new EditorPicker(message, [this](const QString& path) { editorPicked(path); });
    track(m_picker, picker);
    picker->show();
    picker->activateWindow();
    picker->setFolderPath(QDir::currentPath());
}

void DialogHost::editorPicked(const QString& path)
{
    showSettings();
    if (m_settings)
        m_settings->setEditorText(path);
}

void DialogHost::showAbout()
{
    if (m_about) {
        m_about->bringForward();
        return;
    }
    auto* about = new AboutWindow();
    track(m_about, about);
    about->show();
    about->activateWindow();
}

void DialogHost::closeAll()
{
    for (Form* window : {static_cast<Form*>(m_picker.data()), static_cast<Form*>(m_settings.data()),
                         static_cast<Form*>(m_about.data())})
        if (window)
            window->close();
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

} // namespace patapata
