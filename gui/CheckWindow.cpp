#include "gui/CheckWindow.h"

#include "gui/Form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace patapata {

namespace {

const QString kTitle = QStringLiteral("ﾒﾓ点検");
// How often the progress of a mend is shown.
constexpr int kProgressMs = 100;
// The findings whose messages a box lists; the rest are counted.
constexpr int kToldFindings = 10;

} // namespace

CheckWindow::CheckWindow(CatalogueCheck& check) : QWidget(nullptr, Qt::Window), m_check(check)
{
    setObjectName(QStringLiteral("CheckWindow"));
    setWindowTitle(kTitle);
    setAccessibleName(kTitle);
    const QFont mincho = MinchoFont(9);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("CheckFindings"));
    m_list->setAccessibleName(QStringLiteral("見つかったこと"));
    m_list->setAccessibleDescription(
        QStringLiteral("点検で見つかったことと、直すとどうなるか。選んで直すを押します"));
    m_list->setFont(mincho);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("見つかったこと"), QStringLiteral("直すと")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(false);
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(0, 360);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("CheckStatus"));
    m_status->setAccessibleName(QStringLiteral("点検の状態"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("CheckProgress"));
    m_bar->setAccessibleName(QStringLiteral("直している件数"));
    m_bar->hide();
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressMs);
    connect(m_progressTimer, &QTimer::timeout, this, &CheckWindow::showProgress);

    m_mend = MakeButton(this, "CheckMend", QStringLiteral("直す"));
    m_mend->setAccessibleName(QStringLiteral("直す"));
    m_mend->setToolTip(QStringLiteral("選んだものを直します"));
    m_mendAll = MakeButton(this, "CheckMendAll", QStringLiteral("すべて直す"));
    m_mendAll->setAccessibleName(QStringLiteral("すべて直す"));
    m_close = MakeButton(this, "CheckClose", QStringLiteral("閉じる"));
    m_close->setAccessibleName(QStringLiteral("閉じる"));
    m_close->setToolTip(QStringLiteral("Esc"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_mend);
    buttons->addWidget(m_mendAll);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_status);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
    resize(720, 360);

    setTabOrder(m_list, m_mend);
    setTabOrder(m_mend, m_mendAll);
    setTabOrder(m_mendAll, m_close);

    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CheckWindow::updateButtons);
    connect(m_mend, &QPushButton::clicked, this, &CheckWindow::mendSelected);
    connect(m_mendAll, &QPushButton::clicked, this, &CheckWindow::mendAll);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    updateButtons();
}

CheckWindow::~CheckWindow()
{
    // The thread ends before this object does, so no report arrives for it.
    stopCheck();
}

void CheckWindow::bringForward()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    m_list->setFocus();
    m_note.clear();
    startCheck();
}

void CheckWindow::closeEvent(QCloseEvent* event)
{
    stopCheck();
    updateButtons();
    QWidget::closeEvent(event);
}

void CheckWindow::stopCheck()
{
    m_cancel.store(true);
    if (m_worker.joinable())
        m_worker.join();
    m_checking = false;
}

void CheckWindow::startCheck()
{
    // The mend reads the report it was given: the check after it starts at its end.
    if (m_mending)
        return;
    stopCheck();
    m_cancel.store(false);
    const std::uint64_t run = ++m_run;
    m_checking = true;
    m_report = CheckReport();
    m_list->clear();
    m_status->setText(QStringLiteral("点検しています…"));
    updateButtons();
    m_worker = std::thread([this, run] {
        auto report = std::make_shared<CheckReport>(m_check.Run(&m_cancel));
        QMetaObject::invokeMethod(
            this, [this, run, report] { showReport(run, *report); }, Qt::QueuedConnection);
    });
}

