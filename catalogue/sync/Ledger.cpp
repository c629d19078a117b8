#include "catalogue/sync/Ledger.h"

#include "store/os/FileIo.h"
#include "store/os/FileSystem.h"
#include "store/os/Paths.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace patapata {

namespace {

constexpr std::string_view kJournalPrefix = ".patapata-";
constexpr std::string_view kJournalSuffix = ".log";
constexpr std::string_view kNone = "-";

std::uint64_t fnv(std::string_view bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex64(std::uint64_t value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return text;
}

// Bytes as hex, so that a title's TAB, a NUL or a CP932 byte never breaks the
// journal's own lines; "-" for none.
std::string hexOf(std::string_view bytes)
{
    if (bytes.empty())
        return std::string(kNone);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 0xF];
    }
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<std::string> bytesOf(std::string_view hex)
{
    if (hex == kNone)
        return std::string();
    if (hex.size() % 2 != 0 || hex.empty())
        return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::optional<std::uint64_t> numberOf(std::string_view text, int base = 10)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string idText(const RecordId& id)
{
    return id.empty() ? std::string(kNone) : id.text();
}

std::optional<RecordId> idOf(std::string_view text)
{
    if (text == kNone)
        return RecordId{};
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !Ledger::IsMachine(text.substr(0, colon)))
        return std::nullopt;
    const std::optional<std::uint64_t> seq = numberOf(text.substr(colon + 1));
    if (!seq)
        return std::nullopt;
    return RecordId{std::string(text.substr(0, colon)), *seq};
}

char originLetter(LedgerRecord::Origin origin)
{
    switch (origin) {
    case LedgerRecord::Origin::Stored:
        return 'S';
    case LedgerRecord::Origin::Restored:
        return 'R';
    case LedgerRecord::Origin::Copy:
        return 'C';
    case LedgerRecord::Origin::Checked:
        return 'K';
    }
    return 'S';
}

std::optional<LedgerRecord::Origin> originOf(std::string_view letter)
{
    if (letter == "S")
        return LedgerRecord::Origin::Stored;
    if (letter == "R")
        return LedgerRecord::Origin::Restored;
    if (letter == "C")
        return LedgerRecord::Origin::Copy;
    if (letter == "K")
        return LedgerRecord::Origin::Checked;
    return std::nullopt;
}

std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    while (from <= line.size()) {
        const std::size_t space = line.find(' ', from);
        const std::size_t end = space == std::string_view::npos ? line.size() : space;
        fields.push_back(line.substr(from, end - from));
        if (space == std::string_view::npos)
            break;
        from = space + 1;
    }
    return fields;
}

// The fields after the kind, each kind's own.
bool parseBody(LedgerRecord& r, const std::vector<std::string_view>& f)
{
    auto text = [&](std::size_t i, std::string& to) {
        std::optional<std::string> bytes = bytesOf(f[i]);
        if (bytes)
            to = std::move(*bytes);
        return bytes.has_value();
    };
    auto id = [&](std::size_t i, RecordId& to) {
        std::optional<RecordId> parsed = idOf(f[i]);
        if (parsed)
            to = std::move(*parsed);
        return parsed.has_value();
    };
    switch (r.kind) {
    case LedgerRecord::Kind::Add: {
        const auto origin = f.size() == 9 ? originOf(f[3]) : std::nullopt;
        const auto print = f.size() == 9 ? numberOf(f[5], 16) : std::nullopt;
        if (!origin || !print)
            return false;
        r.origin = *origin;
        r.print = *print;
        return text(4, r.file) && text(6, r.line) && id(7, r.target) && text(8, r.copy) &&
               !r.file.empty();
    }
    case LedgerRecord::Kind::Move:
        return f.size() == 6 && id(3, r.target) && text(4, r.file) && text(5, r.copy) &&
               !r.target.empty() && !r.file.empty();
    case LedgerRecord::Kind::Delete: {
        const auto print = f.size() == 6 ? numberOf(f[5], 16) : std::nullopt;
        if (!print)
            return false;
        r.print = *print;
        return id(3, r.target) && text(4, r.line) && (!r.target.empty() || !r.line.empty());
    }
    case LedgerRecord::Kind::Caption:
        return f.size() == 4 && text(3, r.caption);
    }
    return false;
}

} // namespace

