// ReadSetting and the other settings operations on arbitrary file contents.
#include "FuzzCheck.h"
#include "store/MemoStore.h"
#include "store/Names.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace patapata;
using fuzz::Check;

namespace {

// A program folder for the whole run, removed at its end.
class Folder
{
public:
    Folder()
    {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        path = std::string(base) + "/patapata-fuzz-XXXXXX";
        if (!::mkdtemp(path.data()))
            std::abort();
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

const std::string& folder()
{
    static const Folder f;
    return f.path;
}

void writeSettings(std::string_view bytes)
{
    std::ofstream out(folder() + "/memo.ini", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzz::Bytes(data, size);
    writeSettings(bytes);
    MemoStore store(folder(), PathStyle::Posix);
    for (Setting setting : AllSettings) {
        const Result<std::string> value = store.ReadSetting(setting);
        if (value)
            Check(fuzz::IsUtf8(*value), "a value decodes to UTF-8");
        else
            Check(value.error().code == ErrorCode::MarkerMissing, "only the marker can be missing");
    }
    const bool hadTitle = store.ReadSetting(Setting::Title).ok();
    // A rewrite keeps what a read finds, and the value written reads back.
    Check(store.ReplaceSetting(Setting::Title, "\u30E1\u30E2 \u301C").ok(),
          "a plain value is written");
    const Result<std::string> title = store.ReadSetting(Setting::Title);
    Check(title.ok() == hadTitle, "the marker is still there, or still missing");
    if (title)
        Check(*title == "\u30E1\u30E2 \uFF5E", "the value written reads back");
    static_cast<void>(store.TakeNextMemoNumber());
    return 0;
}
