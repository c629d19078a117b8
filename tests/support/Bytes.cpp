#include "support/Bytes.h"

#include "store/text/TextCodec.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace patapata::test {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err)
{
    throw std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

} // namespace

std::string Hex(std::string_view pairs)
{
    std::string out;
    std::istringstream in{std::string(pairs)};
    std::string pair;
    while (in >> pair)
        out.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    return out;
}

std::string Cp932(std::string_view utf8)
{
    Result<std::string> bytes = EncodeCp932(utf8);
    if (!bytes)
        throw std::runtime_error("fixture text not in CP932: " + std::string(utf8) + " (" +
                                 bytes.error().detail + ")");
    return std::move(bytes).value();
}

std::optional<std::string> ReadBytes(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::string out{std::istreambuf_iterator<char>(in), {}};
    if (in.bad())
        throw std::runtime_error("cannot read " + path);
    return out;
}

void WriteBytes(const std::string& path, std::string_view bytes)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    if (ec)
        Fail("cannot make the folder of", path, ec.value());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        Fail("cannot open", path, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            Fail("cannot write", path, err);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        Fail("cannot close", path, errno);
}

std::string Log(const std::vector<std::string>& lines)
{
    // "作成日" TAB "タイトル" TAB "フアイル名" in CP932, spelled here as the
    // file holds it, not taken from the store under test.
    std::string out = "\x8d\xec\x90\xac\x93\xfa\t\x83\x5e\x83\x43\x83\x67\x83\x8b\t"
                      "\x83\x74\x83\x41\x83\x43\x83\x8b\x96\xbc\r\n";
    for (const std::string& line : lines)
        out += line + "\r\n";
    return out;
}

} // namespace patapata::test
