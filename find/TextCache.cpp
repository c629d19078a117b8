#include "find/TextCache.h"

#include "store/os/FileIo.h"
#include "store/os/HomeFile.h"

#include <cerrno>
#include <cstring>

namespace patapata {

namespace {

// The layout, integers little-endian:
//   header: magic (8), checksum of all after byte 16 (8), folder length (4),
//           fold length (4), text count (4), 0 (4), name bytes (8), text bytes (8)
//   the folder, the fold
//   a record per text: size, modified, changed, inode, device, links, print (8 each),
//                      name length, text length, flags, 0 (4 each)
//   the names end to end, then the texts end to end
constexpr std::string_view kMagic = "PNTEXTS1";
constexpr std::size_t kHeaderBytes = 48;
constexpr std::size_t kRecordBytes = 72;
constexpr std::uint32_t kVerify = 1;
constexpr std::uint32_t kUtf8 = 2;
constexpr std::uint32_t kSymbolicLink = 4;
// More than any cache the finder writes (its held text is at most 256 MiB).
constexpr std::size_t kMaxCacheBytes = 512u * 1024 * 1024;

void put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint64_t get(std::string_view bytes, std::size_t at, int size)
{
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint64_t load64(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::uint64_t rotl(std::uint64_t v, int by)
{
    return (v << by) | (v >> (64 - by));
}

} // namespace

namespace {

// Four independent lanes of multiply and rotate keep the multiplier busy.
std::uint64_t laneHash(std::string_view bytes)
{
    constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull;
    constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4Full;
    std::uint64_t h[4] = {k1, k2, k1 ^ k2, k1 + k2};
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= 32; p += 32, left -= 32)
        for (int lane = 0; lane < 4; ++lane)
            h[lane] = rotl((h[lane] ^ load64(p + 8 * lane)) * k1, 31) * k2;
    // The tail's whole words, each into a lane of its own; then its last bytes.
    std::size_t i = 0;
    for (; left - i >= 8; i += 8)
        h[i / 8] = rotl((h[i / 8] ^ load64(p + i)) * k2, 29) * k1;
    std::uint64_t tail = 0;
    for (; i < left; ++i)
        tail = (tail << 8) | static_cast<unsigned char>(p[i]);
    std::uint64_t v = bytes.size() * k2 ^ rotl(tail * k1, 27);
    for (int lane = 0; lane < 4; ++lane)
        v = (v ^ rotl(h[lane], 17 * lane + 7)) * k1;
    v ^= v >> 33;
    v *= k2;
    v ^= v >> 29;
    return v;
}

// The checksum is made of a hash per piece of the file (its first 16 bytes
// left out), so the pieces can be read and checked on several threads at once.
constexpr std::size_t kPieceBytes = 2 * 1024 * 1024;
constexpr std::size_t kSummedFrom = 16;

std::uint64_t pieceHash(std::size_t index, std::string_view piece)
{
    return laneHash(index == 0 ? piece.substr(std::min(piece.size(), kSummedFrom)) : piece);
}

std::uint64_t combine(const std::vector<std::uint64_t>& pieces, std::size_t size)
{
    std::uint64_t v = laneHash(std::string_view(reinterpret_cast<const char*>(pieces.data()),
                                                pieces.size() * sizeof(std::uint64_t)));
    return v ^ (size * 0x9E3779B97F4A7C15ull);
}

} // namespace

std::uint64_t TextCacheChecksum(std::string_view file)
{
    std::vector<std::uint64_t> pieces;
    for (std::size_t from = 0, k = 0; from < file.size(); from += kPieceBytes, ++k)
        pieces.push_back(pieceHash(k, file.substr(from, kPieceBytes)));
    return combine(pieces, file.size());
}

std::string EncodeTextCache(std::string_view folder, std::string_view fold,
                            const std::vector<CachedText>& texts)
{
    std::size_t names = 0;
    std::size_t folded = 0;
    for (const CachedText& t : texts) {
        names += t.name.size();
        folded += t.folded.size() + 1;
    }
    std::string out;
    out.reserve(kHeaderBytes + folder.size() + fold.size() + texts.size() * kRecordBytes + names +
                folded);
    out += kMagic;
    put64(out, 0); // the checksum, once the rest is there
    put32(out, static_cast<std::uint32_t>(folder.size()));
    put32(out, static_cast<std::uint32_t>(fold.size()));
    put32(out, static_cast<std::uint32_t>(texts.size()));
    put32(out, 0);
    put64(out, names);
    put64(out, folded);
    out += folder;
    out += fold;
    for (const CachedText& t : texts) {
        put64(out, static_cast<std::uint64_t>(t.stamp.size));
        put64(out, static_cast<std::uint64_t>(t.stamp.modifiedNs));
        put64(out, static_cast<std::uint64_t>(t.stamp.changedNs));
        put64(out, t.stamp.inode);
        put64(out, t.stamp.device);
        put64(out, t.stamp.links);
        put64(out, t.print);
        put32(out, static_cast<std::uint32_t>(t.name.size()));
        put32(out, static_cast<std::uint32_t>(t.folded.size()));
        put32(out, (t.verify ? kVerify : 0) | (t.utf8 ? kUtf8 : 0) |
                       (t.stamp.symbolicLink ? kSymbolicLink : 0));
        put32(out, 0);
    }
    for (const CachedText& t : texts)
        out += t.name;
    // Each text ended by an LF, as the arena keeps it: the texts are taken as they lie.
    for (const CachedText& t : texts) {
        out += t.folded;
        out += '\n';
    }
    const std::uint64_t sum = TextCacheChecksum(out);
    for (int i = 0; i < 8; ++i)
        out[8 + static_cast<std::size_t>(i)] = static_cast<char>((sum >> (8 * i)) & 0xFF);
    return out;
}

namespace {

bool decode(std::string_view bytes, std::string_view folder, std::string_view fold,
            std::uint64_t checksum, std::vector<CachedText>& texts)
{
    texts.clear();
    if (bytes.size() < kHeaderBytes || bytes.substr(0, kMagic.size()) != kMagic)
        return false;
    if (get(bytes, 8, 8) != checksum)
        return false;
    const std::uint64_t folderSize = get(bytes, 16, 4);
    const std::uint64_t foldSize = get(bytes, 20, 4);
    const std::uint64_t count = get(bytes, 24, 4);
    const std::uint64_t nameBytes = get(bytes, 32, 8);
    const std::uint64_t textBytes = get(bytes, 40, 8);
    // Each part within what is left, added one at a time: no sum can wrap.
    std::uint64_t left = bytes.size() - kHeaderBytes;
    for (const std::uint64_t part : {folderSize, foldSize, count * kRecordBytes, nameBytes}) {
        if (part > left)
            return false;
        left -= part;
    }
    if (textBytes != left)
        return false;
    std::size_t at = kHeaderBytes;
    if (bytes.substr(at, folderSize) != folder)
        return false;
    at += folderSize;
    if (bytes.substr(at, foldSize) != fold)
        return false;
    at += foldSize;
    std::size_t name = at + count * kRecordBytes;
    const std::size_t namesEnd = name + nameBytes;
    std::size_t text = namesEnd;
    std::vector<CachedText> out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i, at += kRecordBytes) {
        CachedText t;
        t.stamp.size = static_cast<std::int64_t>(get(bytes, at, 8));
        t.stamp.modifiedNs = static_cast<std::int64_t>(get(bytes, at + 8, 8));
        t.stamp.changedNs = static_cast<std::int64_t>(get(bytes, at + 16, 8));
        t.stamp.inode = get(bytes, at + 24, 8);
        t.stamp.device = get(bytes, at + 32, 8);
        t.stamp.links = get(bytes, at + 40, 8);
        t.print = get(bytes, at + 48, 8);
        const std::uint64_t nameSize = get(bytes, at + 56, 4);
        const std::uint64_t textSize = get(bytes, at + 60, 4);
        const std::uint64_t flags = get(bytes, at + 64, 4);
        if (nameSize > namesEnd - name || textSize >= bytes.size() - text ||
            bytes[text + textSize] != '\n')
            return false;
        t.verify = flags & kVerify;
        t.utf8 = flags & kUtf8;
        t.stamp.symbolicLink = flags & kSymbolicLink;
        t.name = bytes.substr(name, nameSize);
        t.folded = bytes.substr(text, textSize);
        name += nameSize;
        text += textSize + 1;
        out.push_back(t);
    }
    if (name != namesEnd || text != bytes.size())
        return false;
    texts = std::move(out);
    return true;
}

} // namespace

bool DecodeTextCache(std::string_view bytes, std::string_view folder, std::string_view fold,
                     std::vector<CachedText>& texts)
{
    return decode(bytes, folder, fold, TextCacheChecksum(bytes), texts);
}

TextCache::TextCache(std::string cacheHome, std::string folder, FileSystem& fs)
    : m_cacheHome(std::move(cacheHome)), m_folder(std::move(folder)), m_fs(&fs)
{}

std::string TextCache::Path() const
{
    return HomeFilePath(m_cacheHome, "texts-", laneHash(m_folder), ".cache");
}

Result<std::vector<CachedText>> TextCache::Read(std::string_view fold, fileio::FileBuffer& bytes,
                                                const fileio::OnAllThreads& onAll) const
{
    const std::string path = Path();
    if (path.empty())
        return Error::Of(ErrorCode::NoBaseFolder);
    std::vector<std::uint64_t> pieces(kMaxCacheBytes / kPieceBytes + 1);
    Result<fileio::FileBuffer> read = fileio::ReadFileInPieces(
        *m_fs, path, kMaxCacheBytes, kPieceBytes, onAll,
        [&](std::size_t k, std::string_view piece) { pieces[k] = pieceHash(k, piece); },
        /*privateFile=*/true);
    if (!read)
        return read.error();
    bytes = std::move(read).value();
    pieces.resize((bytes.size + kPieceBytes - 1) / kPieceBytes);
    std::vector<CachedText> texts;
    if (!decode(bytes.view(), m_folder, fold, combine(pieces, bytes.size), texts))
        return Error::Of(ErrorCode::Damaged, path);
    return texts;
}

Result<Written> TextCache::Keep(std::string_view bytes) const
{
    const std::string path = Path();
    if (path.empty())
        return Error::Of(ErrorCode::NoBaseFolder);
    return fileio::WritePrivateFile(*m_fs, path, bytes);
}

} // namespace patapata
