#include "gui/Activation.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <cstring>

namespace patapata {

namespace {

#if QT_CONFIG(xcb)
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Asks the window manager for the focus with the time of the launch the startup
// id carries ("..._TIME<n>"): Qt would ask with the time of the last event this
// copy saw, which focus-stealing prevention takes for an old request.
void activateOnX11(QWidget* window, const QByteArray& startupId)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || startupId.isEmpty())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    uint32_t time = XCB_CURRENT_TIME;
    const qsizetype at = startupId.lastIndexOf("_TIME");
    if (at >= 0) {
        bool ok = false;
        const uint launched = startupId.mid(at + 5).toUInt(&ok);
        if (ok)
            time = launched;
    }
    // The window manager ties the window to the launch by the id.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id,
                        internAtom(connection, "_NET_STARTUP_ID"),
                        internAtom(connection, "UTF8_STRING"), 8,
                        static_cast<uint32_t>(startupId.size()), startupId.constData());
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = internAtom(connection, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1; // a request from an application
    event.data.data32[1] = time;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}
#endif

} // namespace

QByteArray PrintableActivationText(const QByteArray& text)
{
    QByteArray kept;
    for (const char c : text) {
        if (c > 0x20 && c < 0x7f)
            kept += c;
    }
    return kept.left(1024);
}

Activation TakeActivation()
{
    Activation activation{PrintableActivationText(qgetenv("DESKTOP_STARTUP_ID")),
                          PrintableActivationText(qgetenv("XDG_ACTIVATION_TOKEN"))};
    // The startup id stays: this copy's own message box ends the launch's
    // feedback with it.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    return activation;
}

void BringForward(QWidget* window, const Activation& activation)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    // Qt's Wayland client activates with the token it finds here, once.
    if (!activation.token.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", activation.token);
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        activateOnX11(window, activation.startupId);
#endif
    window->activateWindow();
}

} // namespace patapata
