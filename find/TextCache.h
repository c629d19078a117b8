#pragma once

#include "store/MemoStore.h"
#include "store/Result.h"
#include "store/os/FileIo.h"
#include "store/os/FileSystem.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patapata {

// One memo's folded text as it was last read, with what tells whether it is
// still the memo's (see MemoTexts).
struct CachedText
{
    std::string_view name; // the memo's file name, decoded, as the finder names it
    MemoStore::MemoStamp stamp;
    std::uint64_t print = 0;
    bool verify = false; // the stamp alone cannot be trusted: compare the print
    bool utf8 = false;   // the memo's bytes are UTF-8, else CP932
    std::string_view folded;
};

// The bytes of a cache file holding texts, for the data folder folder (the
// bytes of its canonical path) and texts folded by fold (FoldVersion() and
// whatever else the texts depend on). Names and texts are copied.
std::string EncodeTextCache(std::string_view folder, std::string_view fold,
                            const std::vector<CachedText>& texts);
// The texts of a cache file's bytes, their names and texts pointing into bytes
// (each text followed there by an LF);
// false (texts left empty) when the bytes are damaged in any way the checksum
// or the sizes tell, or were written for another folder or another fold. Sizes
// read are checked against the bytes there are before anything is made of them.
bool DecodeTextCache(std::string_view bytes, std::string_view folder, std::string_view fold,
                     std::vector<CachedText>& texts);
// The checksum a cache file (its bytes whole) carries over its bytes after the
// first 16 (fast, for damage, not for an attacker).
std::uint64_t TextCacheChecksum(std::string_view file);

// Where the folded memo texts of a data folder are kept between runs:
// cacheHome/patapata-note/texts-<hash of the folder>.cache, private to the
// user. The cache is never needed: a missing, damaged or unwritable file only
// means the memos are read again.
class TextCache
{
public:
    // cacheHome: UserCacheHome() in the program (empty: no cache); folder: the
    // data folder's canonical path. fs must outlive this.
    TextCache(std::string cacheHome, std::string folder, FileSystem& fs = FileSystem::Real());

    // Empty when there is no cache home.
    std::string Path() const;
    // The texts kept, folded by fold, pointing into bytes (which receives the
    // file; each text is followed there by an LF). NoBaseFolder when there is no cache home;
    // FileMissing when there is no file; Damaged when it is damaged or another folder's or fold's;
    // Io (EFBIG) when larger than any cache written; Io (ELOOP, EINVAL, EACCES) for a link, for
    // what is not a regular file, or for a file not the user's (each never read, and replaced).
    // onAll, when given, runs the read on several threads at once (see
    // fileio::ReadFileInPieces).
    Result<std::vector<CachedText>> Read(std::string_view fold, fileio::FileBuffer& bytes,
                                         const fileio::OnAllThreads& onAll = {}) const;
    // Replaces the file with bytes (from EncodeTextCache), all or nothing, as
    // a private file (fileio::WritePrivateFile: never through a link, 0600 in a
    // 0700 folder). NoBaseFolder when there is no cache home.
    Result<Written> Keep(std::string_view bytes) const;

    const std::string& folder() const { return m_folder; }

private:
    std::string m_cacheHome;
    std::string m_folder;
    FileSystem* m_fs;
};

} // namespace patapata
