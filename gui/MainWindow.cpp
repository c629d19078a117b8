#include "gui/MainWindow.h"

#include "catalogue/commands/Catalogue.h"
#include "catalogue/commands/CatalogueCheck.h"
#include "catalogue/grid/MemoGrid.h"
#include "catalogue/texts/ShownText.h"
#include "gui/CheckWindow.h"
#include "gui/DialogHost.h"
#include "gui/Form.h"
#include "gui/FoundMarks.h"
#include "gui/MainIcon.h"
#include "gui/MemoFileWatcher.h"
#include "gui/MemoGridModel.h"
#include "gui/QtPath.h"
#include "gui/QtTexts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace patapata {

namespace {

// Layout of MAIN, in twips. The window's size includes the frame, the caption
// and the menu bar; control positions are inside the client area.
// How soon a change of the log seen while a box was open is looked at again.
constexpr int kFollowRetryMs = 250;
// A look at the folder once the window stands: what a sync engine brought while
// the program was not running (a line deleted here, a stale twin) is tidied.
constexpr int kLookAfterStartMs = 500;
// A start that shows its rows first looks for conflict copies at their first
// paint, or after this long when the window is not painted (minimized).
constexpr int kLookWithoutPaintMs = 200;

// Swallows every input event of the application: the start's look for
// conflict copies has not been done yet.
class InputHold : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

// Work aside done within this is waited out, the commands not held.
constexpr std::chrono::milliseconds kAsideUnheld{30};

constexpr int WindowLeft = 48;
constexpr int WindowTop = 504;
constexpr int WindowWidth = 7104;
constexpr int WindowHeight = 5208;
// A sizable window's border and caption, as Windows draws them at 96 DPI.
constexpr int FrameTwips = 60;
constexpr int CaptionTwips = 285;

struct Place
{
    int left, top, width, height;
};
constexpr Place Command1Place{120, 0, 1095, 375};
constexpr Place Command6Place{1200, 0, 1095, 375};
constexpr Place Command5Place{2280, 0, 1095, 375};
constexpr Place Command2Place{3600, 0, 1095, 375};
constexpr Place Command7Place{4680, 0, 1095, 375};
constexpr Place Command8Place{5760, 0, 1215, 375};
constexpr Place Text1Place{120, 360, 6852, 372};
constexpr Place Grid1Place{120, 720, 6864, 3132};
constexpr Place Text2Place{120, 3840, 6852, 1452};

} // namespace

