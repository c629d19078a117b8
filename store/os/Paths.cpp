#include "store/os/Paths.h"

#include "store/text/TextCodec.h"

namespace patapata {

std::string JoinAppPath(std::string_view folder, std::string_view name, PathStyle style)
{
    if (style == PathStyle::Windows) {
        std::string out(folder);
        if (Utf8CharacterCount(folder) != 3)
            out += '\\';
        out += name;
        return out;
    }
    std::string posixName(name);
    for (char& c : posixName)
        if (c == '\\')
            c = '/';
    return JoinPath(folder, posixName);
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string out(folder);
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

bool IsAbsolutePath(std::string_view path)
{
    return !path.empty() && path.front() == '/';
}

} // namespace patapata
