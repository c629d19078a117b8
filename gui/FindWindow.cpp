#include "gui/FindWindow.h"

#include "find/TextFold.h"
#include "gui/FindResultsModel.h"
#include "gui/Form.h"
#include "gui/FoundMarks.h"
#include "gui/MemoGridModel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

namespace patapata {

namespace {

// A quick search shows no progress; a longer one says how far it has read.
constexpr qint64 kShowProgressAfterMs = 150;

QString cutNote()
{
    return QStringLiteral("（検索する文字が長すぎるため、初めの%1語・%2文字までで探しました）")
        .arg(kFindQueryWords)
        .arg(kFindQueryChars);
}

} // namespace

FindWindow::FindWindow(MemoFinder& finder, MemoGridModel& list)
    : QWidget(nullptr, Qt::Window), m_finder(finder), m_list(list)
{
    setObjectName(QStringLiteral("FindWindow"));
    setWindowTitle(QStringLiteral("ﾒﾓ検索"));
    setAccessibleName(QStringLiteral("ﾒﾓ検索"));
    const QFont mincho = MinchoFont(9);
    buildQuery(mincho);
    buildResults(mincho);
    buildStatus();
    layOutControls();
    listenToFinder();
    connectControls();
    followList();
}

void FindWindow::buildQuery(const QFont& mincho)
{
    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("FindText"));
    m_query->setAccessibleName(QStringLiteral("検索する文字"));
    m_query->setFont(mincho);
    m_query->setClearButtonEnabled(true);

    m_inText = new QCheckBox(QStringLiteral("本文も探す"), this);
    m_inText->setObjectName(QStringLiteral("FindInText"));
    m_inText->setAccessibleName(QStringLiteral("本文も探す"));
    m_inText->setChecked(true);
}

void FindWindow::buildResults(const QFont& mincho)
{
    m_model = new FindResultsModel(this);
    // The finder outlives the window, and so its model.
    m_model->setLineReader([&finder = m_finder](const std::string& fileName, int line) {
        return finder.hitLine(fileName, line);
    });
    m_results = new QTableView(this);
    m_results->setObjectName(QStringLiteral("FindResults"));
    m_results->setAccessibleName(QStringLiteral("見つかったﾒﾓ"));
    m_results->setFont(mincho);
    m_results->setModel(m_model);
    m_results->setItemDelegateForColumn(3, new FoundMarksDelegate(m_results));
    m_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->setTabKeyNavigation(false);
    m_results->setWordWrap(false);
    m_results->verticalHeader()->hide();
    m_results->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_results->verticalHeader()->setDefaultSectionSize(QFontMetrics(mincho).height() + 4);
    m_results->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_results->horizontalHeader()->setStretchLastSection(true);
    m_results->setColumnWidth(
        0, QFontMetrics(mincho).horizontalAdvance(QStringLiteral("00/00/00")) + 16);
    m_results->setColumnWidth(1, 200);
    m_results->setColumnWidth(2, 80);
}

void FindWindow::buildStatus()
{
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("FindStatus"));
    m_status->setAccessibleName(QStringLiteral("検索の状態"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("FindProgress"));
    m_progress->setAccessibleName(QStringLiteral("読んだﾒﾓ"));
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(QFontMetrics(font()).height());
    m_progress->hide();
}

void FindWindow::layOutControls()
{
    auto* top = new QHBoxLayout;
    top->addWidget(m_query, 1);
    top->addWidget(m_inText);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_progress, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_results, 1);
    layout->addLayout(bottom);
    resize(640, 360);

    setTabOrder(m_query, m_inText);
    setTabOrder(m_inText, m_results);
}

void FindWindow::listenToFinder()
{
    // Updates come on the finder's threads; each is applied here, in order.
    m_finder.setListener([this](FindUpdate&& update) {
        auto shared = std::make_shared<FindUpdate>(std::move(update));
        QMetaObject::invokeMethod(
            this, [this, shared] { apply(*shared); }, Qt::QueuedConnection);
    });
    m_release = new QTimer(this);
    m_release->setObjectName(QStringLiteral("FindRelease"));
    m_release->setSingleShot(true);
    m_release->setInterval(kReleaseAfterMs);
    connect(m_release, &QTimer::timeout, this, [this] { m_finder.releaseHeld(); });
}

