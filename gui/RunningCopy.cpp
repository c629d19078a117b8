#include "gui/RunningCopy.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace patapata {

namespace {

// A request is one line: "forward", TAB, the startup id, TAB, the token.
constexpr qsizetype MaxRequest = 4096;
constexpr int ServeTimeoutMs = 3000;
const QByteArray Forward = QByteArrayLiteral("forward");
const QByteArray Done = QByteArrayLiteral("done\n");

// The user's runtime folder when it is one of the user's own that nobody else
// can enter, as the desktop makes it; otherwise the temporary folder.
QString socketFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st = {};
    if (runtime.startsWith('/') && ::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        return QFile::decodeName(runtime);
    return QDir::tempPath();
}

std::string canonicalPath(const std::string& folder)
{
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved)
        return folder;
    std::string path(resolved);
    std::free(resolved);
    return path;
}

// Ids and tokens are printable ASCII; anything else is dropped, so no byte of
// them can end the request early or reach the window system as a control byte.
QByteArray printable(const QByteArray& text)
{
    QByteArray kept;
    for (const char c : text) {
        if (c > 0x20 && c < 0x7f)
            kept += c;
    }
    return kept.left(1024);
}

bool sameUser(const QLocalSocket* socket)
{
    struct ucred peer = {};
    socklen_t size = sizeof peer;
    const int fd = static_cast<int>(socket->socketDescriptor());
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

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

Activation TakeActivation()
{
    Activation activation{printable(qgetenv("DESKTOP_STARTUP_ID")),
                          printable(qgetenv("XDG_ACTIVATION_TOKEN"))};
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

RunningCopy::RunningCopy(QObject* parent) : QObject(parent) {}

RunningCopy::~RunningCopy() = default;

QString RunningCopy::SocketPath(const std::string& programFolder)
{
    const std::string canonical = canonicalPath(programFolder);
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(canonical), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    // The user's id too: the temporary folder is everyone's.
    return socketFolder() +
           QStringLiteral("/patapata-note-%1-%2.socket").arg(::geteuid()).arg(QLatin1String(hash));
}

bool RunningCopy::Serve(const std::string& programFolder)
{
    const QString path = SocketPath(programFolder);
    // The folder's lock is ours, so no live copy answers there.
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &RunningCopy::serveConnection);
    return true;
}

void RunningCopy::serveConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!sameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A client that never finishes its line is not waited for.
        QTimer::singleShot(ServeTimeoutMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        auto request = std::make_shared<QByteArray>();
        auto serve = [this, socket, request] {
            *request += socket->read(MaxRequest + 1 - request->size());
            const qsizetype end = request->indexOf('\n');
            if (end < 0) {
                if (request->size() > MaxRequest)
                    socket->abort();
                return;
            }
            const QList<QByteArray> fields = request->left(end).split('\t');
            if (fields.size() != 3 || fields[0] != Forward) {
                socket->abort();
                return;
            }
            emit comeForward(Activation{printable(fields[1]), printable(fields[2])});
            socket->write(Done);
            socket->flush();
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, socket, serve);
        // Bytes may have come with the connection itself.
        if (socket->bytesAvailable() > 0)
            serve();
    }
}

bool RunningCopy::AskToComeForward(const std::string& programFolder, const Activation& activation,
                                   int timeoutMs)
{
    const QString path = SocketPath(programFolder);
    // Only a socket of the user's own is asked.
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_uid != ::geteuid())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return false;
    socket.write(Forward + '\t' + printable(activation.startupId) + '\t' +
                 printable(activation.token) + '\n');
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < Done.size()) {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        answer += socket.read(Done.size() - answer.size());
    }
    return answer == Done;
}

} // namespace patapata
