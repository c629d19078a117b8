#pragma once

#include "find/MemoFinder.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTableView;

namespace patapata {

class FindResultsModel;
class MemoGridModel;

// ﾒﾓ検索: a modeless window that finds memos as the user types. The search
// runs on the finder's threads; results come back here through queued calls.
// Made when first opened, and kept (hidden when closed); the memo text the
// finder has read stays held for the next search until the window has been
// closed for a while.
class FindWindow : public QWidget
{
    Q_OBJECT
public:
    // The list is read through its model, whose changes start a new search.
    // The finder outlives the window.
    FindWindow(MemoFinder& finder, MemoGridModel& list);
    ~FindWindow() override;

    // Shows the window, or brings it forward, with its query selected.
    void bringForward();

    MemoFinder& finder() { return m_finder; }

    // How long the window stays closed before the finder gives back its texts.
    static constexpr int kReleaseAfterMs = 2 * 60 * 1000;

signals:
    // The user selected a result: the list row, its file name (bytes), and the
    // words found (folded, see FoldedQueryWords), which the preview marks.
    void rowChosen(int row, const QByteArray& fileName, const std::vector<std::string>& words);
    // The user asked to open a result (Enter or a double-click): at line (from
    // 1) of its memo where found, 0 when its title and file name hold every word.
    void rowOpened(int row, const QByteArray& fileName, int line);
    // Ctrl+Q: the user asked to end the program.
    void quitAsked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The constructor's parts, in its order: the controls, their layout, the
    // finder's updates, the controls' signals and keys, the list's changes.
    void buildQuery(const QFont& mincho);
    void buildResults(const QFont& mincho);
    void buildStatus();
    void layOutControls();
    void listenToFinder();
    void connectControls();
    void followList();
    void startSearch();
    void listChanged();
    void apply(FindUpdate& update);
    void resultSelected();
    void openResult();
    void focusResults();

    MemoFinder& m_finder;
    MemoGridModel& m_list;
    std::shared_ptr<const FindRows> m_rows;       // null when the list changed since
    std::shared_ptr<const FindRows> m_searchRows; // the rows the running search reads
    std::uint64_t m_search = 0;
    std::vector<std::string> m_searchWords; // the running search's, folded
    std::vector<std::string> m_shownWords;  // those of the results shown
    bool m_firstUpdate = false;
    QElapsedTimer m_searchClock;
    QTimer m_again; // a changed list is searched again once its changes are done

    QLineEdit* m_query = nullptr;
    QCheckBox* m_inText = nullptr;
    QTableView* m_results = nullptr;
    FindResultsModel* m_model = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_release = nullptr; // the window closed a while: the held texts are given back
};

} // namespace patapata