void FindWindow::connectControls()
{
    connect(m_query, &QLineEdit::textChanged, this, &FindWindow::startSearch);
    connect(m_inText, &QCheckBox::toggled, this, &FindWindow::startSearch);
    connect(m_query, &QLineEdit::returnPressed, this, &FindWindow::focusResults);
    auto* down = new QShortcut(QKeySequence(Qt::Key_Down), m_query);
    down->setContext(Qt::WidgetShortcut);
    connect(down, &QShortcut::activated, this, &FindWindow::focusResults);

    connect(m_results->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &FindWindow::resultSelected);
    connect(m_results, &QTableView::doubleClicked, this, &FindWindow::openResult);
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* open = new QShortcut(keys, m_results);
        open->setContext(Qt::WidgetShortcut);
        connect(open, &QShortcut::activated, this, &FindWindow::openResult);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    // Ctrl+F here too goes back to the query, as it does from MAIN.
    auto* again = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(again, &QShortcut::activated, this, &FindWindow::bringForward);
    // Ctrl+Q ends the program from here too, as 終了 does.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &FindWindow::quitAsked);
}

void FindWindow::followList()
{
    // Rows move after a store or a delete: the results would name wrong rows.
    m_again.setSingleShot(true);
    m_again.setInterval(0);
    connect(&m_again, &QTimer::timeout, this, &FindWindow::startSearch);
    connect(&m_list, &QAbstractItemModel::rowsInserted, this, &FindWindow::listChanged);
    connect(&m_list, &QAbstractItemModel::rowsRemoved, this, &FindWindow::listChanged);
    connect(&m_list, &QAbstractItemModel::modelReset, this, &FindWindow::listChanged);
}

FindWindow::~FindWindow()
{
    // Once these return, no update is posted for this object.
    m_finder.cancel();
    m_finder.setListener({});
}

void FindWindow::bringForward()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    m_query->setFocus();
    m_query->selectAll();
}

void FindWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_release->stop();
    // Memos may have changed while it was closed.
    if (!m_query->text().isEmpty())
        startSearch();
}

void FindWindow::closeEvent(QCloseEvent* event)
{
    // Never waits for the search: it stops, and nothing more of it arrives.
    m_finder.cancel();
    m_search = 0;
    m_progress->hide();
    m_release->start();
    QWidget::closeEvent(event);
}

void FindWindow::listChanged()
{
    m_rows.reset();
    if (isVisible() && !m_query->text().isEmpty())
        m_again.start();
}

void FindWindow::startSearch()
{
    const QString query = m_query->text();
    if (query.trimmed().isEmpty()) {
        m_finder.cancel();
        m_search = 0;
        m_model->reset(nullptr, {});
        m_shownWords.clear();
        m_status->clear();
        m_progress->hide();
        return;
    }
    // The list as it is now: the rows a search reads must not change under it.
    if (!m_rows)
        m_rows = FindRowsOf(m_list.grid());
    m_searchRows = m_rows;
    std::string text = query.toStdString();
    std::string taken = text;
    CutFindQuery(taken); // the words the search takes, no more, are marked
    m_searchWords = FoldedQueryWords(taken);
    m_search = m_finder.search(m_rows, std::move(text), m_inText->isChecked());
    m_firstUpdate = true;
    m_searchClock.start();
}

void FindWindow::apply(FindUpdate& update)
{
    if (update.search != m_search)
        return; // a search since replaced
    // The old results stay until the new search has something to say.
    if (m_firstUpdate) {
        m_firstUpdate = false;
        m_shownWords = m_searchWords;
        m_model->reset(m_searchRows, std::move(update.hits), m_shownWords);
    } else {
        m_model->append(std::move(update.hits));
    }
    const QString note = update.queryCut ? cutNote() : QString();
    if (update.finished) {
        m_status->setText(QStringLiteral("%1 件").arg(m_model->rowCount()) + note);
        m_progress->hide();
        return;
    }
    if (m_searchClock.elapsed() < kShowProgressAfterMs)
        return;
    m_status->setText(QStringLiteral("探しています %1/%2").arg(update.checked).arg(update.total) +
                      note);
    m_progress->setRange(0, update.total);
    m_progress->setValue(update.checked);
    m_progress->show();
}

void FindWindow::resultSelected()
{
    const int result = m_results->currentIndex().row();
    if (result < 0)
        return;
    emit rowChosen(m_model->listRow(result), QByteArray::fromStdString(m_model->fileName(result)),
                   m_shownWords);
}

void FindWindow::openResult()
{
    const int result = m_results->currentIndex().row();
    if (result < 0)
        return;
    emit rowOpened(m_model->listRow(result), QByteArray::fromStdString(m_model->fileName(result)),
                   m_model->foundLine(result) + 1);
}

void FindWindow::focusResults()
{
    if (m_model->rowCount() == 0)
        return;
    // Taking the focus makes the first result current (and chosen) unless one is.
    m_results->setFocus();
    QModelIndex current = m_results->currentIndex();
    if (!current.isValid()) {
        current = m_model->index(0, 0);
        m_results->setCurrentIndex(current);
    }
    m_results->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
}

} // namespace patapata