void CheckWindow::showReport(std::uint64_t run, const CheckReport& report)
{
    // A check since replaced, or stopped when the window closed.
    if (run != m_run || report.cancelled)
        return;
    if (m_worker.joinable())
        m_worker.join();
    m_checking = false;
    m_report = report;
    QList<QTreeWidgetItem*> items;
    for (const CheckFinding& f : m_report.findings) {
        const QString what = QString::fromStdString(f.what);
        const QString mend = QString::fromStdString(f.mend);
        auto* item = new QTreeWidgetItem({what, mend});
        item->setToolTip(0, what);
        item->setToolTip(1, mend);
        if (!f.canMend)
            item->setForeground(1, palette().brush(QPalette::Disabled, QPalette::Text));
        items.append(item);
    }
    m_list->addTopLevelItems(items);
    // Sentences one after the other, as the program's messages run.
    QString status = m_note + QString::fromStdString(report.problem);
    m_note.clear();
    status += m_report.findings.empty()
                  ? QStringLiteral("見つかったことはありません。")
                  : QStringLiteral("%1 件見つかりました。").arg(m_report.findings.size());
    m_status->setText(status);
    updateButtons();
}

void CheckWindow::updateButtons()
{
    bool any = false;
    bool selected = false;
    if (!m_checking && !m_mending) {
        for (int row = 0; row < static_cast<int>(m_report.findings.size()); ++row) {
            if (!m_report.findings[row].canMend)
                continue;
            any = true;
            if (m_list->topLevelItem(row)->isSelected())
                selected = true;
        }
    }
    m_mend->setEnabled(selected);
    m_mendAll->setEnabled(any);
}

void CheckWindow::mendSelected()
{
    std::vector<int> rows;
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        if (m_list->topLevelItem(row)->isSelected())
            rows.push_back(row);
    mend(rows);
}

void CheckWindow::mendAll()
{
    std::vector<int> rows;
    for (int row = 0; row < static_cast<int>(m_report.findings.size()); ++row)
        rows.push_back(row);
    mend(rows);
}

void CheckWindow::runAside(const std::function<void()>& work)
{
    if (m_runAside) {
        m_runAside(work);
        return;
    }
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

void CheckWindow::showProgress()
{
    const std::size_t done = m_progress.done.load();
    const std::size_t total = m_progress.total.load();
    m_bar->setRange(0, static_cast<int>(total));
    m_bar->setValue(static_cast<int>(std::min(done, total)));
    m_status->setText(QStringLiteral("直しています… %1 / %2 件").arg(done).arg(total));
}

QString CheckWindow::toldOf(const MendReport& mended, const std::vector<std::size_t>& chosen) const
{
    QStringList told;
    if (mended.log == MendReport::Log::LeftAlone)
        told << QString::fromStdString(mended.note);
    int more = 0;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const MendResult& result = mended.results[k];
        if (result.message.empty())
            continue;
        if (told.size() > kToldFindings) {
            ++more;
            continue;
        }
        told << QString::fromStdString(m_report.findings[chosen[k]].what) + QLatin1Char('\n') +
                    QString::fromStdString(result.message);
    }
    if (more > 0)
        told << QStringLiteral("ほかに %1 件、同じように直せなかったものがあります。").arg(more);
    return told.join(QStringLiteral("\n\n"));
}

void CheckWindow::mend(const std::vector<int>& rows)
{
    if (m_checking || m_mending)
        return;
    // In the order found: the log's line ends come first, the lines after them.
    std::vector<std::size_t> chosen;
    for (const int row : rows)
        if (row >= 0 && row < static_cast<int>(m_report.findings.size()) &&
            m_report.findings[row].canMend)
            chosen.push_back(static_cast<std::size_t>(row));
    if (chosen.empty())
        return;
    m_mending = true;
    updateButtons();
    m_progress.done = 0;
    m_progress.total = chosen.size();
    showProgress();
    m_bar->show();
    m_progressTimer->start();
    MendReport mended;
    runAside([&] { mended = m_check.Mend(m_report, chosen, &m_progress); });
    m_progressTimer->stop();
    m_bar->hide();
    m_mending = false;
    const int changed = mended.changed();
    const QString told = toldOf(mended, chosen);
    if (changed > 0)
        emit catalogueChanged();
    // What is on disk now, found afresh.
    startCheck();
    m_note = QString::fromStdString(mended.note);
    if (changed > 0)
        m_note += QStringLiteral("%1 件直しました。").arg(changed);
    if (!told.isEmpty())
        ShowMessageBox(this, told, kTitle);
}

} // namespace patapata
