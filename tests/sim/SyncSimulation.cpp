#include "SyncSimulation.h"

#include "catalogue/commands/Catalogue.h"
#include "catalogue/commands/CatalogueCheck.h"
#include "catalogue/commands/SettingsCommands.h"
#include "catalogue/grid/MemoGrid.h"
#include "catalogue/ports/MemoTrash.h"
#include "catalogue/sync/SyncMerge.h"
#include "store/MemoStore.h"
#include "store/engine/SyncEngine.h"
#include "store/memos/CommandJournal.h"
#include "support/FakePorts.h"
#include "support/ForwardingFileSystem.h"
#include "support/MemoryFileSystem.h"
#include "support/SyncthingModel.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

namespace patapata::sim {

namespace {

using test::ClockedView;
using test::MemoryFileSystem;
using test::SyncthingModel;

constexpr std::int64_t kSecond = 1000000000;
const std::string kTitle = "ぱたぱたノート";

// A kill: thrown at the k-th change of the disk, before it is made.
struct Killed
{};

// What a history's machines do, as a user and a disk see it.
struct World;

// One run of the program on one machine: its own view of the disk (its
// descriptors, its clock), and the commands over it. Made anew at a restart.
class KillingFileSystem : public test::ForwardingFileSystem
{
public:
    KillingFileSystem(FileSystem& inner, World& world) : ForwardingFileSystem(inner), m_world(world)
    {}
    int killAt = 0; // the change of the disk that kills the run (0: none)
    int changes = 0;
    bool dead = false;

