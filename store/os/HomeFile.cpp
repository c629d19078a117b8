#include "store/os/HomeFile.h"

#include "store/os/Paths.h"

namespace patapata {

std::string HomeFilePath(std::string_view home, std::string_view stem, std::uint64_t key,
                         std::string_view extension)
{
    if (home.empty())
        return {};
    static const char digits[] = "0123456789abcdef";
    std::string name(stem);
    name.append(16, '0');
    for (std::size_t i = name.size(); i-- > stem.size(); key >>= 4)
        name[i] = digits[key & 0xF];
    name += extension;
    return JoinPath(JoinPath(home, "patapata-note"), name);
}

} // namespace patapata
