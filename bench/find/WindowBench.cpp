// The find window on a full catalogue (the corpus of bench_find): a query is
// pasted into the window and timed until its results and their count are
// painted, with the memo text held, for queries of no hit up to every memo.
// Against grep -rlF and rg -l -F over a UTF-8 copy of the memos, timed in the
// same round. Also times a scroll to the middle of many results until its rows,
// lines included, are painted.
// Run: build/bench/find/bench_find_window [folder] [rounds]  (offscreen unless
// QT_QPA_PLATFORM says otherwise), or bench/find/run.sh.
#include "CorpusFolder.h"
#include "catalogue/grid/MemoGrid.h"
#include "find/MemoFinder.h"
#include "find/WorkerPool.h"
#include "gui/FindResultsModel.h"
#include "gui/FindWindow.h"
#include "gui/MemoGridModel.h"
#include "store/os/FolderEvents.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>

#include <map>

using namespace patapata;
using namespace patapata::bench;

namespace {

// Notes when the status line and the results' viewport are painted showing
// what the query found.
class PaintWatch : public QObject
{
public:
    PaintWatch(QLabel* status, QTableView* view) : m_status(status), m_view(view)
    {
        status->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    void arm(bool scroll)
    {
        m_scroll = scroll;
        m_statusPainted = m_viewPainted = false;
    }
    bool painted() const { return m_statusPainted && m_viewPainted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        const bool counted = m_status->text().endsWith(QStringLiteral(" 件"));
        if (watched == m_status && counted)
            m_statusPainted = true;
        if (watched == m_view->viewport() && counted && (!m_scroll || linesShown()))
            m_viewPainted = true;
        if (watched == m_view->viewport() && m_scroll)
            m_statusPainted = true;
        return false;
    }

private:
    // Every row on the screen has its line.
    bool linesShown() const
    {
        auto* model = static_cast<FindResultsModel*>(m_view->model());
        const int first = m_view->rowAt(0);
        const int last = m_view->rowAt(m_view->viewport()->height() - 1);
        for (int r = std::max(first, 0); r <= (last < 0 ? model->rowCount() - 1 : last); ++r)
            if (!model->lineShown(r))
                return false;
        return true;
    }

    QLabel* m_status;
    QTableView* m_view;
    bool m_scroll = false;
    bool m_statusPainted = false;
    bool m_viewPainted = false;
};

void settle(MemoFinder& finder)
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        finder.waitIdle();
    }
    QCoreApplication::processEvents();
}

void waitPainted(const PaintWatch& watch)
{
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!watch.painted() && Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

struct Query
{
    const char* text;
    std::vector<double> windowMs;
    int hits = 0;
};

void printSummary(std::vector<Query>& queries, std::map<std::string, std::vector<double>>& floors,
                  const std::vector<double>& medians, const std::vector<double>& scrolls,
                  bool haveRg)
{
    const double grep = median(floors["grep -rlF"]);
    const double rg = haveRg ? median(floors["rg -l -F"]) : 0;
    std::printf("\nfloors (median ms): grep -rlF %.1f, rg -l -F %.1f\n", grep, rg);
    std::printf("\n%-22s %7s %9s %9s %9s %8s %8s\n", "query (paste→painted)", "hits", "min ms",
                "median", "max", "/ rg", "/ grep");
    for (Query& q : queries) {
        std::vector<double> v = q.windowMs;
        std::sort(v.begin(), v.end());
        const double m = median(v);
        std::printf("%-22s %7d %9.2f %9.2f %9.2f %8.3f %8.3f\n", q.text, q.hits, v.front(), m,
                    v.back(), haveRg ? m / rg : 0.0, m / grep);
    }
    const double all = median(medians);
    std::printf("%-22s %7s %9s %9.2f %9s %8.3f %8.3f\n", "median of the queries", "", "", all, "",
                haveRg ? all / rg : 0.0, all / grep);
    std::printf("%-22s %7s %9s %9.2f\n", "scroll to the middle", "", "", median(scrolls));
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path root =
        argc > 1 ? fs::path(argv[1]) : fs::path(PATAPATA_BENCH_DEFAULT_DIR) / "find-corpus";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::size_t totalBytes = 0;
    makeCorpus(root, totalBytes);
    const fs::path copy = root / "utf8";
    const bool haveRg = std::system("rg --version > /dev/null 2>&1") == 0;

    MemoStore store((root / "program").string());
    MemoGrid grid;
    if (!loadCorpusGrid(store, grid))
        return 1;
    MemoGridModel list(grid);
    std::printf("memos %d, memo bytes %.1f MB, %d cores to run on\n", kMemos, totalBytes / 1e6,
                WorkerPool::Cores());

    std::vector<Query> queries = {
        {"存在しない語", {}}, {"猫 花火", {}},  {"議事録", {}}, {"りょうしゅうしょ", {}},
        {"SERVER ｻｰﾊﾞｰ", {}}, {"締め切り", {}}, {"ｱﾝｹｰﾄ", {}},  {"会議", {}}};
    std::map<std::string, std::vector<double>> floors;
    std::vector<double> scrolls;
    std::vector<double> medians;
    for (int round = 0; round < rounds; ++round) {
        commandMs(grepCommand(copy, "x"), 1);
        floors["grep -rlF"].push_back(commandMs(grepCommand(copy, "議事録")));
        if (haveRg)
            floors["rg -l -F"].push_back(commandMs(rgCommand(copy, "議事録")));
        // A window as a run makes it, its texts read once by a query that finds
        // nothing: every query after is its first, over the texts held.
        MemoFinder::Options options;
        options.makeWatch = [] { return FolderEvents::MakeReal(); };
        MemoFinder finder(store, options);
        FindWindow window(finder, list);
        window.show();
        auto* query = window.findChild<QLineEdit*>(QStringLiteral("FindText"));
        auto* status = window.findChild<QLabel*>(QStringLiteral("FindStatus"));
        auto* view = window.findChild<QTableView*>(QStringLiteral("FindResults"));
        PaintWatch watch(status, view);
        query->setText(QStringLiteral("読まれた語のない問い"));
        settle(finder);
        std::vector<double> thisRound;
        for (Query& q : queries) {
            query->clear();
            settle(finder);
            watch.arm(false);
            const auto start = Clock::now();
            query->setText(QString::fromUtf8(q.text)); // as a paste
            waitPainted(watch);
            q.windowMs.push_back(ms(Clock::now() - start));
            settle(finder);
            q.hits = view->model()->rowCount();
            thisRound.push_back(q.windowMs.back());
        }
        medians.push_back(median(thisRound));
        // The last query has the most results: to their middle, lines painted.
        watch.arm(true);
        const auto start = Clock::now();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        waitPainted(watch);
        scrolls.push_back(ms(Clock::now() - start));
        std::printf("round %d: grep %.1f ms, rg %.1f ms, median query %.2f ms, scroll %.2f ms\n",
                    round + 1, floors["grep -rlF"].back(), haveRg ? floors["rg -l -F"].back() : 0.0,
                    medians.back(), scrolls.back());
    }

    printSummary(queries, floors, medians, scrolls, haveRg);
    return 0;
}