    int open(const std::string& path, int flags, mode_t mode, int& fd) override;
    int write(int fd, const char* from, std::size_t size, std::size_t& written) override;
    int fsync(int fd) override;
    int ftruncate(int fd, off_t length) override;
    int truncate(const std::string& path, off_t length) override;
    int rename(const std::string& from, const std::string& to) override;
    int renameNoReplace(const std::string& from, const std::string& to) override;
    int renameExchange(const std::string& from, const std::string& to) override;
    int link(const std::string& from, const std::string& to) override;
    int unlink(const std::string& path) override;
    int mkdir(const std::string& path, mode_t mode) override;
    int rmdir(const std::string& path) override;
    int close(int fd) override { return ForwardingFileSystem::close(fd); }
    int read(int fd, char* to, std::size_t room, std::size_t& got) override
    {
        if (dead)
            return EIO;
        interleave();
        return ForwardingFileSystem::read(fd, to, room, got);
    }
    int stat(const std::string& path, struct stat& st) override
    {
        if (dead)
            return EIO;
        interleave();
        return ForwardingFileSystem::stat(path, st);
    }
    int lstat(const std::string& path, struct stat& st) override
    {
        if (dead)
            return EIO;
        interleave();
        return ForwardingFileSystem::lstat(path, st);
    }
    int listFolder(const std::string& path, std::vector<std::string>& names) override
    {
        if (dead)
            return EIO;
        interleave();
        return ForwardingFileSystem::listFolder(path, names);
    }

private:
    // A change of the disk: the kill comes before the k-th.
    int change()
    {
        if (dead)
            return EIO;
        interleave();
        if (killAt > 0 && ++changes == killAt) {
            dead = true;
            throw Killed{};
        }
        return 0;
    }
    void interleave();
    void traceCall(const std::string& what);
    World& m_world;
};

#define PATAPATA_CHANGE(call)                                                                      \
    if (const int failed = change(); failed != 0)                                                  \
        return failed;                                                                             \
    return call;

int KillingFileSystem::open(const std::string& path, int flags, mode_t mode, int& fd)
{
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0) {
        PATAPATA_CHANGE(ForwardingFileSystem::open(path, flags, mode, fd));
    }
    if (dead)
        return EIO;
    interleave();
    return ForwardingFileSystem::open(path, flags, mode, fd);
}
int KillingFileSystem::write(int fd, const char* from, std::size_t size, std::size_t& written)
{
    PATAPATA_CHANGE(ForwardingFileSystem::write(fd, from, size, written));
}
int KillingFileSystem::fsync(int fd)
{
    PATAPATA_CHANGE(ForwardingFileSystem::fsync(fd));
}
int KillingFileSystem::ftruncate(int fd, off_t length)
{
    PATAPATA_CHANGE(ForwardingFileSystem::ftruncate(fd, length));
}
int KillingFileSystem::truncate(const std::string& path, off_t length)
{
    PATAPATA_CHANGE(ForwardingFileSystem::truncate(path, length));
}
int KillingFileSystem::rename(const std::string& from, const std::string& to)
{
    traceCall("rename " + from + " " + to);
    PATAPATA_CHANGE(ForwardingFileSystem::rename(from, to));
}
int KillingFileSystem::renameNoReplace(const std::string& from, const std::string& to)
{
    traceCall("renameNoReplace " + from + " " + to);
    PATAPATA_CHANGE(ForwardingFileSystem::renameNoReplace(from, to));
}
int KillingFileSystem::renameExchange(const std::string& from, const std::string& to)
{
    PATAPATA_CHANGE(ForwardingFileSystem::renameExchange(from, to));
}
int KillingFileSystem::link(const std::string& from, const std::string& to)
{
    PATAPATA_CHANGE(ForwardingFileSystem::link(from, to));
}
int KillingFileSystem::unlink(const std::string& path)
{
    traceCall("unlink " + path);
    PATAPATA_CHANGE(ForwardingFileSystem::unlink(path));
}
int KillingFileSystem::mkdir(const std::string& path, mode_t mode)
{
    PATAPATA_CHANGE(ForwardingFileSystem::mkdir(path, mode));
}
int KillingFileSystem::rmdir(const std::string& path)
{
    PATAPATA_CHANGE(ForwardingFileSystem::rmdir(path));
}

#undef PATAPATA_CHANGE

// The user's trash on one machine, on the memory disk.
class SimTrash : public MemoTrash
{
public:
    SimTrash(FileSystem& fs, std::string folder) : m_fs(fs), m_folder(std::move(folder)) {}
    Moved MoveToTrash(const std::string& path) override
    {
        Moved moved;
        const std::string name = path.substr(path.rfind('/') + 1);
        for (int n = 0; n < 1000; ++n) {
            const std::string to = m_folder + "/" + std::to_string(n) + "-" + name;
            const int failed = m_fs.renameNoReplace(path, to);
            if (failed == 0) {
                moved.trashed = true;
                moved.filePath = to;
                return moved;
            }
            if (failed != EEXIST) {
                moved.why = Refusal::MoveFailed;
                moved.sysErrno = failed;
                return moved;
            }
        }
        moved.why = Refusal::MoveFailed;
        return moved;
    }

private:
    FileSystem& m_fs;
    std::string m_folder;
};

std::string machineName(int m)
{
    return std::string("MACHINE") + static_cast<char>('A' + m);
}

std::string rootOf(int m)
{
    return "/m" + std::to_string(m) + "/prog";
}

struct Proc
{
    Proc(World& world, MemoryFileSystem& disk, test::Clock clock, int m)
        : view(disk, std::move(clock)), fs(view, world), store(rootOf(m), PathStyle::Posix, fs),
          trash(fs, "/m" + std::to_string(m) + "/trash"),
          journal(fs, CommandJournal::PathFor("/m" + std::to_string(m) + "/state", rootOf(m))),
          merge(store, "", &trash), catalogue(store, grid, ui, launcher), settings(store),
          check(store)
    {
        merge.setMachine(machineName(m));
        catalogue.setTrash(&trash);
        catalogue.setJournal(&journal);
        catalogue.setSyncMerge(&merge);
        catalogue.setToday([] { return std::string("26/12/20"); });
        settings.setSyncMerge(&merge);
        check.setSyncMerge(&merge);
    }
    ClockedView view;
    KillingFileSystem fs;
    MemoStore store;
    MemoGrid grid;
    test::FakeUi ui;
    test::FakeLauncher launcher;
    SimTrash trash;
    CommandJournal journal;
    SyncMerge merge;
    Catalogue catalogue;
    SettingsCommands settings;
    CatalogueCheck check;
};

// What the user did to one memo, by the text only it holds.
struct MemoFate
{
    std::string title;
    int machine = 0;
    bool stored = false;  // told "N.txtで登録しました。"
    bool maybe = false;   // a store killed: stored or still in the working memo
    bool deleted = false; // a delete told done, not undone since
    bool maybeDeleted = false;
    std::string seenByDelete; // the text the delete saw
    std::vector<std::string> edits;
};

struct World
{
    explicit World(const History& h) : history(h), rng(h.seed)
    {
        now = 1798000000 * kSecond; // late December 2026
        disk.setClock([this] { return now; });
        std::vector<SyncthingModel::Machine> machines;
        for (int m = 0; m < h.machines; ++m) {
            disk.MakeFolders(rootOf(m));
            disk.MakeFolders("/m" + std::to_string(m) + "/trash");
            disk.MakeFolders("/m" + std::to_string(m) + "/state");
            machines.push_back({rootOf(m), clockOf(m)});
        }
        engine = std::make_unique<SyncthingModel>(disk, std::move(machines), rng);
        engine->setTracing(false);
        procs.resize(static_cast<std::size_t>(h.machines));
    }

