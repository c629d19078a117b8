#include "catalogue/texts/MemoTitle.h"

#include "catalogue/texts/CharacterName.h"
#include "store/os/FileIo.h"
#include "store/text/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <string_view>
#include <sys/stat.h>

namespace patapata {

namespace {

// What ﾀｲﾄﾙ設定 reads of a memo for its title.
constexpr std::size_t kTitleBytes = 64 * 1024;

std::size_t utf8Length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

} // namespace

FirstLine ReadFirstLine(FileSystem& fs, const std::string& path)
{
    FirstLine out;
    struct stat st;
    Result<std::string> head = fileio::ReadFileHeadWithStat(fs, path, kTitleBytes, true, st);
    if (!head) {
        // The read says so of a folder (EISDIR) or a FIFO (EINVAL), found by its fstat.
        out.err = head.error().sysErrno;
        out.regular = out.err != EISDIR && out.err != EINVAL;
        if (out.err == 0)
            out.err = EIO;
        return out;
    }
    out.modified = static_cast<long long>(st.st_mtim.tv_sec);
    std::string& bytes = head.value();
    const std::size_t end = bytes.find_first_of("\r\n");
    out.cutOff = end == std::string::npos && bytes.size() == kTitleBytes;
    bytes.resize(std::min(end, bytes.size()));
    out.bytes = std::move(bytes);
    return out;
}

std::string LogDateOf(long long seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[16] = {};
    if (localtime_r(&t, &local) == nullptr ||
        std::strftime(text, sizeof text, "%y/%m/%d", &local) == 0)
        return {};
    return text;
}

MemoTitle TitleOf(const FirstLine& line)
{
    MemoTitle title;
    const std::string decoded = DecodeMemoText(line.bytes, line.cutOff);
    // A TAB would move the file name out of its field: it becomes a space.
    // Other control characters would garble the row: they are left out.
    std::string plain;
    std::set<std::string> mapped, left;
    for (std::size_t i = 0; i < decoded.size();) {
        const std::size_t len =
            std::min(utf8Length(static_cast<unsigned char>(decoded[i])), decoded.size() - i);
        const std::string_view ch(decoded.data() + i, len);
        i += len;
        const unsigned char c = static_cast<unsigned char>(ch[0]);
        if (c == '\t') {
            plain += ' ';
            mapped.insert(std::string(ch));
        } else if (c < 0x20 || c == 0x7F) {
            left.insert(std::string(ch));
        } else {
            plain += ch;
        }
    }
    Result<std::string> whole = EncodeCp932(plain);
    if (whole) {
        title.bytes = std::move(whole).value();
    } else {
        // Character by character only when some character cannot be written.
        for (std::size_t i = 0; i < plain.size();) {
            const std::size_t len =
                std::min(utf8Length(static_cast<unsigned char>(plain[i])), plain.size() - i);
            const std::string_view ch(plain.data() + i, len);
            i += len;
            Result<std::string> one = EncodeCp932(ch);
            if (one)
                title.bytes += *one;
            else
                left.insert(std::string(ch));
        }
    }
    // The JIS forms Linux input methods type, held as CP932's own forms.
    for (std::size_t i = 0; i < plain.size();) {
        const std::size_t len =
            std::min(utf8Length(static_cast<unsigned char>(plain[i])), plain.size() - i);
        const std::string ch = plain.substr(i, len);
        i += len;
        if (MapJisForms(ch) != ch && !left.count(ch))
            mapped.insert(ch);
    }
    title.text = DecodeCp932(title.bytes);
    for (const std::string& ch : mapped)
        title.notes.push_back("タイトルの文字" + CharacterName(ch) + "は" +
                              CharacterName(ch == "\t" ? std::string(" ") : MapJisForms(ch)) +
                              "にします。");
    for (const std::string& ch : left)
        title.notes.push_back("タイトルの文字" + CharacterName(ch) +
                              "はログファイルに書けないので省きます。");
    if (line.cutOff)
        title.notes.push_back("先頭行が長いので、はじめの 64 KiB までをタイトルにします。");
    else if (title.bytes.empty())
        title.notes.push_back("先頭行が空なので、タイトルは空になります。");
    return title;
}

} // namespace patapata
