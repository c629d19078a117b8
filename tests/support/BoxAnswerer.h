#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <vector>

namespace patapata::test {

// What one message box showed.
struct SeenBox
{
    QString text;
    QString title;
    QString objectName; // the program's own boxes are "MessageBox"
    bool noIcon = false;
    bool okIsDefault = false;
    bool hasCancel = false;
};

// Answers every modal message box shown while it lives, from a timer, by
// clicking the given button (closing the box when it has none), and keeps what
// each showed, so an unexpected box cannot hang the test.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer);
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    const std::vector<SeenBox>& seen() const { return m_seen; }
    // The last box seen; an empty one when none was.
    SeenBox last() const { return m_seen.empty() ? SeenBox{} : m_seen.back(); }

private:
    void poll();

    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
    std::vector<SeenBox> m_seen;
};

} // namespace patapata::test
