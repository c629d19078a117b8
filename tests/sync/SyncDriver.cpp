// Acts as one machine's program on a program folder that a sync engine shares
// with another machine, through the same commands the window calls:
//
//   sync_driver FOLDER store TITLE [ID]   a memo written as an editor would, stored
//                                         (its text: the title, an empty line,
//                                         "memo-id ID")
//   sync_driver FOLDER delete FILE        the memo of that row deleted (OK answered)
//   sync_driver FOLDER settings caption X the settings dialog's save
//   sync_driver FOLDER startup            the program started (and nothing else)
//   sync_driver FOLDER list               each row: file, title, what the file holds
//   sync_driver FOLDER check              the catalogue's promise on this machine
//   sync_driver FOLDER run --seconds S --every E --offset O --tag T [--id-prefix P]
//                          [--delete-every D [--delete-tag T2] [--undo-every U]]
//                          [--caption-every C]
//                                         the running program: a store of "T-k"
//                                         (memo-id "P-k") every E seconds from O
//                                         on (after every D-th store, a delete of
//                                         the oldest memo "T2-k" listed and not
//                                         deleted here yet, T2 being T unless
//                                         given; at the store after every U-th
//                                         delete, an undo of it; after every C-th
//                                         store, a settings save with a new
//                                         caption), following the folder
//
// Any command may be followed by --clock-ahead SECONDS: this machine's clock
// runs that far ahead, for the dates the commands write and the times of the
// files it writes (set when a written file is synced to the disk, before it
// gets its name: the store has no clock of its own for file times).
//
// Output is one record a line, fields separated by TAB; what a box would say
// goes to standard error ("told", TAB, the text). A settings save prints the
// real time it was made (ns since the epoch), to order the saves of several
// machines. Exit status 0, or 1 when the command failed (check: when the
// promise does not hold), 2 on wrong use.
#include "catalogue/commands/Catalogue.h"
#include "catalogue/commands/SettingsCommands.h"
#include "catalogue/grid/MemoGrid.h"
#include "catalogue/ports/MemoTrash.h"
#include "catalogue/sync/ConflictCopy.h"
#include "catalogue/sync/SyncMerge.h"
#include "catalogue/texts/MemoTitle.h"
#include "store/MemoStore.h"
#include "store/os/ProgramLock.h"
#include "store/os/UserFolders.h"
#include "store/text/TextCodec.h"
#include "support/FakePorts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace patapata;
using Clock = std::chrono::steady_clock;

// Prints every box the commands show, and answers OK to every question: the
// driver deletes only what it was told to.
class DriverUi : public test::FakeUi
{
public:
    void showMessage(const std::string& text, const std::string& t) override
    {
        test::FakeUi::showMessage(text, t);
        std::cerr << "told\t" << text << "\n";
    }
    bool askOkCancel(const std::string& text, const std::string& t) override
    {
        test::FakeUi::askOkCancel(text, t);
        return true;
    }
};

// The real file system, on a machine whose clock runs ahead: each regular
// file the store syncs to the disk gets that clock's time as its modification
// time, as the system would have given it.
class AheadFileSystem : public FileSystem
{
public:
    explicit AheadFileSystem(long long aheadSeconds) : m_ahead(aheadSeconds) {}

