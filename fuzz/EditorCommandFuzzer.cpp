// The editor command: whole path or split words, and the memo path always last.
#include "FuzzCheck.h"
#include "gui/EditorCommand.h"

using namespace patapata;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says whether the whole command names a program.
    const bool wholeIsProgram = data[0] & 1;
    const QString command = QString::fromUtf8(reinterpret_cast<const char*>(data + 1),
                                              static_cast<qsizetype>(size - 1));
    const QString path = QStringLiteral("/data/memo work \"x\".txt");
    const EditorCommandLine line =
        EditorCommandFor(command, path, [&](const QString&) { return wholeIsProgram; });
    if (line.program.isEmpty()) {
        Check(line.arguments.isEmpty(), "no arguments without a program");
        return 0;
    }
    Check(!line.arguments.isEmpty() && line.arguments.last() == path,
          "the path is the last argument");
    if (wholeIsProgram && command.trimmed().contains(QLatin1Char('/'))) {
        Check(line.program == command.trimmed(), "the whole command is the program");
        Check(line.arguments.size() == 1, "the path is its only argument");
    }
    return 0;
}
