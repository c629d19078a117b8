#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <string>

class QLocalServer;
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

// The copy running on a program folder, reached through a local socket of the
// user's own: in $XDG_RUNTIME_DIR (or the temporary folder when there is none),
// named from the folder's canonical path, mode 0600. A second start on the same
// folder asks through it for the window to come forward; a copy on another
// folder has another socket and hears nothing.
class RunningCopy : public QObject
{
    Q_OBJECT
public:
    explicit RunningCopy(QObject* parent = nullptr);
    ~RunningCopy() override;

    // The socket's path for a program folder (native bytes).
    static QString SocketPath(const std::string& programFolder);

    // Serves the folder; call while holding its lock, so that a socket left at
    // the path is a dead copy's and is replaced. False when it cannot listen:
    // the program runs on, and a second start only shows its message.
    bool Serve(const std::string& programFolder);

    // Asks the copy serving the folder to bring its window forward; true once it
    // answered that it did. Gives up after timeoutMs.
    static bool AskToComeForward(const std::string& programFolder, const Activation& activation,
                                 int timeoutMs = 3000);

signals:
    // A second start on this folder asked for the window.
    void comeForward(const patapata::Activation& activation);

private:
    void serveConnection();

    QLocalServer* m_server = nullptr;
};

} // namespace patapata
