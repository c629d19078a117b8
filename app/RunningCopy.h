#pragma once

#include "gui/Activation.h"
#include "store/os/FileSystem.h"
#include "store/os/LocalSocket.h"

#include <QObject>
#include <QString>

#include <string>

class QSocketNotifier;

namespace patapata {

// The copy running on a program folder, reached through a Unix-domain socket of the
// user's own: in $XDG_RUNTIME_DIR, or, when there is none or its path leaves
// no room for the socket's name, in a private folder of the user's (0700)
// under the temporary folder; named from the folder's canonical path, mode 0600. A second start on
// the same folder asks through it for the window to come forward; a copy on another folder has
// another socket and hears nothing.
class RunningCopy : public QObject
{
    Q_OBJECT
public:
    explicit RunningCopy(QObject* parent = nullptr, FileSystem& fs = FileSystem::Real());
    ~RunningCopy() override;

    // The socket's path for a program folder (native bytes); empty when there
    // is no folder of the user's own for it.
    static QString SocketPath(const std::string& programFolder,
                              FileSystem& fs = FileSystem::Real());

    // Serves the folder; call while holding its lock, so that a socket left at
    // the path is a dead copy's and is replaced. False when it cannot listen:
    // the program runs on, and a second start only shows its message.
    bool Serve(const std::string& programFolder);

    // Asks the copy serving the folder to bring its window forward; true once it
    // answered that it did. Gives up after timeoutMs.
    static bool AskToComeForward(const std::string& programFolder, const Activation& activation,
                                 int timeoutMs = 3000, FileSystem& fs = FileSystem::Real());

signals:
    // A second start on this folder asked for the window.
    void comeForward(const patapata::Activation& activation);

private:
    // SocketPath (native bytes); make: the private folder is made (or closed)
    // when it is not there.
    static std::string socketPath(const std::string& programFolder, FileSystem& fs, bool make);
    void serveConnections();
    // Reads what a caller has sent so far and answers a whole request; false
    // once the caller is done with, answered or refused.
    bool hear(LocalSocket& caller, std::string& request);

    FileSystem& m_fs;
    LocalSocket m_listener;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace patapata