QFont MainWindow::gothicFont()
{
    // Asked for by a name that exists: fontconfig's default face has no
    // Japanese glyphs, so with it every Japanese caption also loads a fallback
    // face, found by sorting every installed font.
    for (const char* family : {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP"}) {
        const QFont font(QLatin1String(family), 9);
        if (QFontInfo(font).family() == font.family())
            return font;
    }
    return QApplication::font();
}

MainWindow::MainWindow(MemoGrid& grid, SettingsCommands& settings, QWidget* parent)
    : QMainWindow(parent), m_grid(grid),
      m_dialogs(settings, [this](const QString& caption) { setCaption(caption.toStdString()); })
{
    setObjectName(QStringLiteral("MAIN"));
    setWindowTitle(QStringLiteral("ぱたぱたノート"));
    // From pixels built in: an image reader would look through every image
    // format plugin even for a PNG, and then decode it.
    const QImage icon(reinterpret_cast<const uchar*>(MainIconPixels), MainIconSize, MainIconSize,
                      QImage::Format_ARGB32);
    setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    buildControls();
    addShortcuts();
    placeControls();
    connectDialogs();
}

MainWindow::~MainWindow() = default;

void MainWindow::setFinder(MemoFinder& finder)
{
    m_dialogs.setFinder(finder, *m_model);
}

void MainWindow::connectDialogs()
{
    connect(&m_dialogs, &DialogHost::foundRowChosen, this,
            [this](int row, const QByteArray& name, const std::vector<std::string>& words) {
                selectFoundRow(row, name, words);
            });
    connect(&m_dialogs, &DialogHost::foundRowOpened, this,
            [this](int row, const QByteArray& name, int line) {
                if (selectFoundRow(row, name, m_previewWords))
                    runCommand([this, line] { m_catalogue->ReeditMemo(line); });
            });
    // Ctrl+Q ends the program from the find window as from MAIN.
    connect(&m_dialogs, &DialogHost::quitAsked, m_command8, &QPushButton::click);
    connect(&m_dialogs, &DialogHost::catalogueMended, this, &MainWindow::reloadAfterMend);
}

void MainWindow::buildControls()
{
    buildMenu();
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    const QFont mincho = MinchoFont(9);
    buildButtons(client, mincho);
    buildTitleBox(client, mincho);
    buildList(client, mincho);
    buildPreview(client);
    buildWatches();

    setTabOrder(m_command1, m_command6);
    setTabOrder(m_command6, m_text1);
    setTabOrder(m_text1, m_command5);
    setTabOrder(m_command5, m_grid1);
    setTabOrder(m_grid1, m_command2);
    setTabOrder(m_command2, m_command7);
    setTabOrder(m_command7, m_command8);
    setTabOrder(m_command8, m_text2);
}

void MainWindow::buildMenu()
{
    QAction* set = menuBar()->addAction(QStringLiteral("設定"));
    set->setObjectName(QStringLiteral("set"));
    connect(set, &QAction::triggered, this, &MainWindow::set_Click);
    QAction* about = menuBar()->addAction(QStringLiteral("About"));
    about->setObjectName(QStringLiteral("About"));
    connect(about, &QAction::triggered, this, &MainWindow::About_Click);
    QAction* find = menuBar()->addAction(QStringLiteral("ﾒﾓ検索"));
    find->setObjectName(QStringLiteral("Find"));
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(find, &QAction::triggered, this, &MainWindow::Find_Click);
    QAction* check = menuBar()->addAction(QStringLiteral("ﾒﾓ点検"));
    check->setObjectName(QStringLiteral("Check"));
    connect(check, &QAction::triggered, this, &MainWindow::Check_Click);
}

void MainWindow::buildButtons(QWidget* client, const QFont& mincho)
{
    m_command1 = MakeButton(client, "Command1", QStringLiteral("新規ﾒﾓ作成"));
    m_command6 = MakeButton(client, "Command6", QStringLiteral("ﾀｲﾄﾙ設定"));
    m_command5 = MakeButton(client, "Command5", QStringLiteral("新規ﾒﾓ格納"));
    m_command2 = MakeButton(client, "Command2", QStringLiteral("ﾒﾓ再編集"));
    m_command7 = MakeButton(client, "Command7", QStringLiteral("ﾒﾓ削除"));
    m_command8 = MakeButton(client, "Command8", QStringLiteral("終了"));
    for (QPushButton* b : {m_command1, m_command6, m_command2, m_command7, m_command8})
        b->setFont(mincho);
    connect(m_command1, &QPushButton::clicked, this, &MainWindow::Command1_Click);
    connect(m_command6, &QPushButton::clicked, this, &MainWindow::Command6_Click);
    connect(m_command5, &QPushButton::clicked, this, &MainWindow::Command5_Click);
    connect(m_command2, &QPushButton::clicked, this, &MainWindow::Command2_Click);
    connect(m_command7, &QPushButton::clicked, this, &MainWindow::Command7_Click);
    connect(m_command8, &QPushButton::clicked, this, &MainWindow::Command8_Click);
}

void MainWindow::buildTitleBox(QWidget* client, const QFont& mincho)
{
    m_text1 = new QLineEdit(client);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setFont(mincho);
    m_text1->setAccessibleName(QStringLiteral("タイトル"));
    m_text1->setAccessibleDescription(QStringLiteral("新規ﾒﾓ格納で格納するメモのタイトル"));
}

void MainWindow::buildList(QWidget* client, const QFont& mincho)
{
    m_model = new MemoGridModel(m_grid, this);
    connect(m_model, &MemoGridModel::gridSelectionChanged, this, &MainWindow::showGridSelection);
    m_grid1 = new QTableView(client);
    m_grid1->setObjectName(QStringLiteral("Grid1"));
    m_grid1->setAccessibleName(QStringLiteral("メモ一覧"));
    m_grid1->setAccessibleDescription(
        QStringLiteral("格納したメモの日付、タイトル、ファイル名。Enter で再編集、Delete で削除"));
    m_grid1->setFont(mincho);
    // Hidden before the model comes, so the view never measures their contents.
    m_grid1->horizontalHeader()->hide();
    m_grid1->verticalHeader()->hide();
    m_grid1->setModel(m_model);
    m_grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next control; the arrows move in it.
    m_grid1->setTabKeyNavigation(false);
    m_grid1->setWordWrap(false);
    // A fixed row height spares the view from measuring 32,767 rows.
    m_grid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid1->verticalHeader()->setMinimumSectionSize(1);
    m_grid1->verticalHeader()->setDefaultSectionSize(QFontMetrics(mincho).height() + 4);
    m_grid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    connect(m_grid1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::Grid1_SelChange);
    // 削除を元に戻す: in the list's context menu, and Ctrl+Z anywhere in MAIN (the
    // title box keeps Ctrl+Z for its own typing).
    m_undo = new QAction(QStringLiteral("削除を元に戻す"), this);
    m_undo->setObjectName(QStringLiteral("Undo"));
    m_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_undo->setShortcutContext(Qt::WindowShortcut);
    m_undo->setEnabled(false);
    addAction(m_undo);
    m_grid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_grid1->addAction(m_undo);
    connect(m_undo, &QAction::triggered, this, &MainWindow::Undo_Click);
}

void MainWindow::buildPreview(QWidget* client)
{
    m_text2 = new QPlainTextEdit(client);
    m_text2->setObjectName(QStringLiteral("Text2"));
    m_text2->setReadOnly(true);
    m_text2->setTabChangesFocus(true);
    m_text2->setAccessibleName(QStringLiteral("プレビュー"));
    m_text2->setAccessibleDescription(QStringLiteral("一覧で選んだメモの先頭の行"));
}

void MainWindow::buildWatches()
{
    m_previewWatch = new MemoFileWatcher(this);
    connect(m_previewWatch, &MemoFileWatcher::changed, this, &MainWindow::previewedMemoChanged);
    m_logWatch = new MemoFileWatcher(this);
    connect(m_logWatch, &MemoFileWatcher::changed, this, &MainWindow::followLog);
    // The program folder alone: the folder above may be as big as $HOME, and
    // the program folder is not replaced under the running program (its lock
    // and the data folder are in it; the log's watch looks no higher either).
    m_settingsWatch = new MemoFileWatcher(this, MemoFileWatcher::Reach::FolderOnly);
    connect(m_settingsWatch, &MemoFileWatcher::changed, this, &MainWindow::followLog);
    m_followAgain = new QTimer(this);
    m_followAgain->setSingleShot(true);
    connect(m_followAgain, &QTimer::timeout, this, &MainWindow::followLog);
}

void MainWindow::addShortcuts()
{
    // Each key clicks its button, so it runs exactly what the button runs.
    struct Key
    {
        QKeySequence keys;
        QPushButton* button;
        QWidget* scope;     // null: anywhere in MAIN
        bool startsProgram; // a held key starts one editor, not one per repeat
    };
    const Key keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_N), m_command1, nullptr, true},
        {QKeySequence(Qt::CTRL | Qt::Key_T), m_command6, nullptr, false},
        {QKeySequence(Qt::CTRL | Qt::Key_S), m_command5, nullptr, false},
        {QKeySequence(Qt::Key_Return), m_command2, m_grid1, true},
        {QKeySequence(Qt::Key_Enter), m_command2, m_grid1, true},
        {QKeySequence(Qt::Key_Delete), m_command7, m_grid1, false},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), m_command8, nullptr, false},
    };
    for (const Key& key : keys) {
        auto* shortcut = new QShortcut(key.keys, key.scope ? key.scope : this);
        shortcut->setContext(key.scope ? Qt::WidgetShortcut : Qt::WindowShortcut);
        shortcut->setAutoRepeat(!key.startsProgram);
        connect(shortcut, &QShortcut::activated, key.button, &QPushButton::click);
    }
    m_command1->setToolTip(QStringLiteral("Ctrl+N"));
    m_command6->setToolTip(QStringLiteral("Ctrl+T"));
    m_command5->setToolTip(QStringLiteral("Ctrl+S"));
    m_command2->setToolTip(QStringLiteral("一覧で Enter"));
    m_command7->setToolTip(QStringLiteral("一覧で Delete"));
    m_command8->setToolTip(QStringLiteral("Ctrl+Q"));
}

