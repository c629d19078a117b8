#pragma once

#include "store/os/FileSystem.h"

#include <string>
#include <vector>

namespace patapata {

// The first line of a memo file, read as ﾀｲﾄﾙ設定 reads the working memo: at
// most 64 KiB. A symbolic link is never followed (it
// could lead out of the data folder) and only a regular file is read.
struct FirstLine
{
    int err = 0;            // why it could not be read (ELOOP for a link)
    bool regular = true;    // false for a folder or another non-regular file
    bool cutOff = false;    // no line end within the 64 KiB read
    std::string bytes;      // the line, without its end
    long long modified = 0; // seconds
};

FirstLine ReadFirstLine(FileSystem& fs, const std::string& path);

// The date a log line gives a memo modified at seconds since the epoch: local
// time, "yy/mm/dd"; empty when the time cannot be told.
std::string LogDateOf(long long seconds);

// A memo's title as a log line holds it (CP932), made from its first line, and
// what of that line could not stand there as it is (UTF-8 notes).
struct MemoTitle
{
    std::string bytes;
    std::string text; // UTF-8, as written
    std::vector<std::string> notes;
};

// A TAB becomes a space, other control characters and characters CP932 cannot
// hold are left out.
MemoTitle TitleOf(const FirstLine& line);

} // namespace patapata
