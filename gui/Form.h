#pragma once

#include <QFont>
#include <QKeySequence>
#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include <functional>
#include <initializer_list>

class QPushButton;

namespace patapata {

// Twips (1/1440 inch) to pixels at the given logical DPI: 15 twips a pixel at 96 DPI.
int TwipsToPixels(int twips, qreal dpi);

// The client size of a window whose outer size (frame and caption included) is
// outer, enlarged just enough that every control reaches no further than needed.
QSize ClientSizeFor(QSize outer, QMargins frame, QSize needed);

// "ＭＳ 明朝" at the given size. The Mincho faces fontconfig offers are registered
// as the substitutes of both its names, "ＭＳ 明朝" and "MS Mincho".
QFont MinchoFont(qreal pointSize);

// The contrast of two colours as WCAG 2 measures it, from 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);
// Black or white, whichever reads better on background.
QColor ReadableTextOn(const QColor& background);

// Gives a text box or list the background colour of its text area, and text
// that reads on it.
void SetBaseColour(QWidget* control, const QColor& colour);

// A push button named name: Enter presses it while it has the focus, once
// however long the key is held. It is never a dialog's default button.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption);

// Runs act when one of keys is pressed anywhere in window.
void OnKeys(QWidget* window, std::initializer_list<QKeySequence> keys, std::function<void()> act);

// A modal message box: the window it belongs to, one text, a title.
using MessageFn = std::function<void(QWidget* window, const QString& text, const QString& title)>;
// The real one: no icon, an OK button. Named "MessageBox".
void ShowMessageBox(QWidget* window, const QString& text, const QString& title);
// No icon, OK (the default) and Cancel (also Esc); true for OK. Named "MessageBox".
bool AskOkCancelBox(QWidget* window, const QString& text, const QString& title);

// A modeless top-level window laid out in twips as designed: its frame at pos,
// its whole size (frame and caption included) outer. It deletes itself when
// closed, and says so at once with closed(). Assistive technology sees it as a
// dialog.
class Form : public QWidget
{
    Q_OBJECT
public:
    Form(const QString& objectName, const QString& caption, QPoint posTwips, QSize outerTwips,
         QColor background);

    // Brings an open form forward, out of a minimised state.
    void bringForward();

signals:
    void closed();

protected:
    // Sets a control's geometry inside the client area, in twips.
    void place(QWidget* control, int left, int top, int width, int height);
    // Moves and sizes the form; call once every control is placed.
    void applyGeometry();

    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    int px(int twipsX) const;
    int py(int twipsY) const;
    QMargins currentFrame() const;
    void fit();

    QPoint m_posTwips;
    QSize m_outerTwips;
    QSize m_needed{0, 0};
    QMargins m_fittedFrame;
};

} // namespace patapata