std::string RecordId::text() const
{
    return machine + ":" + std::to_string(seq);
}

std::string FormatRecord(const LedgerRecord& r)
{
    // Field by field, each after a space: appended piece by piece (GCC 12's
    // -O3 restrict warning trips on "literal" + string).
    std::string body = std::to_string(r.clock);
    auto field = [&body](std::string_view text) {
        body += ' ';
        body += text;
    };
    field(std::to_string(r.id.seq));
    switch (r.kind) {
    case LedgerRecord::Kind::Add:
        field("A");
        field(std::string(1, originLetter(r.origin)));
        field(hexOf(r.file));
        field(hex64(r.print));
        field(hexOf(r.line));
        field(idText(r.target));
        field(hexOf(r.copy));
        break;
    case LedgerRecord::Kind::Move:
        field("M");
        field(idText(r.target));
        field(hexOf(r.file));
        field(hexOf(r.copy));
        break;
    case LedgerRecord::Kind::Delete:
        field("D");
        field(idText(r.target));
        field(hexOf(r.line));
        field(hex64(r.print));
        break;
    case LedgerRecord::Kind::Caption:
        field("C");
        field(hexOf(r.caption));
        break;
    }
    // A torn or changed line fails its check, and is no record.
    const std::string check = hex64(fnv(body));
    field(check);
    return body;
}

std::optional<LedgerRecord> ParseRecord(std::string_view line, std::string_view machine)
{
    const std::size_t last = line.rfind(' ');
    if (last == std::string_view::npos)
        return std::nullopt;
    const std::string_view body = line.substr(0, last);
    if (line.substr(last + 1) != hex64(fnv(body)))
        return std::nullopt;
    const std::vector<std::string_view> f = fieldsOf(body);
    if (f.size() < 4)
        return std::nullopt;
    LedgerRecord r;
    const std::optional<std::uint64_t> clock = numberOf(f[0]);
    const std::optional<std::uint64_t> seq = numberOf(f[1]);
    if (!clock || !seq)
        return std::nullopt;
    r.clock = *clock;
    r.id = {std::string(machine), *seq};
    if (f[2] == "A")
        r.kind = LedgerRecord::Kind::Add;
    else if (f[2] == "M")
        r.kind = LedgerRecord::Kind::Move;
    else if (f[2] == "D")
        r.kind = LedgerRecord::Kind::Delete;
    else if (f[2] == "C")
        r.kind = LedgerRecord::Kind::Caption;
    else
        return std::nullopt;
    if (!parseBody(r, f))
        return std::nullopt;
    return r;
}

Ledger::Ledger(FileSystem& fs, std::string dataFolder, std::string machine)
    : m_fs(fs), m_folder(std::move(dataFolder)), m_machine(std::move(machine))
{}

std::string Ledger::JournalName(std::string_view machine)
{
    return std::string(kJournalPrefix) + std::string(machine) + std::string(kJournalSuffix);
}

std::optional<std::string> Ledger::MachineOfJournal(std::string_view name)
{
    if (!name.starts_with(kJournalPrefix) || !name.ends_with(kJournalSuffix))
        return std::nullopt;
    const std::string_view machine = name.substr(
        kJournalPrefix.size(), name.size() - kJournalPrefix.size() - kJournalSuffix.size());
    if (!IsMachine(machine))
        return std::nullopt;
    return std::string(machine);
}

bool Ledger::IsMachine(std::string_view text)
{
    return text.size() == kMachineLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7');
           });
}

std::string Ledger::NewMachine()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    unsigned char random[kMachineLength] = {};
    std::size_t got = 0;
    FileSystem& fs = FileSystem::Real();
    int fd = -1;
    if (fs.open("/dev/urandom", O_RDONLY, 0, fd) == 0) {
        if (fs.read(fd, reinterpret_cast<char*>(random), sizeof random, got) != 0)
            got = 0;
        static_cast<void>(fs.close(fd));
    }
    // Without the system's source, the time and the process tell runs apart.
    std::uint64_t mix = fnv(std::to_string(::getpid()) + std::to_string(::time(nullptr)));
    std::string machine;
    for (std::size_t i = 0; i < kMachineLength; ++i) {
        mix = mix * 6364136223846793005ull + 1442695040888963407ull;
        const unsigned value = (i < got ? random[i] : 0u) ^ static_cast<unsigned>(mix >> 59);
        machine += kLetters[value % 32];
    }
    return machine;
}