    int open(const std::string& path, int flags, mode_t mode, int& fd) override
    {
        return real().open(path, flags, mode, fd);
    }
    int read(int fd, char* to, std::size_t room, std::size_t& got) override
    {
        return real().read(fd, to, room, got);
    }
    int pread(int fd, char* to, std::size_t room, off_t offset, std::size_t& got) override
    {
        return real().pread(fd, to, room, offset, got);
    }
    int write(int fd, const char* from, std::size_t size, std::size_t& written) override
    {
        return real().write(fd, from, size, written);
    }
    int fsync(int fd) override
    {
        struct stat st;
        if (m_ahead != 0 && real().fstat(fd, st) == 0 && S_ISREG(st.st_mode)) {
            struct timespec now;
            ::clock_gettime(CLOCK_REALTIME, &now);
            now.tv_sec += m_ahead;
            const struct timespec times[2] = {{0, UTIME_OMIT}, now};
            if (::futimens(fd, times) != 0)
                return errno;
        }
        return real().fsync(fd);
    }
    int close(int fd) override { return real().close(fd); }
    int fstat(int fd, struct stat& st) override { return real().fstat(fd, st); }
    int ftruncate(int fd, off_t length) override { return real().ftruncate(fd, length); }
    int flock(int fd, int operation) override { return real().flock(fd, operation); }
    int stat(const std::string& path, struct stat& st) override { return real().stat(path, st); }
    int lstat(const std::string& path, struct stat& st) override { return real().lstat(path, st); }
    int chmod(const std::string& path, mode_t mode) override { return real().chmod(path, mode); }
    int touchNow(const std::string& path) override { return real().touchNow(path); }
    int truncate(const std::string& path, off_t length) override
    {
        return real().truncate(path, length);
    }
    int rename(const std::string& from, const std::string& to) override
    {
        return real().rename(from, to);
    }
    int renameNoReplace(const std::string& from, const std::string& to) override
    {
        return real().renameNoReplace(from, to);
    }
    int renameExchange(const std::string& from, const std::string& to) override
    {
        return real().renameExchange(from, to);
    }
    int link(const std::string& from, const std::string& to) override
    {
        return real().link(from, to);
    }
    int unlink(const std::string& path) override { return real().unlink(path); }
    int mkdir(const std::string& path, mode_t mode) override { return real().mkdir(path, mode); }
    int rmdir(const std::string& path) override { return real().rmdir(path); }
    int readlink(const std::string& path, std::string& target) override
    {
        return real().readlink(path, target);
    }
    int listFolder(const std::string& path, std::vector<std::string>& names) override
    {
        return real().listFolder(path, names);
    }
    int realpath(const std::string& path, std::string& resolved) override
    {
        return real().realpath(path, resolved);
    }

private:
    static FileSystem& real() { return FileSystem::Real(); }
    long long m_ahead;
};

// A conflict copy the engine left: of one of the program's files, which a
// merge takes in, or of any other file, which none does. Syncthing's own
// temporaries (".syncthing.NAME.tmp", a pull in progress or given up) are not
// synced and not the program's: the engine cleans them.
std::optional<std::string> ConflictCopyLeft(std::string_view name)
{
    if (ParseConflictCopy(name))
        return "conflict copy left";
    const bool engineTemporary = name.starts_with(".syncthing.") && name.ends_with(".tmp");
    if (!engineTemporary && name.find(names::ConflictMark) != std::string_view::npos)
        return "conflict copy of another file left";
    return std::nullopt;
}

// The title a memo file holds: its first line, decoded as the preview does.
std::optional<std::string> FirstLineOf(const MemoStore& store, std::string_view fileName)
{
    const Result<std::string> head = store.ReadMemoHead(fileName, 4096);
    if (!head)
        return std::nullopt;
    const std::vector<std::string> lines = SplitMemoLines(DecodeMemoText(head.value()));
    return lines.empty() ? std::string() : lines.front();
}

struct Row
{
    std::string date;
    std::string title; // UTF-8
    std::string file;
};

