#pragma once

#include "catalogue/commands/CatalogueCheck.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace patapata {

// ﾒﾓ点検: a modeless window that lists what the check finds, one finding a
// row with what 直す would do, and mends the selected findings or all of them.
// The check runs on a thread of this window; its report comes back through a
// queued call. The check object belongs to the caller and outlives the window.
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

    CatalogueCheck& m_check;
    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    std::uint64_t m_run = 0;
    bool m_checking = false;
    std::vector<CheckFinding> m_findings;
    QString m_note; // what the last mend did, said with the next report

    QTreeWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_mend = nullptr;
    QPushButton* m_mendAll = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace patapata
