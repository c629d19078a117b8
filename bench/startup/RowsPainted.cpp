// Linked into the start-up benchmark's programs with memo files: reports the
// first painted frame in which a list shows rows, and ends the program at once.
// A window painted before its list holds rows does not count.
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

class RowsPaintedExit : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen && showsRows(watched)) {
            m_seen = true;
            // Let the whole paint pass and its flush to the screen finish first.
            QTimer::singleShot(0, [] {
                std::fputs("first-paint\n", stdout);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool showsRows(QObject* watched)
    {
        const auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
        return view && view->viewport() == watched && view->model() &&
               view->model()->rowCount() > 0;
    }

    bool m_seen = false;
};

void installRowsPaintedExit()
{
    QCoreApplication::instance()->installEventFilter(new RowsPaintedExit);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installRowsPaintedExit)
