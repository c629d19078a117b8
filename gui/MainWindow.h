#pragma once

#include "catalogue/ports/CatalogueUi.h"
#include "gui/CommandGate.h"
#include "gui/DialogHost.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QItemSelection;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace patapata {

class Catalogue;
class CatalogueCheck;
class CheckWindow;
class FindWindow;
class MemoFileWatcher;
class MemoGrid;
class MemoFinder;
class MemoGridModel;
class SettingsCommands;

// MAIN: the controls, their places and the forwarding of their events to the
// Catalogue, and the CatalogueUi port over them. The grid and the commands belong
// to the caller and outlive the window; the menu's windows are its DialogHost's.
class MainWindow : public QMainWindow, public CatalogueUi
{
    Q_OBJECT
public:
    MainWindow(MemoGrid& grid, SettingsCommands& settings, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The commands the handlers run: set once, before StartUp.
    void setCatalogue(Catalogue& catalogue) { m_catalogue = &catalogue; }
    // The finder the find window searches with: set once, before StartUp; it
    // outlives the window.
    void setFinder(MemoFinder& finder);
    // The catalogue check ﾒﾓ点検 runs: set once, before the menu is used. Its
    // mends run aside as the store's operations do, the check window itself
    // left answering.
    void setCheck(CatalogueCheck& check);

    // Runs the start-up sequence once, before the window takes input.
    void StartUp();
    // The same, the look for conflict copies (a listing of the whole data
    // folder) coming right after the list's rows are first painted; the window
    // takes no input until it is done.
    void StartUpListFirst();

    // The client area (below the menu) a user gave the window in an earlier
    // run: taken within what the window opens at and the screen has room for.
    void restoreClientSize(const QSize& client);
    QSize clientSize() const;

    DialogHost& dialogs() { return m_dialogs; }
    // The find window; null until it is first opened.
    FindWindow* findWindow() const { return m_dialogs.findWindow(); }
    // The check window; null until it is first opened.
    CheckWindow* checkWindow() const { return m_dialogs.checkWindow(); }

    // The CatalogueUi port.
    void showMessage(const std::string& text, const std::string& title) override;
    bool askOkCancel(const std::string& text, const std::string& title) override;
    std::string titleText() const override;
    void setTitleText(const std::string& text) override;
    void setPreviewText(const std::string& text) override;
    void setCaption(const std::string& caption) override;
    void runAside(const std::function<void()>& work) override;
    // What the preview box shows, lines ended by CR LF as the port sets them.
    std::string previewText() const;

    // The program's default font, kept by the controls not given the Mincho
    // one (Command5, Text2, the menu bar): a Japanese Gothic face, as Japanese
    // Windows gives them. Qt's default when no such face is installed.
    static QFont gothicFont();

public slots:
    void Command1_Click();
    void Command6_Click();
    void Command5_Click();
    void Command2_Click();
    void Command7_Click();
    void Command8_Click();
    void Undo_Click(); // 削除を元に戻す (Ctrl+Z): takes back the latest delete
    void Grid1_SelChange(const QItemSelection& selected, const QItemSelection& deselected);
    void set_Click();
    void About_Click();
    void Find_Click();  // menu "ﾒﾓ検索": opens the find window, or brings it forward
    void Check_Click(); // menu "ﾒﾓ点検": opens the check window and checks the catalogue

signals:
    // The start's rows are on the screen (or would be, the window not being
    // painted): what the first paint does not need may come now.
    void startUpShown();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Each group of controls is made, named and connected by its own function.
    void buildControls();
    void buildMenu();
    void buildButtons(QWidget* client, const QFont& mincho);
    void buildTitleBox(QWidget* client, const QFont& mincho);
    void buildList(QWidget* client, const QFont& mincho); // Grid1, its model and 削除を元に戻す
    void buildPreview(QWidget* client);
    void buildWatches(); // the preview's memo, the log, the settings copies
    void placeControls();
    void fitWindowToControls();
    // The client area the screen has room for, never narrower than designed.
    QSize screenRoomForClient() const;
    // Moves the window to its designed place, or as near as the screen lets it show whole.
    void placeOnScreen();
    // The list and the preview take what the client area has beyond (or short
    // of) its designed size; the buttons and the title box stay.
    void layOutToClient();
    void showGridSelection();
    void addShortcuts();
    // What the find and check windows ask of MAIN.
    void connectDialogs();
    // A result of the find window: that row becomes the list's one-row block.
    bool selectFoundRow(int row, const QByteArray& fileName, const std::vector<std::string>& words);
    // Marks in the preview the words of the find result shown there, if any.
    void markPreview();
    // The preview follows the selected memo's file while an editor saves it.
    void watchPreviewedMemo();
    void previewedMemoChanged();
    // The list follows the log on disk, read again when another program changed
    // it, after the conflict copies a sync engine left (of the log, a memo or the
    // settings file) are merged; never in the middle of a command or while a box
    // of MAIN is open.
    void watchLog();
    void followLog();
    // Reads the list from the log again, the selection on the same memos and
    // the view where it was: after another program changed the log, or after
    // this run's own mend. False when the log cannot be read (the rows stay).
    bool reloadKeepingView(bool changedOutside);
    // Runs one command of MAIN; a change of the log seen meanwhile is followed after it.
    void runCommand(const std::function<void()>& command);
    // While a store operation runs aside: MAIN's commands and the other windows
    // wait, and are given back after.
    // runAside for another window of the program (ﾒﾓ点検), which is not held:
    // it holds its own buttons and shows its progress meanwhile.
    void runAsideBeside(QWidget* asking, const std::function<void()>& work);
    void holdCommands(QWidget* asking);
    void releaseCommands();
    // A mend of the check changed the log: the list is read from it again.
    void reloadAfterMend();
    void startUp(bool listFirst);
    // The rest of a start-up that showed its rows first.
    void finishStartUp();
    int twipsX(int twips) const;
    int twipsY(int twips) const;

    MemoGrid& m_grid;
    Catalogue* m_catalogue = nullptr;
    MemoGridModel* m_model = nullptr;
    DialogHost m_dialogs;
    bool m_mirroring = false;        // true while code, not the user, sets the view's selection
    bool m_startingUp = false;       // the grid's block is not shown during the start-up
    bool m_lookPending = false;      // the start's look for conflict copies is still to come
    QObject* m_inputHold = nullptr;  // holds back all input until then
    CommandGate m_gate;              // what runs now, and what waits for it
    QList<QPointer<QWidget>> m_held; // what a store operation aside disabled
    MemoFileWatcher* m_previewWatch = nullptr;
    std::vector<std::string> m_previewWords; // a find's words, folded, the preview marks
    bool m_choosingFound = false;            // a find result is being selected
    MemoFileWatcher* m_logWatch = nullptr;
    MemoFileWatcher* m_settingsWatch = nullptr; // the program folder, for settings copies
    QTimer* m_followAgain = nullptr;            // a change seen while busy, followed later
    QSize m_designedClient;                     // the client area as the window opens
    QRect m_gridPlace;                          // Grid1 and Text2 in that client area
    QRect m_previewPlace;

    QAction* m_undo = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command6 = nullptr;
    QPushButton* m_command5 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command7 = nullptr;
    QPushButton* m_command8 = nullptr;
    QLineEdit* m_text1 = nullptr;
    QTableView* m_grid1 = nullptr;
    QPlainTextEdit* m_text2 = nullptr;
};

} // namespace patapata