    test::Clock clockOf(int m)
    {
        const std::int64_t skew = static_cast<std::size_t>(m) < history.skew.size()
                                      ? history.skew[static_cast<std::size_t>(m)]
                                      : 0;
        return [this, skew] { return now + skew; };
    }

    void startProc(int m)
    {
        auto& slot = procs[static_cast<std::size_t>(m)];
        slot.reset();
        slot = std::make_unique<Proc>(*this, disk, clockOf(m), m);
        slot->catalogue.StartUp();
    }

    // Between any two calls of a program the engine may take a step.
    void interleave()
    {
        if (interleaving && history.withinCommands && (rng() % 8) == 0)
            static_cast<void>(engine->Step(rng));
    }

    const History& history;
    std::mt19937_64 rng;
    std::int64_t now = 0;
    MemoryFileSystem disk;
    std::unique_ptr<SyncthingModel> engine;
    std::vector<std::unique_ptr<Proc>> procs;
    std::map<std::string, MemoFate> memos;                      // by the memo's own text mark
    std::vector<std::vector<std::vector<std::string>>> deletes; // per machine, its undo stack
    std::set<std::string> captions{kTitle};
    int made = 0;
    bool interleaving = true;
    std::string problems;
};

void KillingFileSystem::interleave()
{
    m_world.interleave();
}

void KillingFileSystem::traceCall(const std::string& what)
{
    if (m_world.history.trace && what.find("/memodata/") != std::string::npos &&
        what.find(".tmp") == std::string::npos)
        std::cerr << "  program: " << what << "\n";
}

World* g_world = nullptr;

// The store's waits for the engine are the engine's steps here.
void enginePause(std::chrono::milliseconds)
{
    if (g_world)
        static_cast<void>(g_world->engine->Step(g_world->rng));
}

std::string markOf(std::string_view text)
{
    const std::size_t at = text.find("mark ");
    if (at == std::string_view::npos)
        return {};
    const std::size_t end = text.find_first_of("\r\n", at);
    return std::string(text.substr(at, end - at));
}

std::string fieldOf(std::string_view line, int i)
{
    std::size_t from = 0;
    for (int k = 0; k < i; ++k) {
        from = line.find('\t', from);
        if (from == std::string_view::npos)
            return {};
        ++from;
    }
    return std::string(line.substr(from, line.find('\t', from) - from));
}

// Follows the folder as the window does at a change of it.
void follow(Proc& p)
{
    if (p.catalogue.LookAtLog()) {
        int keep = -1;
        static_cast<void>(p.catalogue.FollowLog(keep));
    }
}

void store(World& w, Proc& p, int m, const Op& op)
{
    const std::string mark = "mark " + std::to_string(++w.made);
    const std::string title = "memo " + std::to_string(w.made);
    w.disk.PutFile(rootOf(m) + "/memowork.txt", title + "\r\n" + mark + "\r\n", w.now);
    MemoFate& fate = w.memos[mark];
    fate.title = title;
    fate.machine = m;
    fate.maybe = true;
    p.ui.title = title;
    p.ui.boxes.clear();
    p.fs.killAt = op.killAt;
    p.catalogue.StoreMemo();
    for (const auto& box : p.ui.boxes)
        if (box.text.ends_with("で登録しました。")) {
            fate.stored = true;
            fate.maybe = false;
        }
    if (!fate.stored && op.killAt == 0)
        fate.maybe =
            false; // refused (a number at its limit, a write failed): still in the working memo
}

std::vector<int> pickRows(Proc& p, std::mt19937_64& rng, bool many)
{
    const int rows = p.grid.Rows();
    if (rows < 2)
        return {};
    const int first = 1 + static_cast<int>(rng() % static_cast<std::uint64_t>(rows - 1));
    int last = first;
    if (many)
        last = std::min(rows - 1, first + static_cast<int>(rng() % 4));
    std::vector<int> out;
    for (int r = first; r <= last; ++r)
        out.push_back(r);
    return out;
}

void deleteRows(World& w, Proc& p, int m, const Op& op, bool many)
{
    std::mt19937_64 rng(op.seed);
    const std::vector<int> rows = pickRows(p, rng, many);
    if (rows.empty())
        return;
    std::vector<std::pair<std::string, std::string>> seen; // mark, text
    for (int r : rows) {
        // The memo the user sees in the row is the one deleted, whatever its file holds now.
        const std::string title = fieldOf(p.grid.line(r), 1);
        const std::string file = fieldOf(p.grid.line(r), 2);
        const std::optional<std::string> text = w.disk.bytes(rootOf(m) + "/memodata/" + file);
        if (title.starts_with("memo "))
            seen.emplace_back("mark " + title.substr(5), text.value_or(""));
    }
    p.grid.setRow(rows.front());
    p.grid.selectRows(rows.front(), rows.back());
    p.ui.answers.assign(rows.size(), true);
    p.ui.boxes.clear();
    for (const auto& [mark, text] : seen)
        w.memos[mark].maybeDeleted = true;
    auto rowsShown = [&](const char* when) {
        if (!w.history.trace)
            return;
        std::cerr << "  rows " << when << ":";
        for (int r = 1; r < p.grid.Rows(); ++r)
            std::cerr << " [" << fieldOf(p.grid.line(r), 1) << " " << fieldOf(p.grid.line(r), 2)
                      << "]";
        std::cerr << " deleting " << rows.front() << "-" << rows.back() << "\n";
    };
    rowsShown("before");
    p.fs.killAt = op.killAt;
    p.catalogue.DeleteSelected();
    rowsShown("after");
    std::vector<std::string> done;
    for (const auto& [mark, text] : seen) {
        MemoFate& fate = w.memos[mark];
        // Done when the row is gone from the list.
        bool gone = true;
        for (int r = 1; r < p.grid.Rows(); ++r)
            if (fieldOf(p.grid.line(r), 1) == fate.title)
                gone = false;
        if (gone && op.killAt == 0) {
            fate.deleted = true;
            fate.maybeDeleted = false;
            fate.seenByDelete += text; // an edit any delete saw is no edit it missed
            done.push_back(mark);
        } else if (op.killAt == 0) {
            fate.maybeDeleted = false;
        }
    }
    // Only a delete that put files in the trash can be undone.
    std::vector<std::string> undoable;
    for (const auto& [mark, text] : seen)
        if (!text.empty() && std::find(done.begin(), done.end(), mark) != done.end())
            undoable.push_back(mark);
    if (!undoable.empty())
        w.deletes[static_cast<std::size_t>(m)].push_back(undoable);
}

void undo(World& w, Proc& p, int m, const Op& op)
{
    std::vector<std::vector<std::string>>& stack = w.deletes[static_cast<std::size_t>(m)];
    if (stack.empty()) {
        static_cast<void>(p.catalogue.UndoDelete());
        return;
    }
    std::vector<std::string> last = stack.back();
    for (const std::string& mark : last)
        w.memos[mark].maybeDeleted = true;
    p.fs.killAt = op.killAt;
    const bool undone = p.catalogue.UndoDelete();
    for (const std::string& mark : last) {
        MemoFate& fate = w.memos[mark];
        if (op.killAt == 0) {
            fate.maybeDeleted = false;
            if (undone)
                fate.deleted = false;
        }
    }
    if (undone || op.killAt == 0)
        stack.pop_back();
}

void reedit(World& w, Proc& p, int m, const Op& op)
{
    std::mt19937_64 rng(op.seed);
    const std::vector<int> rows = pickRows(p, rng, false);
    if (rows.empty())
        return;
    const std::string path = rootOf(m) + "/memodata/" + fieldOf(p.grid.line(rows.front()), 2);
    const std::optional<std::string> text = w.disk.bytes(path);
    if (!text || markOf(*text).empty())
        return;
    const std::string edit = "edit " + std::to_string(++w.made) + " on " + std::to_string(m);
    w.disk.PutFile(path, *text + edit + "\r\n",
                   w.now + (m < static_cast<int>(w.history.skew.size())
                                ? w.history.skew[static_cast<std::size_t>(m)]
                                : 0));
    w.memos[markOf(*text)].edits.push_back(edit);
}

void caption(World& w, Proc& p, const Op& op)
{
    const std::string text = "caption " + std::to_string(++w.made);
    p.fs.killAt = op.killAt;
    const SettingsCommands::Read read = p.settings.ReadSettings();
    if (!read.editor)
        return;
    const SettingsCommands::Saved saved = p.settings.SaveSettings(*read.editor, text);
    w.captions.insert(text);
    static_cast<void>(saved);
}

void checkAndMend(Proc& p, const Op& op)
{
    const CheckReport report = p.check.Run();
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < report.findings.size(); ++i)
        if (report.findings[i].canMend)
            chosen.push_back(i);
    p.fs.killAt = op.killAt;
    if (!chosen.empty())
        static_cast<void>(p.check.Mend(report, chosen));
    follow(p);
}

