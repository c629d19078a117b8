#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patapata::test {

// Bytes from hex pairs: "82 A0" -> "\x82\xA0".
std::string Hex(std::string_view pairs);

// UTF-8 text as CP932 bytes, for fixtures. Throws when the text has a
// character CP932 cannot hold, so a bad fixture fails at once.
std::string Cp932(std::string_view utf8);

// A log's bytes: the header line, then these lines (bytes), each ended by CR LF.
std::string Log(const std::vector<std::string>& lines);

// The bytes of a regular file; nothing when there is none at the path.
std::optional<std::string> ReadBytes(const std::string& path);

// Writes a file whole, making its folders. Throws (naming the path and the
// cause) when any step fails, so a test never goes on with a file it lacks.
void WriteBytes(const std::string& path, std::string_view bytes);

} // namespace patapata::test