int MainWindow::twipsX(int twips) const
{
    return TwipsToPixels(twips, logicalDpiX());
}

int MainWindow::twipsY(int twips) const
{
    return TwipsToPixels(twips, logicalDpiY());
}

void MainWindow::placeControls()
{
    struct Item
    {
        QWidget* widget;
        Place place;
    };
    const Item items[] = {
        {m_command1, Command1Place}, {m_command6, Command6Place}, {m_command5, Command5Place},
        {m_command2, Command2Place}, {m_command7, Command7Place}, {m_command8, Command8Place},
        {m_text1, Text1Place},       {m_grid1, Grid1Place},       {m_text2, Text2Place},
    };
    for (const Item& item : items) {
        item.widget->setGeometry(twipsX(item.place.left), twipsY(item.place.top),
                                 twipsX(item.place.width), twipsY(item.place.height));
    }
    m_gridPlace = m_grid1->geometry();
    m_previewPlace = m_text2->geometry();
    centralWidget()->installEventFilter(this);
    fitWindowToControls();
    placeOnScreen();
}

void MainWindow::placeOnScreen()
{
    // At its designed place, or as near as the screen lets it show whole.
    QPoint place(twipsX(WindowLeft), twipsY(WindowTop));
    if (const QScreen* shown = screen()) {
        const QRect room = shown->availableGeometry();
        const QSize outer =
            size().grownBy(QMargins(twipsX(FrameTwips), twipsY(FrameTwips + CaptionTwips),
                                    twipsX(FrameTwips), twipsY(FrameTwips)));
        place.setX(std::max(room.left(), std::min(place.x(), room.right() + 1 - outer.width())));
        place.setY(std::max(room.top(), std::min(place.y(), room.bottom() + 1 - outer.height())));
    }
    move(place);
}