void runOp(World& w, const Op& op)
{
    const int m = op.machine;
    Proc& p = *w.procs[static_cast<std::size_t>(m)];
    p.fs.killAt = 0;
    p.fs.changes = 0;
    std::mt19937_64 rng(op.seed);
    w.now += kSecond * static_cast<std::int64_t>(1 + rng() % 5);
    try {
        switch (op.kind) {
        case Op::Kind::Store:
            store(w, p, m, op);
            break;
        case Op::Kind::Delete:
        case Op::Kind::DeleteMany:
            follow(p);
            deleteRows(w, p, m, op, op.kind == Op::Kind::DeleteMany);
            break;
        case Op::Kind::Undo:
            undo(w, p, m, op);
            break;
        case Op::Kind::Reedit:
            follow(p);
            reedit(w, p, m, op);
            break;
        case Op::Kind::Caption:
            caption(w, p, op);
            break;
        case Op::Kind::Check:
            checkAndMend(p, op);
            break;
        case Op::Kind::Restart:
            w.startProc(m);
            w.deletes[static_cast<std::size_t>(m)].clear();
            break;
        case Op::Kind::Follow:
            p.fs.killAt = op.killAt;
            follow(p);
            break;
        case Op::Kind::Engine: {
            w.engine->ScanAll();
            const int steps = 1 + static_cast<int>(rng() % 30);
            for (int k = 0; k < steps; ++k)
                static_cast<void>(w.engine->Step(rng));
            break;
        }
        case Op::Kind::Link: {
            const std::size_t a = rng() % static_cast<std::size_t>(w.history.machines);
            const std::size_t b = rng() % static_cast<std::size_t>(w.history.machines);
            if (a != b)
                w.engine->SetLink(a, b, !w.engine->linked(a, b));
            break;
        }
        }
        // A restart made a new run: p is gone.
        w.procs[static_cast<std::size_t>(m)]->fs.killAt = 0;
    } catch (const Killed&) {
        // The run is gone; the next one starts on what the disk holds.
        w.startProc(m);
        w.deletes[static_cast<std::size_t>(m)].clear();
    }
}