// The rows a program started now lists, read as the start-up reads them;
// nothing is written.
std::optional<std::vector<Row>> ReadRows(MemoStore& store)
{
    Result<LogLines> lines = store.ReadLogLines();
    if (!lines)
        return std::nullopt;
    std::vector<Row> rows;
    for (std::size_t i = 1; i < lines->size(); ++i) {
        const std::string_view line = (*lines)[i];
        Row row;
        row.date = LogField(line, 0);
        row.title = DecodeCp932(LogField(line, 1));
        row.file = DecodeCp932(LogField(line, 2));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> NamesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

int List(MemoStore& store)
{
    const auto rows = ReadRows(store);
    if (!rows) {
        std::cerr << "the log cannot be read\n";
        return 1;
    }
    for (const Row& row : *rows) {
        const std::optional<std::string> first = FirstLineOf(store, row.file);
        const char* holds = !first ? "missing" : *first == row.title ? "same" : "other";
        std::cout << "row\t" << row.file << "\t" << row.title << "\t" << holds << "\n";
    }
    return 0;
}

// Every memo file is listed, each row opens the memo it was stored as (its
// first line is the row's title), no file is listed twice, "[NUMBER]" is not
// behind, and no conflict copy is left in the program folder or the data folder.
int Check(MemoStore& store)
{
    int bad = 0;
    auto fault = [&](std::string_view what, std::string_view name) {
        std::cout << "bad\t" << what << "\t" << name << "\n";
        ++bad;
    };
    const auto rows = ReadRows(store);
    if (!rows) {
        fault("log unreadable", "memo.csv");
        std::cout << "check\tfailed\t" << bad << "\n";
        return 1;
    }
    std::map<std::string, int> listed;
    for (const Row& row : *rows) {
        if (++listed[row.file] == 2)
            fault("listed twice", row.file);
        const std::optional<std::string> first = FirstLineOf(store, row.file);
        if (!first)
            fault("row without its file", row.file);
        else if (*first != row.title)
            fault("row opens another memo", row.file + "\t" + row.title + "\t" + *first);
    }
    const std::filesystem::path folder = store.programFolder();
    int highest = 0;
    for (const std::string& name : NamesIn(folder / "memodata")) {
        if (const auto left = ConflictCopyLeft(name))
            fault(*left, "memodata/" + name);
        else if (const int n = MemoNumberOf(name); n > 0) {
            highest = std::max(highest, n);
            if (!listed.count(name))
                fault("memo not listed", name);
        }
    }
    for (const std::string& name : NamesIn(folder))
        if (const auto left = ConflictCopyLeft(name))
            fault(*left, name);
    const Result<std::string> number = store.ReadSetting(Setting::Number);
    if (!number)
        fault("number unreadable", "memo.ini");
    else if (std::atoi(number->c_str()) < highest)
        fault("number behind", *number + " < " + std::to_string(highest));
    if (bad == 0)
        std::cout << "check\tok\t" << rows->size() << "\n";
    else
        std::cout << "check\tfailed\t" << bad << "\n";
    return bad == 0 ? 0 : 1;
}

// A trash of this machine's own (under XDG_DATA_HOME, never synced), so a
// memo a command or a merge threw away can still be found and counted.
class DriverTrash : public MemoTrash
{
public:
    Moved MoveToTrash(const std::string& path) override
    {
        Moved moved;
        const std::string home = UserDataHome();
        if (home.empty()) {
            moved.why = Refusal::NoHome;
            return moved;
        }
        const std::filesystem::path folder = std::filesystem::path(home) / "sync-driver-trash";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string name = std::filesystem::path(path).filename().string();
        for (int n = 0; n < 1000; ++n) {
            const std::filesystem::path to =
                folder / (name + "." + std::to_string(getpid()) + "-" + std::to_string(n));
            if (std::filesystem::exists(to))
                continue;
            if (::rename(path.c_str(), to.c_str()) != 0) {
                moved.why = Refusal::MoveFailed;
                moved.sysErrno = errno;
                return moved;
            }
            moved.trashed = true;
            moved.filePath = to.string();
            return moved;
        }
        moved.why = Refusal::TrashUnusable;
        return moved;
    }
};

// One machine's program: the store, the grid, the ports, the merge of
// conflict copies (its base under this machine's XDG_STATE_HOME) and the
// commands, built as the program builds them.
struct Program
{
    Program(const std::string& folder, long long aheadSeconds)
        : fileSystem(aheadSeconds), store(folder, NativePathStyle, fileSystem),
          merge(store, UserStateHome(), &trash), catalogue(store, grid, ui, launcher)
    {
        catalogue.setTrash(&trash);
        catalogue.setSyncMerge(&merge);
        catalogue.setToday([aheadSeconds] {
            return LogDateOf(static_cast<long long>(std::time(nullptr)) + aheadSeconds);
        });
    }
    AheadFileSystem fileSystem;
    MemoStore store;
    MemoGrid grid;
    DriverUi ui;
    test::FakeLauncher launcher;
    DriverTrash trash;
    SyncMerge merge;
    Catalogue catalogue;
};

// Writes the working memo as an editor saves it (its title in the first
// line, UTF-8, then an empty line and "memo-id ID") and stores it under that
// title; prints the file it went to.
bool Store(Program& p, const std::string& title, const std::string& id)
{
    const std::string path = p.store.JoinAppPath(names::WorkingMemo);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << title << "\r\n\r\nmemo-id " << id << "\r\n";
        if (!out.flush())
            return false;
    }
    p.ui.title = title;
    const std::size_t told = p.ui.boxes.size();
    p.catalogue.StoreMemo();
    const bool stored = p.ui.boxes.size() > told &&
                        p.ui.boxes[told].text == p.store.NewMemoFileName + "で登録しました。";
    if (stored)
        std::cout << "stored\t" << p.store.NewMemoFileName << "\t" << title << "\t" << id << "\n";
    else
        std::cout << "unstored\t" << title << "\n";
    std::cout.flush();
    return stored;
}

bool Delete(Program& p, const std::string& file)
{
    for (int r = 1; r < p.grid.Rows(); ++r) {
        if (DecodeCp932(p.grid.cell(r, 2)) != file)
            continue;
        p.grid.selectRows(r, r);
        p.catalogue.DeleteSelected();
        const bool gone = !p.store.MemoFileExists(file);
        std::cout << (gone ? "deleted\t" : "undeleted\t") << file << "\n";
        return gone;
    }
    std::cout << "unlisted\t" << file << "\n";
    return false;
}

long long RealNanoseconds()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool SaveCaption(Program& p, const std::string& caption)
{
    SettingsCommands settings(p.store);
    settings.setSyncMerge(&p.merge);
    const SettingsCommands::Read read = settings.ReadSettings();
    if (!read.editor) {
        std::cerr << read.problems << "\n";
        return false;
    }
    const SettingsCommands::Saved saved = settings.SaveSettings(*read.editor, caption);
    if (!saved.message.empty())
        std::cerr << "told\t" << saved.message << "\n";
    std::cout << (saved.caption == caption ? "saved\t" : "unsaved\t") << caption << "\t"
              << RealNanoseconds() << "\n";
    return saved.caption == caption;
}

// The window's follow, as the running program does it between commands on
// a change of the folder: conflict copies merged, then the log followed.
void Follow(Program& p)
{
    const bool rewritten = p.catalogue.MergeSyncCopies();
    if (rewritten)
        std::cout << "merged\n";
    if (!rewritten && !p.catalogue.ListBehindLog())
        return;
    int keep = -1;
    if (p.catalogue.FollowLog(keep))
        std::cout << "followed\t" << p.grid.Rows() - 1 << "\n";
}

// What the running program is told to do besides following the folder.
struct RunPlan
{
    double seconds = 60;
    double every = 2;
    double offset = 0;
    std::string tag = "memo";
    std::string idPrefix = "memo";
    std::string deleteTag; // whose memos the deletes take: tag when empty
    int deleteEvery = 0;
    int undoEvery = 0;
    int captionEvery = 0;
};

// The running program's deletes: the oldest memo of deleteTag listed and not
// deleted here before, and the undo of the delete made last.
class RunDeletes
{
public:
    RunDeletes(Program& p, const std::string& tag) : m_p(p), m_prefix(tag + "-") {}

    void DeleteOldest()
    {
        for (int r = 1; r < m_p.grid.Rows(); ++r) {
            const std::string title = DecodeCp932(m_p.grid.cell(r, 1));
            if (!title.starts_with(m_prefix) || m_tried.count(title))
                continue;
            // A delete refused (the log changed under it) is made again later.
            if (Delete(m_p, DecodeCp932(m_p.grid.cell(r, 2)))) {
                m_tried.insert(title);
                std::cout << "gone\t" << title << "\n";
                m_last = title;
                ++m_deletes;
            }
            return;
        }
    }
    int deletes() const { return m_deletes; }

    // Takes back the delete made last, when it is still this run's latest.
    void UndoLast()
    {
        if (m_last.empty())
            return;
        const std::string title = m_last;
        m_last.clear();
        const bool back = m_p.catalogue.CanUndoDelete() && m_p.catalogue.UndoDelete();
        std::cout << (back ? "undone\t" : "not undone\t") << title << "\n";
    }

private:
    Program& m_p;
    std::string m_prefix;
    std::set<std::string> m_tried; // deleted here
    std::string m_last;
    int m_deletes = 0;
};

// Follows until the caller closes standard input, or at most until `last`.
void FollowUntilClosed(Program& p, Clock::time_point last)
{
    for (;;) {
        Follow(p);
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, 100) > 0) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                break;
        }
        if (Clock::now() > last)
            break;
    }
}