void MainWindow::fitWindowToControls()
{
    // The designed places: the list and the preview as they open, whatever
    // size the window has now.
    int right = std::max(m_gridPlace.right(), m_previewPlace.right()) + 1;
    int bottom = std::max(m_gridPlace.bottom(), m_previewPlace.bottom()) + 1;
    for (const QWidget* w : centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w == m_grid1 || w == m_text2)
            continue;
        right = std::max(right, w->geometry().right() + 1);
        bottom = std::max(bottom, w->geometry().bottom() + 1);
    }

    // The client area the designed window size leaves, made larger where a
    // control would otherwise be cut off.
    const int menuHeight = menuBar()->sizeHint().height();
    const QMargins frame(twipsX(FrameTwips), twipsY(FrameTwips + CaptionTwips) + menuHeight,
                         twipsX(FrameTwips), twipsY(FrameTwips));
    m_designedClient = ClientSizeFor(QSize(twipsX(WindowWidth), twipsY(WindowHeight)), frame,
                                     QSize(right, bottom));
    // On a screen too small for it (a large scale factor) the window opens at
    // the screen's size: the list and the preview give up height.
    const QSize client = m_designedClient.boundedTo(screenRoomForClient());
    centralWidget()->setMinimumSize(client);
    resize(client.width(), menuHeight + client.height());
    layOutToClient();
}