// A fingerprint of every machine's files.
std::string diskState(const World& w)
{
    std::string state;
    for (int m = 0; m < w.history.machines; ++m)
        w.disk.ForEachBelow(
            rootOf(m), [&](const std::string& path, const MemoryFileSystem::Entry& e) {
                if (path == "memo.lock")
                    return;
                state += path + (e.bytes ? ":" + *e.bytes : std::string("/")) + "\n";
            });
    return state;
}

bool settle(World& w)
{
    for (std::size_t a = 0; a < static_cast<std::size_t>(w.history.machines); ++a)
        for (std::size_t b = a + 1; b < static_cast<std::size_t>(w.history.machines); ++b)
            w.engine->SetLink(a, b, true);
    w.interleaving = false;
    std::string before;
    for (int round = 0; round < 40; ++round) {
        w.now += 10 * kSecond;
        if (!w.engine->Settle(w.rng))
            return false;
        for (int m = 0; m < w.history.machines; ++m)
            follow(*w.procs[static_cast<std::size_t>(m)]);
        w.engine->ScanAll();
        const std::string now = diskState(w);
        if (now == before && w.engine->idle())
            return true;
        before = now;
    }
    return false;
}

std::string check(World& w)
{
    std::ostringstream out;
    auto fail = [&](const std::string& what) { out << what << "\n"; };
    const std::string log0 = w.disk.bytes(rootOf(0) + "/memodata/memo.csv").value_or("<none>");
    for (int m = 1; m < w.history.machines; ++m)
        if (w.disk.bytes(rootOf(m) + "/memodata/memo.csv").value_or("<none>") != log0)
            fail("I4: memo.csv differs on machine " + std::to_string(m));
    // The rows, and what each one opens.
    std::vector<std::string> lines;
    {
        std::string_view rest = log0;
        while (!rest.empty()) {
            const std::size_t end = rest.find("\r\n");
            lines.emplace_back(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        }
    }
    const std::string data = rootOf(0) + "/memodata/";
    std::map<std::string, std::vector<std::string>> rowsOf; // mark -> texts of its rows
    std::set<std::string> listedFiles;
    int highest = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string file = fieldOf(lines[i], 2);
        const std::string title = fieldOf(lines[i], 1);
        listedFiles.insert(file);
        highest = std::max(highest, MemoNumberOf(file));
        const std::optional<std::string> text = w.disk.bytes(data + file);
        if (!text) {
            fail("I3: row with no file: " + lines[i]);
            continue;
        }
        const std::string mark = markOf(*text);
        const auto fate = w.memos.find(mark);
        if (fate == w.memos.end()) {
            fail("I1: row opens no memo: " + lines[i]);
            continue;
        }
        if (fate->second.title != title)
            fail("I1: row opens another memo: " + lines[i] + " holds " + mark);
        rowsOf[mark].push_back(*text);
    }
    for (const std::string& name : w.disk.names(data)) {
        if (name.find(".sync-conflict-") != std::string::npos)
            fail("I5: conflict copy left: " + name);
        else if (MemoNumberOf(name) > 0 && !listedFiles.contains(name))
            fail("I3: memo file not listed: " + name);
    }
    for (const std::string& name : w.disk.names(rootOf(0)))
        if (name.find(".sync-conflict-") != std::string::npos)
            fail("I5: conflict copy left: " + name);
    for (const auto& [mark, fate] : w.memos) {
        const auto rows = rowsOf.find(mark);
        const int count = rows == rowsOf.end() ? 0 : static_cast<int>(rows->second.size());
        std::set<std::string> texts;
        if (rows != rowsOf.end())
            texts.insert(rows->second.begin(), rows->second.end());
        if (static_cast<std::size_t>(count) != texts.size())
            fail("I1: " + mark + " listed " + std::to_string(count) + " times");
        // An edit the delete never saw brings the memo back.
        bool unseenEdit = false;
        for (const std::string& edit : fate.edits)
            if (fate.seenByDelete.find(edit) == std::string::npos)
                unseenEdit = true;
        if (fate.maybe || fate.maybeDeleted)
            continue;
        if (fate.stored && !fate.deleted && count == 0)
            fail("I1: " + mark + " stored, never deleted, not listed");
        if (fate.stored && fate.deleted && count > 0 && !unseenEdit)
            fail("I2: " + mark + " deleted, listed again");
        if (fate.stored && fate.deleted && count == 0 && unseenEdit)
            fail("I3: " + mark + " brought back by an edit, not listed");
        if (count > 0 && (!fate.deleted || unseenEdit))
            for (const std::string& edit : fate.edits) {
                bool kept = false;
                for (const std::string& text : texts)
                    kept = kept || text.find(edit) != std::string::npos;
                if (!kept && fate.seenByDelete.find(edit) == std::string::npos && !fate.deleted)
                    fail("I1: " + mark + " lost its " + edit);
            }
    }
    const std::optional<std::string> ini = w.disk.bytes(rootOf(0) + "/memo.ini");
    if (ini) {
        const std::optional<std::string> number = MemoStore::SettingValueIn(*ini, Setting::Number);
        if (!number || std::atoi(number->c_str()) < highest)
            fail("I4: [NUMBER] " + number.value_or("none") + " below " + std::to_string(highest));
    }
    if (!out.str().empty() && w.history.trace) {
        std::string shown = log0;
        for (char& c : shown)
            if (c == '\r' || c == '\n')
                c = '|';
        out << "the log: " << shown << "\n";
    }
    return out.str();
}

} // namespace

