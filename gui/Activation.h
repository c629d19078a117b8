#pragma once

#include <QByteArray>

class QWidget;

namespace patapata {

// What the desktop handed a start so that its window may take the focus: the
// X11 startup-notification id and the Wayland activation token.
struct Activation
{
    QByteArray startupId;
    QByteArray token;
};

// Reads both from the environment; call before the QApplication is made, which
// takes DESKTOP_STARTUP_ID away. The Wayland token is used once, so it is taken
// out of the environment: the running copy that is asked to come forward uses it.
Activation TakeActivation();

// Brings a window forward for a start the desktop launched, with that start's
// activation, so that focus-stealing prevention lets it take the focus.
void BringForward(QWidget* window, const Activation& activation);

// An id or token as it may travel: printable ASCII only, at most 1,024 bytes, so
// no byte of it can end a request early or reach the window system as a control byte.
QByteArray PrintableActivationText(const QByteArray& text);

} // namespace patapata