QSize MainWindow::screenRoomForClient() const
{
    const QScreen* shown = screen();
    if (!shown)
        return m_designedClient;
    const QWindow* window = windowHandle();
    QMargins frame = window ? window->frameMargins() : QMargins();
    if (frame.isNull())
        frame = QMargins(twipsX(FrameTwips), twipsY(FrameTwips + CaptionTwips), twipsX(FrameTwips),
                         twipsY(FrameTwips));
    const QSize room = shown->availableGeometry().size().shrunkBy(frame) -
                       QSize(0, menuBar()->sizeHint().height());
    // The list keeps a few rows, the preview a line or two, on any screen.
    const int least = m_gridPlace.top() + (m_gridPlace.height() + m_previewPlace.height()) / 4;
    return {std::max(room.width(), m_designedClient.width()), std::max(room.height(), least)};
}

void MainWindow::layOutToClient()
{
    if (!m_designedClient.isValid())
        return;
    const QSize grown = centralWidget()->size() - m_designedClient;
    // The height the window gains or gives is shared as the designed heights are.
    const int designed = m_gridPlace.height() + m_previewPlace.height();
    const int gridGrows = grown.height() * m_gridPlace.height() / designed;
    m_grid1->setGeometry(m_gridPlace.adjusted(0, 0, grown.width(), gridGrows));
    m_text2->setGeometry(m_previewPlace.adjusted(0, gridGrows, grown.width(), grown.height()));
}

void MainWindow::restoreClientSize(const QSize& client)
{
    if (!client.isValid() || !m_designedClient.isValid())
        return;
    // Never smaller than it opens, never larger than the screen has room for.
    const QSize least = centralWidget()->minimumSize();
    const QSize kept = client.boundedTo(screenRoomForClient()).expandedTo(least);
    resize(kept.width(), menuBar()->sizeHint().height() + kept.height());
    placeOnScreen();
}