History MakeHistory(int machines, int ops, std::uint64_t seed, const Options& options)
{
    std::mt19937_64 rng(seed);
    History h;
    h.machines = machines;
    h.seed = seed;
    h.withinCommands = options.withinCommands;
    for (int m = 0; m < machines; ++m)
        h.skew.push_back(options.skew && m == machines - 1 && rng() % 2 ? 3600 * kSecond : 0);
    using K = Op::Kind;
    std::vector<std::pair<K, int>> weights = {{K::Store, 24},  {K::Delete, 8},  {K::DeleteMany, 3},
                                              {K::Undo, 5},    {K::Follow, 10}, {K::Engine, 25},
                                              {K::Caption, 3}, {K::Restart, 2}};
    if (options.reedits)
        weights.push_back({K::Reedit, 5});
    if (options.checks)
        weights.push_back({K::Check, 2});
    if (options.partitions)
        weights.push_back({K::Link, 4});
    int total = 0;
    for (const auto& [kind, weight] : weights)
        total += weight;
    for (int i = 0; i < ops; ++i) {
        Op op;
        int pick = static_cast<int>(rng() % static_cast<std::uint64_t>(total));
        for (const auto& [kind, weight] : weights) {
            if (pick < weight) {
                op.kind = kind;
                break;
            }
            pick -= weight;
        }
        op.machine = static_cast<int>(rng() % static_cast<std::uint64_t>(machines));
        op.seed = rng();
        const bool killable = op.kind == K::Store || op.kind == K::Delete ||
                              op.kind == K::DeleteMany || op.kind == K::Undo ||
                              op.kind == K::Caption || op.kind == K::Check || op.kind == K::Follow;
        if (options.kills && killable && rng() % 10 == 0)
            op.killAt = 1 + static_cast<int>(rng() % 24);
        h.ops.push_back(op);
    }
    return h;
}

