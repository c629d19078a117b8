#include "gui/Form.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace patapata {

int TwipsToPixels(int twips, qreal dpi)
{
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

QSize ClientSizeFor(QSize outer, QMargins frame, QSize needed)
{
    const int width = outer.width() - frame.left() - frame.right();
    const int height = outer.height() - frame.top() - frame.bottom();
    return {std::max(width, needed.width()), std::max(height, needed.height())};
}

QFont MinchoFont(qreal pointSize)
{
    // Under fontconfig neither name finds a Mincho face of its own; alone they
    // fall to a Gothic face.
    static const bool registered = [] {
        const QStringList substitutes{QStringLiteral("IPAMincho"), QStringLiteral("IPA明朝"),
                                      QStringLiteral("Noto Serif CJK JP")};
        QFont::insertSubstitutions(QStringLiteral("ＭＳ 明朝"), substitutes);
        QFont::insertSubstitutions(QStringLiteral("MS Mincho"), substitutes);
        return true;
    }();
    (void)registered;
    QFont font(QStringLiteral("ＭＳ 明朝"));
    font.setPointSizeF(pointSize);
    return font;
}

void SetBaseColour(QWidget* control, const QColor& colour)
{
    QPalette pal = control->palette();
    pal.setColor(QPalette::Base, colour);
    control->setPalette(pal);
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setPalette(QApplication::palette());
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

void OnKeys(QWidget* window, std::initializer_list<QKeySequence> keys, std::function<void()> act)
{
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, act);
    }
}

namespace {

// Qt shows a plain widget window as a "filler" (a client area); the forms are
// dialogs, named by their captions.
QAccessibleInterface* formAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("patapata::Form") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
    return nullptr;
}

} // namespace

void ShowMessageBox(QWidget* window, const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, window);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.exec();
}

bool AskOkCancelBox(QWidget* window, const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                    window);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

Form::Form(const QString& objectName, const QString& caption, QPoint posTwips, QSize outerTwips,
           QColor background)
    : QWidget(nullptr, Qt::Window), m_posTwips(posTwips), m_outerTwips(outerTwips)
{
    static const bool accessible = [] {
        QAccessible::installFactory(formAccessible);
        return true;
    }();
    (void)accessible;
    setObjectName(objectName);
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    setPalette(pal);
    setAutoFillBackground(true);
}

void Form::bringForward()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

int Form::px(int twipsX) const
{
    return TwipsToPixels(twipsX, logicalDpiX());
}
int Form::py(int twipsY) const
{
    return TwipsToPixels(twipsY, logicalDpiY());
}

void Form::place(QWidget* control, int left, int top, int width, int height)
{
    control->setGeometry(px(left), py(top), px(width), py(height));
    const QRect r = control->geometry();
    m_needed = m_needed.expandedTo(QSize(r.x() + r.width(), r.y() + r.height()));
}

void Form::applyGeometry()
{
    move(px(m_posTwips.x()), py(m_posTwips.y()));
    fit();
}

QMargins Form::currentFrame() const
{
    const QWindow* window = windowHandle();
    return window ? window->frameMargins() : QMargins();
}

void Form::fit()
{
    m_fittedFrame = currentFrame();
    const QSize outer(px(m_outerTwips.width()), py(m_outerTwips.height()));
    resize(ClientSizeFor(outer, m_fittedFrame, m_needed));
}

bool Form::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The frame is known only once the window system has framed the window.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Move) &&
        currentFrame() != m_fittedFrame)
        fit();
    return handled;
}

void Form::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

} // namespace patapata
