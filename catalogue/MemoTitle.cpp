#include "catalogue/MemoTitle.h"

#include "catalogue/CharacterName.h"
#include "store/TextCodec.h"

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <string_view>
#include <sys/stat.h>

namespace patapata {

namespace {

// What ﾀｲﾄﾙ設定 reads of a memo for its title, read in a small piece first:
// most first lines end within it.
constexpr std::size_t kTitleBytes = 64 * 1024;
constexpr std::size_t kFirstPiece = 4 * 1024;

std::size_t utf8Length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

} // namespace

FirstLine readFirstLine(FileSystem& fs, const std::string& path)
{
    FirstLine out;
    int fd = -1;
    // O_NOFOLLOW: a link named like a memo could lead out of the data folder.
    if ((out.err = fs.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, fd)) != 0)
        return out;
    struct stat st;
    if ((out.err = fs.fstat(fd, st)) != 0 || !S_ISREG(st.st_mode)) {
        out.regular = out.err != 0;
        (void)fs.close(fd);
        return out;
    }
    out.modified = static_cast<long long>(st.st_mtim.tv_sec);
    std::string head;
    std::size_t end = std::string::npos;
    bool atEnd = false;
    while (head.size() < kTitleBytes && end == std::string::npos && !atEnd) {
        const std::size_t from = head.size();
        head.resize(std::min(kTitleBytes, std::max(kFirstPiece, from * 2)));
        std::size_t got = 0;
        if ((out.err = fs.read(fd, head.data() + from, head.size() - from, got)) != 0) {
            (void)fs.close(fd);
            return out;
        }
        head.resize(from + got);
        atEnd = got == 0;
        end = head.find_first_of("\r\n", from);
    }
    (void)fs.close(fd);
    out.cutOff = end == std::string::npos && !atEnd;
    head.resize(std::min(end, head.size()));
    out.bytes = std::move(head);
    return out;
}

MemoTitle titleOf(const FirstLine& line)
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
