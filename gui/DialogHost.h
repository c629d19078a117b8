#pragma once

#include "gui/Form.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace patapata {

class SettingsCommands;
class SettingsDialog;
class EditorPicker;
class AboutWindow;
class CatalogueCheck;
class CheckWindow;
class FindWindow;
class MemoFinder;
class MemoGridModel;

// Owns the modeless windows opened from MAIN's menu: the settings dialog Form3,
// its editor picker Form5, the About window Form6, the find window and the check
// window; what the last two ask of MAIN comes out as the host's signals.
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

    // What the find window searches: the finder and MAIN's list, which outlive
    // the host. Set once, before showFind.
    void setFinder(MemoFinder& finder, MemoGridModel& list);
    // The catalogue check the check window runs, which outlives the host, and
    // how the window runs its mends aside (CheckWindow::setRunAside; none: on
    // a thread of the window's own).
    void setCheck(CatalogueCheck& check,
                  std::function<void(const std::function<void()>&)> runAside = {});
    // menu "ﾒﾓ検索": made the first time, beside main with its icon; shown or
    // brought forward. Nothing when no finder is set.
    void showFind(const QWidget& main);
    // menu "ﾒﾓ点検": the same, over main's corner; nothing when no check is set.
    void showCheck(const QWidget& main);

    // Where the windows' messages go; a modal message box unless a test says otherwise.
    void setMessageBox(MessageFn message) { m_message = std::move(message); }

    SettingsDialog* settingsDialog() const; // null when not open
    EditorPicker* editorPicker() const;     // null when not open
    AboutWindow* aboutWindow() const;       // null when not open
    FindWindow* findWindow() const;         // null until first opened
    CheckWindow* checkWindow() const;       // null until first opened

signals:
    // From the find window: a result selected, or asked to be opened (see
    // FindWindow::rowChosen and rowOpened), and Ctrl+Q there.
    void foundRowChosen(int row, const QByteArray& fileName, const std::vector<std::string>& words);
    void foundRowOpened(int row, const QByteArray& fileName, int line);
    void quitAsked();
    // From the check window: a mend wrote a file.
    void catalogueMended();

private:
    // File1_Click: the picked path goes into Form3's editor box, Form3 opened anew if closed.
    void editorPicked(const QString& path);
    MessageFn messenger();

    SettingsCommands& m_commands;
    std::function<void(const QString&)> m_setCaption;
    MessageFn m_message = ShowMessageBox;
    QPointer<SettingsDialog> m_settings;
    QPointer<EditorPicker> m_picker;
    QPointer<AboutWindow> m_about;
    MemoFinder* m_finder = nullptr;
    MemoGridModel* m_list = nullptr;
    CatalogueCheck* m_check = nullptr;
    std::function<void(const std::function<void()>&)> m_runCheckAside;
    // Kept when closed: the find window holds its query, the check its findings.
    std::unique_ptr<FindWindow> m_find;
    std::unique_ptr<CheckWindow> m_checkWindow;
};

} // namespace patapata
