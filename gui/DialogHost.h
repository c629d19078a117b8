#pragma once

#include "gui/Form.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace patapata {

class SettingsCommands;
class SettingsDialog;
class EditorPicker;
class AboutWindow;

// Owns the modeless windows opened from MAIN's menu: the settings dialog Form3,
// its editor picker Form5 and the About window Form6.
class DialogHost : public QObject
{
    Q_OBJECT
public:
    // setCaption applies a new caption to MAIN. The settings commands serve the
    // settings dialog and outlive the host. MAIN holds the host as a member.
    DialogHost(SettingsCommands& settings, std::function<void(const QString&)> setCaption);
    ~DialogHost() override;

    void showSettings(); // menu "設定": opens Form3, or brings an open one forward
    void showAbout();    // menu "About": opens Form6, or brings it forward
    void closeAll();     // MAIN is closing: every window of ours closes
    void showPicker();   // "参照": opens Form5, or brings an open one forward

    // Where the windows' messages go; a modal message box unless a test says otherwise.
    void setMessageBox(MessageFn message) { m_message = std::move(message); }

    SettingsDialog* settingsDialog() const; // null when not open
    EditorPicker* editorPicker() const;     // null when not open
    AboutWindow* aboutWindow() const;       // null when not open

private:
    // File1_Click: the picked path goes into Form3's editor box, Form3 opened anew if closed.
    void editorPicked(const QString& path);
    MessageFn messenger();

    SettingsCommands& m_commands;
    std::function<void(const QString&)> m_setCaption;
    MessageFn m_message = showMessageBox;
    QPointer<SettingsDialog> m_settings;
    QPointer<EditorPicker> m_picker;
    QPointer<AboutWindow> m_about;
};

} // namespace patapata
