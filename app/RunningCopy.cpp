#include "app/RunningCopy.h"

#include "store/os/FileIo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace patapata {

namespace {

// A request is one line: "forward", TAB, the startup id, TAB, the token.
constexpr std::size_t MaxRequest = 4096;
constexpr int ServeTimeoutMs = 3000;
// The answer fits a fresh connection's buffer: it is never waited for long.
constexpr std::chrono::milliseconds AnswerWait(100);
const std::string Forward = "forward";
const std::string Done = "done\n";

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

} // namespace

RunningCopy::RunningCopy(QObject* parent, FileSystem& fs) : QObject(parent), m_fs(fs) {}

// The notifier goes before the socket it watches.
RunningCopy::~RunningCopy()
{
    delete m_notifier;
}

QString RunningCopy::SocketPath(const std::string& programFolder, FileSystem& fs)
{
    return QFile::decodeName(QByteArray::fromStdString(socketPath(programFolder, fs, false)));
}

std::string RunningCopy::socketPath(const std::string& programFolder, FileSystem& fs, bool make)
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
    return folder + "/" + name;
}

bool RunningCopy::Serve(const std::string& programFolder)
{
    const std::string path = socketPath(programFolder, m_fs, true);
    if (path.empty())
        return false;
    // The folder's lock is ours, so no live copy answers there.
    Result<LocalSocket> listening = LocalSocket::Listen(path, m_fs);
    if (!listening)
        return false;
    delete m_notifier;
    m_listener = std::move(listening).value();
    m_notifier = new QSocketNotifier(m_listener.fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &RunningCopy::serveConnections);
    return true;
}

void RunningCopy::serveConnections()
{
    for (;;) {
        auto caller = std::make_shared<LocalSocket>(m_listener.AcceptOwn());
        if (!caller->valid())
            return;
        // The caller's socket lives as long as its notifier, which goes first.
        auto* notifier = new QSocketNotifier(caller->fd(), QSocketNotifier::Read, this);
        auto request = std::make_shared<std::string>();
        connect(notifier, &QSocketNotifier::activated, notifier, [this, notifier, caller, request] {
            if (!hear(*caller, *request)) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
        });
        // A caller that never finishes its line is not waited for.
        QTimer::singleShot(ServeTimeoutMs, notifier, [notifier] {
            notifier->setEnabled(false);
            notifier->deleteLater();
        });
    }
}

bool RunningCopy::hear(LocalSocket& caller, std::string& request)
{
    if (caller.Receive(request, MaxRequest + 1 - request.size()) == LocalSocket::Received::Closed)
        return false;
    const std::size_t end = request.find('\n');
    if (end == std::string::npos)
        return request.size() <= MaxRequest;
    const QList<QByteArray> fields = QByteArray::fromStdString(request.substr(0, end)).split('\t');
    if (fields.size() != 3 || fields[0] != QByteArray::fromStdString(Forward))
        return false;
    emit comeForward(
        Activation{PrintableActivationText(fields[1]), PrintableActivationText(fields[2])});
    (void)caller.Send(Done, LocalSocket::Clock::now() + AnswerWait);
    return false;
}

bool RunningCopy::AskToComeForward(const std::string& programFolder, const Activation& activation,
                                   int timeoutMs, FileSystem& fs)
{
    const std::string path = socketPath(programFolder, fs, false);
    if (path.empty())
        return false;
    // Only a socket of the user's own is asked.
    struct stat st = {};
    if (fs.lstat(path, st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    const auto deadline = LocalSocket::Clock::now() + std::chrono::milliseconds(timeoutMs);
    Result<LocalSocket> connected = LocalSocket::Connect(path, deadline);
    if (!connected)
        return false;
    LocalSocket& socket = connected.value();
    const std::string request = Forward + '\t' +
                                PrintableActivationText(activation.startupId).toStdString() + '\t' +
                                PrintableActivationText(activation.token).toStdString() + '\n';
    if (!socket.Send(request, deadline))
        return false;
    std::string answer;
    while (answer.size() < Done.size() && answer.find('\n') == std::string::npos) {
        const LocalSocket::Received got = socket.Receive(answer, Done.size() - answer.size());
        if (got == LocalSocket::Received::Closed ||
            (got == LocalSocket::Received::Nothing && !socket.WaitToReceive(deadline)))
            break;
    }
    return answer == Done;
}

} // namespace patapata