// Stores "TAG-k" every `every` seconds from `offset` on for `seconds`, and
// between stores follows the log as the window does (with the deletes, undos
// and settings saves the plan asks for). Then goes on following until standard
// input ends (the caller holds it while the engine settles), or at most
// 2 * `seconds` + 30 from the start, and prints the rows it shows then.
int Run(Program& p, const RunPlan& plan)
{
    RunDeletes deletes(p, plan.deleteTag.empty() ? plan.tag : plan.deleteTag);
    const auto start = Clock::now();
    auto at = [&](double s) {
        return start +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    int k = 0;
    int failed = 0;
    bool undoDue = false;
    for (double next = plan.offset; plan.every > 0 && next < plan.seconds; next += plan.every) {
        while (Clock::now() < at(next)) {
            Follow(p);
            std::this_thread::sleep_until(
                std::min(at(next), Clock::now() + std::chrono::milliseconds(100)));
        }
        Follow(p);
        if (undoDue) {
            deletes.UndoLast();
            undoDue = false;
        }
        ++k;
        if (!Store(p, plan.tag + "-" + std::to_string(k), plan.idPrefix + "-" + std::to_string(k)))
            ++failed;
        if (plan.deleteEvery > 0 && k % plan.deleteEvery == 0) {
            const int before = deletes.deletes();
            deletes.DeleteOldest();
            undoDue = plan.undoEvery > 0 && deletes.deletes() > before &&
                      deletes.deletes() % plan.undoEvery == 0;
        }
        if (plan.captionEvery > 0 && k % plan.captionEvery == 0 &&
            !SaveCaption(p, plan.tag + " " + std::to_string(k)))
            ++failed;
        std::cout.flush();
    }
    std::cout << "stores done\t" << k << "\n";
    std::cout.flush();
    FollowUntilClosed(p, at(2 * plan.seconds + 30));
    // What the running program shows at the end, to hold against its log.
    for (int r = 1; r < p.grid.Rows(); ++r)
        std::cout << "shown\t" << DecodeCp932(p.grid.cell(r, 2)) << "\t"
                  << DecodeCp932(p.grid.cell(r, 1)) << "\n";
    return failed == 0 ? 0 : 1;
}

int Usage()
{
    std::cerr << "usage: sync_driver FOLDER store TITLE [ID] | delete FILE | settings caption X | "
                 "startup | list | check | run --seconds S --every E --offset O --tag T "
                 "[--id-prefix P] [--delete-every D [--delete-tag T2] [--undo-every U]] "
                 "[--caption-every C]; any of them [--clock-ahead SECONDS]\n";
    return 2;
}

// The run's options, or nothing on wrong use.
std::optional<RunPlan> ParseRunPlan(const std::vector<std::string>& args)
{
    if (args.size() % 2 != 0)
        return std::nullopt;
    RunPlan plan;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "--seconds")
            plan.seconds = std::atof(value.c_str());
        else if (name == "--every")
            plan.every = std::atof(value.c_str());
        else if (name == "--offset")
            plan.offset = std::atof(value.c_str());
        else if (name == "--tag")
            plan.tag = value;
        else if (name == "--id-prefix")
            plan.idPrefix = value;
        else if (name == "--delete-tag")
            plan.deleteTag = value;
        else if (name == "--delete-every")
            plan.deleteEvery = std::atoi(value.c_str());
        else if (name == "--undo-every")
            plan.undoEvery = std::atoi(value.c_str());
        else if (name == "--caption-every")
            plan.captionEvery = std::atoi(value.c_str());
        else
            return std::nullopt;
    }
    return plan;
}

