// The editor picker's path rule: one separator between folder and file name.
#include "FuzzCheck.h"
#include "gui/EditorPicker.h"

using namespace patapata;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Folder and file name, split at the first NUL.
    const std::string_view bytes = fuzz::Bytes(data, size);
    const std::size_t cut = std::min(bytes.find('\0'), bytes.size());
    const QString folder = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(cut));
    const std::string_view rest = bytes.substr(std::min(cut + 1, bytes.size()));
    const QString name = QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size()));

    for (QChar separator : {QLatin1Char('/'), QLatin1Char('\\')}) {
        const QString joined = JoinPickedPath(folder, name, separator);
        Check(joined.startsWith(folder), "the path starts with the folder");
        Check(joined.endsWith(name), "the path ends with the file name");
        const qsizetype between = joined.size() - folder.size() - name.size();
        Check(between == (folder.endsWith(separator) ? 0 : 1), "one separator between");
        if (between == 1)
            Check(joined.at(folder.size()) == separator, "the separator asked for");
    }
    return 0;
}
