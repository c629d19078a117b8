#pragma once

#include <functional>
#include <string>
#include <utility>

namespace patapata {

// Starts the user's editor on a file and forgets it.
class EditorLauncher
{
public:
    // What an opener that started said when it ended without opening the file
    // (the desktop's opener, which hands the file on and ends at once).
    struct LateFailure
    {
        std::string program; // the opener's name, "xdg-open"
        std::string path;    // the file it was to open (native bytes)
        int exitCode = 0;    // its exit code; -1 when it crashed or could not run
        std::string said;    // the end of what it wrote on its standard error (UTF-8)
    };
    using LateFailureReport = std::function<void(const LateFailure&)>;

    virtual ~EditorLauncher() = default;
    // editorCommand: the "[EDITOR]" text (program and options); path: one more
    // argument, passed whole; line: the line (from 1) to open the file at, for
    // an editor whose command line takes one, or 0. False when the program
    // cannot be started.
    virtual bool LaunchEditor(const std::string& editorCommand, const std::string& path,
                              int line = 0) = 0;
    // Where a failure known only after LaunchEditor returned goes, on the
    // thread that launched; the one set at each launch is that launch's.
    void setLateFailureReport(LateFailureReport report) { m_lateFailure = std::move(report); }

protected:
    const LateFailureReport& lateFailureReport() const { return m_lateFailure; }

private:
    LateFailureReport m_lateFailure;
};

} // namespace patapata
