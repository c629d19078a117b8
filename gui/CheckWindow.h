#pragma once

#include "catalogue/commands/CatalogueCheck.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace patapata {

// ﾒﾓ点検: a modeless window that lists what the check finds, one finding a
// row with what 直す would do, and mends the selected findings or all of them.
// The check runs on a thread of this window; its report comes back through a
// queued call. A mend runs aside (by default on a thread of this window, in a
// nested event loop), its progress shown, the window painting and answering
// meanwhile. The check object belongs to the caller and outlives the window.
class CheckWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CheckWindow(CatalogueCheck& check);
    ~CheckWindow() override;

    // Shows the window, or brings it forward, and checks the catalogue again.
    void bringForward();
    // Checks the catalogue again, the findings shown so far put aside.
    void startCheck();
    // Whether a check is running.
    bool checking() const { return m_checking; }
    // Whether a mend is running.
    bool mending() const { return m_mending; }

    // Runs work, which uses the store, off this thread and returns when it is
    // done, the events of every window handled meanwhile: MAIN's runAside, which
    // holds MAIN's commands while the store is busy. The default runs it on a
    // thread of this window.
    using RunAside = std::function<void(const std::function<void()>& work)>;
    void setRunAside(RunAside runAside) { m_runAside = std::move(runAside); }

signals:
    // A mend wrote a file: the main list should be read again.
    void catalogueChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void stopCheck();
    void showReport(std::uint64_t run, const CheckReport& report);
    void mend(const std::vector<int>& rows);
    void mendSelected();
    void mendAll();
    void updateButtons();
    void runAside(const std::function<void()>& work);
    void showProgress();
    // What a mend tells in its box: the note on the log and each finding's message.
    QString toldOf(const MendReport& mended, const std::vector<std::size_t>& chosen) const;

    CatalogueCheck& m_check;
    RunAside m_runAside;
    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    std::uint64_t m_run = 0;
    bool m_checking = false;
    bool m_mending = false;
    CheckReport m_report; // the findings shown, and the log the check read
    MendProgress m_progress;
    QString m_note; // what the last mend did, said with the next report

    QTreeWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_bar = nullptr;
    QTimer* m_progressTimer = nullptr;
    QPushButton* m_mend = nullptr;
    QPushButton* m_mendAll = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace patapata