std::optional<std::string> Run(const History& history)
{
    World w(history);
    g_world = &w;
    SetEnginePause(enginePause);
    w.deletes.resize(static_cast<std::size_t>(history.machines));
    std::string problems;
    try {
        // The first machine makes the catalogue; the others start on its files.
        w.startProc(0);
        w.engine->ScanAll();
        w.engine->Settle(w.rng);
        for (int m = 1; m < history.machines; ++m)
            w.startProc(m);
        const bool tracing = history.trace;
        w.engine->setTracing(tracing);
        std::size_t printed = 0;
        auto show = [&](const std::string& when) {
            if (!tracing)
                return;
            std::cerr << "=== " << when << "\n";
            for (; printed < w.engine->trace().size(); ++printed)
                std::cerr << "  engine: " << w.engine->trace()[printed] << "\n";
            for (int m = 0; m < history.machines; ++m) {
                std::cerr << " machine " << m << ":\n";
                w.disk.ForEachBelow(
                    rootOf(m), [&](const std::string& path, const MemoryFileSystem::Entry& e) {
                        if (!e.bytes)
                            return;
                        std::string text = *e.bytes;
                        for (char& c : text)
                            if (c == '\r')
                                c = ' ';
                            else if (c == '\n')
                                c = '|';
                        std::cerr << "   " << path << ": " << text.substr(0, 400) << "\n";
                    });
            }
        };
        show("start");
        for (const Op& op : history.ops) {
            runOp(w, op);
            show("after op " + std::to_string(static_cast<int>(op.kind)) + " on " +
                 std::to_string(op.machine));
        }
        if (!settle(w))
            problems = "I5: the machines never settled\n";
        show("settled");
        problems += check(w);
    } catch (const Killed&) {
        problems = "a kill outside an op\n";
    }
    w.procs.clear();
    g_world = nullptr;
    SetEnginePause(nullptr);
    if (problems.empty())
        return std::nullopt;
    return problems;
}