bool Ledger::Load()
{
    std::vector<std::string> names;
    if (m_fs.listFolder(m_folder, names) != 0)
        return false;
    std::map<std::string, Journal> journals;
    bool changed = false;
    for (const std::string& name : names) {
        const std::optional<std::string> machine = MachineOfJournal(name);
        if (!machine)
            continue;
        const std::string path = JoinPath(m_folder, name);
        struct stat st
        {};
        if (m_fs.lstat(path, st) != 0 || !S_ISREG(st.st_mode))
            continue;
        Journal& journal = journals[*machine];
        const auto old = m_journals.find(*machine);
        const std::int64_t mtime =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (old != m_journals.end() && old->second.ino == st.st_ino &&
            old->second.size == st.st_size && old->second.mtime == mtime) {
            journal = std::move(old->second);
            continue;
        }
        changed = true;
        journal.ino = st.st_ino;
        journal.size = st.st_size;
        journal.mtime = mtime;
        const Result<std::string> bytes = fileio::ReadBoundedFile(m_fs, path, kMaxJournalBytes);
        if (!bytes)
            continue; // being replaced by the engine: read at the next look
        std::string_view rest = *bytes;
        while (!rest.empty()) {
            const std::size_t end = rest.find_first_of("\r\n");
            const std::string_view line = rest.substr(0, end);
            if (std::optional<LedgerRecord> record = ParseRecord(line, *machine))
                journal.records.push_back(std::move(*record));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    changed = changed || journals.size() != m_journals.size();
    m_journals = std::move(journals);
    if (changed)
        rebuild();
    return true;
}

void Ledger::rebuild()
{
    m_records.clear();
    for (const auto& [machine, journal] : m_journals) {
        for (const LedgerRecord& record : journal.records) {
            m_records.push_back(record);
            m_clock = std::max(m_clock, record.clock);
            if (machine == m_machine)
                m_seq = std::max(m_seq, record.id.seq);
        }
    }
}

Result<RecordId> Ledger::Append(LedgerRecord record)
{
    std::vector<LedgerRecord> one{std::move(record)};
    const Status appended = AppendAll(one);
    if (!appended)
        return appended.error();
    return RecordId{m_machine, m_seq};
}

Status Ledger::AppendAll(std::vector<LedgerRecord> records)
{
    if (records.empty())
        return Ok();
    std::uint64_t seq = m_seq;
    std::uint64_t clock = m_clock;
    std::string bytes;
    // A clock of nanoseconds that never goes back and stays above every
    // record read: records made apart are in the order their machines' clocks
    // put them, and one made after another was read always comes after it.
    struct timespec now
    {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::uint64_t wall = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                               static_cast<std::uint64_t>(now.tv_nsec);
    for (LedgerRecord& record : records) {
        record.id = {m_machine, ++seq};
        clock = std::max(clock + 1, wall);
        record.clock = clock;
        bytes += FormatRecord(record) + "\r\n";
    }
    const std::string path = JoinPath(m_folder, JournalName(m_machine));
    Status written = fileio::AppendToFile(m_fs, path, bytes);
    if (!written && written.isFileMissing()) {
        const Result<Written> made = fileio::WriteNewFile(m_fs, path, bytes);
        written = made ? Ok() : Status(made.error());
    }
    // Even a failed append may have left its lines (a cut-back that failed):
    // their numbers are never given again.
    m_seq = seq;
    m_clock = clock;
    if (!written)
        return written;
    Journal& journal = m_journals[m_machine];
    struct stat st
    {};
    if (m_fs.lstat(path, st) == 0) {
        journal.ino = st.st_ino;
        journal.size = st.st_size;
        journal.mtime =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    for (LedgerRecord& record : records) {
        journal.records.push_back(record);
        m_records.push_back(std::move(record));
    }
    return Ok();
}

} // namespace patapata
