#include "gui/Form.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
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

namespace {

// Relative luminance as WCAG 2 defines it, of an sRGB colour.
double luminance(const QColor& colour)
{
    auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableTextOn(const QColor& background)
{
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

void SetBaseColour(QWidget* control, const QColor& colour)
{
    QPalette pal = control->palette();
    pal.setColor(QPalette::Base, colour);
    pal.setColor(QPalette::Text, ReadableTextOn(colour));
    control->setPalette(pal);
}

namespace {

// Enter presses the focused button, as Space does; a held Enter presses it
// once, so a button that starts a program starts one.
class EnterPresses : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        if (key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier))
            return false;
        // Keys go to the active window, as the window's own shortcuts do.
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->isActiveWindow())
            return false;
        if (button->isEnabled() && !key->isAutoRepeat())
            button->click();
        return true;
    }
};

} // namespace

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    // On a coloured form it keeps the application's palette, not the form's.
    button->setPalette(QApplication::palette());
    button->setAutoDefault(false);
    button->setDefault(false);
    button->installEventFilter(new EnterPresses(button));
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
    // The form's colour is its own, light palette or dark: so is its text's.
    pal.setColor(QPalette::WindowText, ReadableTextOn(background));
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