History Shrink(History history)
{
    for (bool smaller = true; smaller;) {
        smaller = false;
        for (std::size_t chunk = std::max<std::size_t>(1, history.ops.size() / 2); chunk >= 1;
             chunk /= 2) {
            for (std::size_t at = 0; at + chunk <= history.ops.size();) {
                History less = history;
                less.ops.erase(less.ops.begin() + static_cast<long>(at),
                               less.ops.begin() + static_cast<long>(at + chunk));
                const std::optional<std::string> broke = Run(less);
                const char* match = std::getenv("PATAPATA_SIM_MATCH");
                if (broke && (!match || broke->find(match) != std::string::npos)) {
                    history = std::move(less);
                    smaller = true;
                } else {
                    at += chunk;
                }
            }
            if (chunk == 1)
                break;
        }
    }
    return history;
}

std::string Describe(const History& history)
{
    static const char* kNames[] = {"store", "delete",  "delete-many", "undo",   "reedit", "caption",
                                   "check", "restart", "follow",      "engine", "link"};
    std::ostringstream out;
    out << history.machines << " machines, seed " << history.seed << ", skew";
    for (std::int64_t s : history.skew)
        out << " " << s / kSecond << "s";
    out << "\n";
    for (const Op& op : history.ops) {
        out << "  " << kNames[static_cast<int>(op.kind)] << " on " << op.machine << " (seed "
            << op.seed << ")";
        if (op.killAt > 0)
            out << " killed at change " << op.killAt;
        out << "\n";
    }
    return out.str();
}

} // namespace patapata::sim