// Takes "--clock-ahead SECONDS" out of args, wherever it stands.
long long TakeClockAhead(std::vector<std::string>& args)
{
    long long ahead = 0;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--clock-ahead") {
            ahead = std::atoll(args[i + 1].c_str());
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            break;
        }
    return ahead;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string folder = argv[1];
    const std::string command = argv[2];
    std::vector<std::string> args(argv + 3, argv + argc);
    const long long ahead = TakeClockAhead(args);

    // A program holds the lock for its run; a driver started while another
    // holds it waits for it, as the user would.
    std::optional<ProgramLock> lock;
    for (int attempt = 0;; ++attempt) {
        Result<ProgramLock> taken = ProgramLock::Acquire(folder);
        if (taken) {
            lock.emplace(std::move(taken.value()));
            break;
        }
        if (!taken.error().is(ErrorCode::LockHeld) || attempt == 100) {
            std::cerr << "the program lock cannot be taken\n";
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    if (command == "list" || command == "check") {
        MemoStore store(folder);
        return command == "list" ? List(store) : Check(store);
    }

    Program p(folder, ahead);
    p.catalogue.StartUp();
    if (command == "startup") {
        // The window's look at the folder once it stands.
        Follow(p);
        return 0;
    }
    if (command == "settings" && args.size() == 2 && args[0] == "caption")
        return SaveCaption(p, args[1]) ? 0 : 1;
    if (command == "store" && (args.size() == 1 || args.size() == 2))
        return Store(p, args[0], args.size() == 2 ? args[1] : args[0]) ? 0 : 1;
    if (command == "delete" && args.size() == 1)
        return Delete(p, args[0]) ? 0 : 1;
    if (command == "run") {
        const std::optional<RunPlan> plan = ParseRunPlan(args);
        return plan ? Run(p, *plan) : Usage();
    }
    return Usage();
}