QSize MainWindow::clientSize() const
{
    // From the window's own size, which is set before it is first shown.
    return {width(), height() - menuBar()->sizeHint().height()};
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        layOutToClient();
    // The rows are on the screen once this paint is done.
    if (m_lookPending && event->type() == QEvent::Paint && watched == m_grid1->viewport())
        QTimer::singleShot(0, this, &MainWindow::finishStartUp);
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::StartUp()
{
    startUp(false);
}

void MainWindow::StartUpListFirst()
{
    startUp(true);
}

void MainWindow::startUp(bool listFirst)
{
    // The load moves the grid's block as it removes the creation rows; the
    // program itself selects nothing in the list.
    m_startingUp = true;
    m_model->beginBulkChange();
    if (listFirst)
        m_lookPending = m_catalogue->StartUpListFirst();
    else
        m_catalogue->StartUp();
    m_model->endBulkChange();
    m_startingUp = false;
    if (m_lookPending) {
        // Until the look, a row may name the other machine's memo: no click,
        // key or shortcut reaches any window. The look follows the rows'
        // first paint, or comes by itself when the window is not painted.
        m_inputHold = new InputHold(this);
        QApplication::instance()->installEventFilter(m_inputHold);
        m_grid1->viewport()->installEventFilter(this);
        QTimer::singleShot(kLookWithoutPaintMs, this, &MainWindow::finishStartUp);
    }
    // The list follows the log as other programs change it. The watches cost
    // the first paint time, so they are armed after it (with the look for
    // copies when it waits for the rows' first paint); the look after the
    // start then sees any change since the start read the log (a log the sync
    // engine brought while the start's box was open too).
    if (!m_lookPending)
        QTimer::singleShot(0, this, [this] {
            watchLog();
            emit startUpShown();
        });
    QTimer::singleShot(kLookAfterStartMs, this, &MainWindow::followLog);
    for (int c = 0; c < m_grid.Cols(); ++c)
        m_grid1->setColumnWidth(c, twipsX(m_grid.ColWidth(c)));
    // The list takes the width the start-up gave it, inside its frame, so the
    // three columns show whole; the title column gives way to a vertical scroll
    // bar rather than hide the file names behind it.
    if (m_grid.Width() > 0) {
        m_gridPlace.setWidth(twipsX(m_grid.Width()) + 2 * m_grid1->frameWidth());
        m_grid1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        fitWindowToControls();
    }
}

void MainWindow::showMessage(const std::string& text, const std::string& title)
{
    // A start's box may come before the rows are shown, Qt's texts with them.
    InstallJapaneseQtTexts();
    ShowMessageBox(this, QString::fromStdString(text), QString::fromStdString(title));
}

bool MainWindow::askOkCancel(const std::string& text, const std::string& title)
{
    InstallJapaneseQtTexts();
    return AskOkCancelBox(this, QString::fromStdString(text), QString::fromStdString(title));
}

std::string MainWindow::titleText() const
{
    return m_text1->text().toStdString();
}

void MainWindow::setTitleText(const std::string& text)
{
    m_text1->setText(QString::fromStdString(text));
}

std::string MainWindow::previewText() const
{
    QString text = m_text2->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text.toStdString();
}

void MainWindow::setPreviewText(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The same text again (the memo saved unchanged in its first lines): the
    // reader's place in the box stays.
    if (shown != m_text2->toPlainText())
        m_text2->setPlainText(shown);
    markPreview();
}

void MainWindow::setCaption(const std::string& caption)
{
    // A caption of many megabytes is more than the window system takes.
    setWindowTitle(QString::fromStdString(ShownText(caption)));
}

void MainWindow::setCheck(CatalogueCheck& check)
{
    m_dialogs.setCheck(check, [this](const std::function<void()>& work) {
        runAsideBeside(m_dialogs.checkWindow(), work);
    });
}

void MainWindow::runAside(const std::function<void()>& work)
{
    runAsideBeside(nullptr, work);
}

void MainWindow::runAsideBeside(QWidget* asking, const std::function<void()>& work)
{
    // A large working memo takes seconds to copy: the window keeps painting
    // and following the list meanwhile, and no command starts until the store
    // is done.
    QEventLoop loop;
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread worker([&] {
        work();
        finished.set_value();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Most work aside (the follow of a log of the usual size) is done in a
    // moment, which the window waits out without holding its commands: they
    // would flicker at every change of the log.
    if (done.wait_for(kAsideUnheld) == std::future_status::ready) {
        worker.join();
        return;
    }
    if (m_gate.asideStarted())
        holdCommands(asking);
    loop.exec();
    // A loop left early (the program quitting) still waits for the store.
    worker.join();
    switch (m_gate.asideEnded()) {
    case CommandGate::AfterAside::StillHeld:
        break;
    case CommandGate::AfterAside::Release:
        releaseCommands();
        break;
    case CommandGate::AfterAside::ReleaseAndClose:
        releaseCommands();
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        break;
    }
}

void MainWindow::holdCommands(QWidget* asking)
{
    m_held = {m_command1, m_command6, m_command5, m_command2, m_command7, menuBar()};
    // The other windows wait too: ﾒﾓ点検 or the settings could write the
    // program's files while the store does.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w != asking && w->isVisible() && w->isEnabled())
            m_held << w;
    for (QWidget* w : m_held)
        w->setEnabled(false);
    m_undo->setEnabled(false);
}

void MainWindow::releaseCommands()
{
    for (const QPointer<QWidget>& w : m_held)
        if (w)
            w->setEnabled(true);
    m_held.clear();
    m_undo->setEnabled(m_catalogue->CanUndoDelete());
}

void MainWindow::Command1_Click()
{
    runCommand([this] { m_catalogue->NewMemo(); });
}

void MainWindow::Command6_Click()
{
    runCommand([this] { m_catalogue->SetTitleFromMemo(); });
}

void MainWindow::Command5_Click()
{
    runCommand([this] { m_catalogue->StoreMemo(); });
}

void MainWindow::Command2_Click()
{
    runCommand([this] { m_catalogue->ReeditMemo(); });
}

void MainWindow::Command7_Click()
{
    // Rows leave the view while the command runs; those changes are not the user's.
    runCommand([this] {
        m_mirroring = true;
        m_catalogue->DeleteSelected();
        m_mirroring = false;
    });
    m_undo->setEnabled(m_catalogue->CanUndoDelete());
}

void MainWindow::Undo_Click()
{
    // Not while the store writes the log on its thread.
    if (m_gate.runningAside() || !m_catalogue->CanUndoDelete())
        return;
    // The list is read again and the rows that came back selected: the view
    // shows the grid's block, which the user did not choose.
    runCommand([this] {
        m_mirroring = true;
        const bool restored = m_catalogue->UndoDelete();
        m_mirroring = false;
        // A failed undo changed no row: the rows shown stay the user's.
        if (restored)
            showGridSelection();
        watchPreviewedMemo();
    });
    m_undo->setEnabled(m_catalogue->CanUndoDelete());
}

void MainWindow::Command8_Click()
{
    // Closing MAIN closes every window of ours and ends the program.
    close();
}

void MainWindow::set_Click()
{
    runCommand([this] { m_dialogs.showSettings(); });
}

void MainWindow::About_Click()
{
    runCommand([this] { m_dialogs.showAbout(); });
}

void MainWindow::Find_Click()
{
    m_dialogs.showFind(*this);
}

void MainWindow::Check_Click()
{
    m_dialogs.showCheck(*this);
}

void MainWindow::reloadAfterMend()
{
    if (!reloadKeepingView(false))
        showMessage(CatalogueCheck::ReloadFailedText(), "Memo");
}

bool MainWindow::selectFoundRow(int row, const QByteArray& fileName,
                                const std::vector<std::string>& words)
{
    row = m_catalogue->RowOfMemo(row, fileName.toStdString());
    if (row < 0)
        return false;
    // As a click does: the view's selection, which the grid's block and the
    // preview follow; the preview marks the words found.
    const QModelIndex index = m_model->index(row, 0);
    m_choosingFound = true;
    m_previewWords = words;
    m_grid1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    m_choosingFound = false;
    markPreview();
    m_grid1->scrollTo(index);
    return true;
}

void MainWindow::markPreview()
{
    QList<QTextEdit::ExtraSelection> selections;
    const QString text = m_text2->toPlainText();
    const QList<int> marks = FoundMarks(text, m_previewWords);
    QTextCharFormat format;
    format.setBackground(m_text2->palette().color(QPalette::Highlight));
    format.setForeground(m_text2->palette().color(QPalette::HighlightedText));
    for (qsizetype i = 0; i + 1 < marks.size(); i += 2) {
        QTextCursor cursor(m_text2->document());
        cursor.setPosition(marks[i]);
        cursor.setPosition(marks[i + 1], QTextCursor::KeepAnchor);
        selections.append({cursor, format});
    }
    m_text2->setExtraSelections(selections);
}

void MainWindow::Grid1_SelChange(const QItemSelection&, const QItemSelection&)
{
    if (m_mirroring)
        return;
    // A row chosen in the list itself: no find's words to mark.
    if (!m_choosingFound)
        m_previewWords.clear();
    const QItemSelection selection = m_grid1->selectionModel()->selection();
    if (selection.isEmpty()) {
        // A click below the last row clears the view's selection but not the
        // grid's block, on which the commands act: show that block again.
        showGridSelection();
        return;
    }
    int first = selection.first().top();
    int last = selection.first().bottom();
    for (const QItemSelectionRange& range : selection) {
        first = std::min(first, range.top());
        last = std::max(last, range.bottom());
    }
    m_grid.selectRows(first, last);
    m_catalogue->RefreshPreview();
    watchPreviewedMemo();
}

void MainWindow::watchPreviewedMemo()
{
    const Catalogue::PreviewWatch watch = m_catalogue->PreviewedFile();
    m_previewWatch->watch(QtPath(watch.file), QtPath(watch.folder));
}

void MainWindow::previewedMemoChanged()
{
    // The preview of the same selection, read again; the same file, which its
    // watcher watches anew itself.
    m_catalogue->RefreshPreview();
}

void MainWindow::runCommand(const std::function<void()>& command)
{
    m_gate.commandStarted();
    command();
    if (m_gate.commandEnded())
        m_followAgain->start(0);
}

void MainWindow::watchLog()
{
    const Catalogue::LogWatch watch = m_catalogue->WatchedLog();
    m_logWatch->watch(QtPath(watch.file), QtPath(watch.folder));
    const Catalogue::LogWatch settings = m_catalogue->WatchedSettings();
    m_settingsWatch->watch(QtPath(settings.file), QtPath(settings.folder));
}

void MainWindow::followLog()
{
    switch (m_gate.followAsked(QApplication::activeModalWidget() != nullptr)) {
    case CommandGate::Follow::AfterCommand:
        return;
    case CommandGate::Follow::Retry:
        m_followAgain->start(kFollowRetryMs);
        return;
    case CommandGate::Follow::Now:
        break;
    }
    // No new watch here: each watcher watches anew as it settles (a log
    // replaced by a rename is a new file), before it calls this.
    // A copy merged changes the log, which the list then follows. Every read
    // of the follow runs aside, before the list is changed.
    if (!m_catalogue->LookAtLog())
        return;

    reloadKeepingView(true);
}

bool MainWindow::reloadKeepingView(bool changedOutside)
{
    QItemSelectionModel* selection = m_grid1->selectionModel();
    const bool shown = selection->hasSelection();
    int keep = m_grid1->rowAt(0);
    const int vertical = m_grid1->verticalScrollBar()->value();
    const int horizontal = m_grid1->horizontalScrollBar()->value();
    // Rows leave and come back as the list is read again; none of it is the user's.
    m_mirroring = true;
    m_model->beginBulkChange();
    const bool reloaded =
        changedOutside ? m_catalogue->FollowLog(keep) : m_catalogue->ReloadKeepingSelection(keep);
    m_model->endBulkChange();
    if (reloaded) {
        showGridSelection();
        if (!shown)
            selection->clearSelection();
        else
            selection->setCurrentIndex(m_model->index(m_grid.SelStartRow(), 0),
                                       QItemSelectionModel::NoUpdate);
        if (keep >= 0)
            m_grid1->scrollTo(m_model->index(keep, 0), QAbstractItemView::PositionAtTop);
        else
            m_grid1->verticalScrollBar()->setValue(vertical);
        m_grid1->horizontalScrollBar()->setValue(horizontal);
    }
    m_mirroring = false;
    if (reloaded && shown) {
        m_catalogue->RefreshPreview();
        watchPreviewedMemo();
    }
    return reloaded;
}

void MainWindow::showGridSelection()
{
    if (m_startingUp)
        return;
    const bool wasMirroring = m_mirroring;
    m_mirroring = true;
    QItemSelectionModel* selection = m_grid1->selectionModel();
    const int first = m_grid.SelStartRow();
    const int last = std::min(m_grid.SelEndRow(), m_grid.Rows() - 1);
    if (first < 0 || first > last) {
        selection->clearSelection();
    } else {
        const QItemSelection block(m_model->index(first, 0),
                                   m_model->index(last, m_model->columnCount() - 1));
        selection->select(block, QItemSelectionModel::ClearAndSelect);
    }
    m_mirroring = wasMirroring;
}

void MainWindow::finishStartUp()
{
    if (!m_lookPending)
        return;
    m_lookPending = false;
    m_grid1->viewport()->removeEventFilter(this);
    watchLog();
    emit startUpShown();
    // The look's box takes input; MAIN waits behind it.
    delete m_inputHold;
    m_inputHold = nullptr;
    if (m_catalogue->FinishStartUp())
        reloadKeepingView(false);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The store's operation ends first; the window closes right after.
    if (!m_gate.closeAsked()) {
        event->ignore();
        return;
    }
    // Closing MAIN ends the program, whatever else is open.
    m_dialogs.closeAll();
    event->accept();
    QCoreApplication::quit();
}

} // namespace patapata
