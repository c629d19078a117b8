#include "app/RunningCopy.h"

#include "store/os/FileIo.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace patapata {

namespace {

// A request is one line: "forward", TAB, the startup id, TAB, the token.
constexpr qsizetype MaxRequest = 4096;
constexpr int ServeTimeoutMs = 3000;
const QByteArray Forward = QByteArrayLiteral("forward");
const QByteArray Done = QByteArrayLiteral("done\n");

// What a socket's name can hold: sun_path less its NUL.
constexpr std::size_t MaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;
// The private folders tried in each temporary folder, one after another while
// each is taken by something not the user's own.
constexpr int PrivateFolderTries = 8;

// A folder of the user's own, no link, that nobody else can enter.
bool isPrivateFolder(FileSystem& fs, const std::string& path)
{
    struct stat st = {};
    return fs.lstat(path, st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Makes path a private folder when nothing is there, or closes one of the
// user's own left open; anything else (another user's, a link) is left alone.
bool makePrivateFolder(FileSystem& fs, const std::string& path)
{
    struct stat st = {};
    const int e = fs.lstat(path, st);
    if (e == ENOENT)
        (void)fs.mkdir(path, 0700);
    else if (e == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        (void)fs.chmod(path, 0700);
    return isPrivateFolder(fs, path);
}

// The folder for a socket named name (native bytes): the user's runtime folder
// when it is one of the user's own that nobody else can enter, as the desktop
// makes it; otherwise a private folder of the user's in the temporary folder,
// the first of its candidates that is one (made when make is set). A folder
// whose path leaves no room for name in a socket's address is passed over.
// Empty when there is none.
std::string socketFolder(FileSystem& fs, const std::string& name, bool make)
{
    const auto fits = [&name](const std::string& folder) {
        return folder.size() + 1 + name.size() <= MaxSocketPath;
    };
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st = {};
    if (runtime.startsWith('/') && fits(runtime.toStdString()) &&
        fs.stat(runtime.toStdString(), st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        return runtime.toStdString();
    // The temporary folder is everyone's: anybody can take a name there first.
    const std::string own = std::string("/patapata-note-").append(std::to_string(::geteuid()));
    for (const std::string& temp :
         {QFile::encodeName(QDir::tempPath()).toStdString(), std::string("/tmp")}) {
        for (int n = 0; n < PrivateFolderTries; ++n) {
            std::string folder = temp + own;
            if (n > 0)
                folder.append("-").append(std::to_string(n));
            if (fits(folder) &&
                (isPrivateFolder(fs, folder) || (make && makePrivateFolder(fs, folder))))
                return folder;
        }
    }
    return {};
}

bool sameUser(const QLocalSocket* socket)
{
    struct ucred peer = {};
    socklen_t size = sizeof peer;
    const int fd = static_cast<int>(socket->socketDescriptor());
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

} // namespace

RunningCopy::RunningCopy(QObject* parent, FileSystem& fs) : QObject(parent), m_fs(fs) {}

RunningCopy::~RunningCopy() = default;

QString RunningCopy::SocketPath(const std::string& programFolder, FileSystem& fs)
{
    return socketPath(programFolder, fs, false);
}

QString RunningCopy::socketPath(const std::string& programFolder, FileSystem& fs, bool make)
{
    const std::string canonical = fileio::CanonicalFolder(fs, programFolder);
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(canonical), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    // The user's id too, as it always was: the name stays where a copy looks.
    const std::string name =
        "patapata-note-" + std::to_string(::geteuid()) + "-" + hash.toStdString() + ".socket";
    const std::string folder = socketFolder(fs, name, make);
    if (folder.empty())
        return {};
    return QFile::decodeName(QByteArray::fromStdString(folder + "/" + name));
}

bool RunningCopy::Serve(const std::string& programFolder)
{
    const QString path = socketPath(programFolder, m_fs, true);
    if (path.isEmpty())
        return false;
    // The folder's lock is ours, so no live copy answers there.
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return false;
    }
    (void)m_fs.chmod(QFile::encodeName(path).toStdString(), 0600);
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
            emit comeForward(
                Activation{PrintableActivationText(fields[1]), PrintableActivationText(fields[2])});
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
                                   int timeoutMs, FileSystem& fs)
{
    const QString path = SocketPath(programFolder, fs);
    if (path.isEmpty())
        return false;
    // Only a socket of the user's own is asked.
    struct stat st = {};
    if (fs.lstat(QFile::encodeName(path).toStdString(), st) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_uid != ::geteuid())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return false;
    socket.write(Forward + '\t' + PrintableActivationText(activation.startupId) + '\t' +
                 PrintableActivationText(activation.token) + '\n');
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
