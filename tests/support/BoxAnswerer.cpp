#include "support/BoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace patapata::test {

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton answer) : m_answer(answer)
{
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
}

void BoxAnswerer::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    m_seen.push_back({box->text(), box->windowTitle(), box->objectName(),
                      box->icon() == QMessageBox::NoIcon,
                      box->defaultButton() == box->button(QMessageBox::Ok),
                      box->button(QMessageBox::Cancel) != nullptr});
    if (QAbstractButton* button = box->button(m_answer))
        QTest::mouseClick(button, Qt::LeftButton);
    else
        box->reject();
}

} // namespace patapata::test
