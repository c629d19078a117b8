// Every system call of a store, a delete, a settings save and a first start,
// stopped at (a kill) and failed (ENOSPC, EIO) in turn: after each, the files
// must keep every memo in reach, hold old or new bytes only, keep every log
// line nobody deleted, and agree with what the user was told; the next start
// must clean up after a kill, and finish (or take back) the command the kill
// cut short, so that every memo file is listed and every row has its file.
#include "catalogue/commands/Catalogue.h"
#include "catalogue/grid/MemoGrid.h"
#include "store/MemoStore.h"
#include "store/memos/CommandJournal.h"
#include "store/os/ProgramLock.h"
#include "support/CatalogueScene.h"
#include "support/FakePorts.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace patapata {
namespace {

namespace fs = std::filesystem;
using test::FaultyFileSystem;
using test::FsCallRecord;
using test::Hex;
using test::TestFolder;

using test::Snapshot;
using test::Tree;
const std::string kFolder = "<folder>"; // as Snapshot marks a folder

std::optional<std::string> At(const Tree& tree, const std::string& name)
{
    auto it = tree.find(name);
    if (it == tree.end())
        return std::nullopt;
    return it->second;
}

std::string Describe(const Tree& tree)
{
    std::string out;
    for (const auto& [name, bytes] : tree)
        out += "  " + name + " = " + testing::PrintToString(bytes) + "\n";
    return out;
}

// The lines of a log by the program's rule (CR LF or a lone CR ends a line).
std::vector<std::string> Lines(const std::string& bytes)
{
    const LogLines lines{std::string(bytes)};
    return std::vector<std::string>(lines.begin(), lines.end());
}

// The file names a log lists (third fields).
std::vector<std::string> Listed(const std::optional<std::string>& log)
{
    std::vector<std::string> names;
    if (!log)
        return names;
    for (const std::string& line : Lines(*log)) {
        const std::size_t a = line.find('\t');
        const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b != std::string::npos)
            names.push_back(line.substr(b + 1, line.find('\t', b + 1) - b - 1));
    }
    return names;
}

bool Lists(const Tree& tree, const std::string& name)
{
    for (const std::string& n : Listed(At(tree, "memodata/memo.csv")))
        if (n == name)
            return true;
    return false;
}

// A temporary file of the program's own making, as a crash leaves it.
bool IsTemporary(const std::string& rel)
{
    static const std::regex name(R"((^|.*/)\..+\.tmp[0-9]+-[0-9]+$)");
    return std::regex_match(rel, name);
}

const std::string kOddBytes = Hex("87 90 81 BE ED 40 FA 5C 80 A0 FD FF");
const std::string kSettings =
    "[EDITOR]\r\nvi\r\n; " + kOddBytes + "\r\n[NUMBER]\r\n41\r\n[TITLE]\r\nT\r\n";
const std::string kSettingsTaken =
    "[EDITOR]\r\nvi\r\n; " + kOddBytes + "\r\n[NUMBER]\r\n42\r\n[TITLE]\r\nT\r\n";
const std::string kSettingsSaved = "[EDITOR]\r\nvim\r\n; " + kOddBytes +
                                   "\r\n[NUMBER]\r\n41\r\n[TITLE]\r\n" + Hex("91 E8") + "\r\n";
// A line with a fourth field and one with no TAB: any rewrite from the list's
// cells would change them.
const std::string kEntry2 = "24/01/02\t" + kOddBytes + "\t2.txt\tmore";
const std::string kEntry3 = "24/01/03\tsecond\t3.txt";
const std::string kNote = "a note without a tab";
const std::string kLog =
    MemoStore::LogHeaderBytes() + "\r\n" + kEntry2 + "\r\n" + kEntry3 + "\r\n" + kNote + "\r\n";
const std::string kMemo = "the memo\r\n" + kOddBytes;
const std::string kTemplate = "template\r\n";
const std::string kToday = "26/12/20";
const std::string kNewEntry = kToday + "\tnew\t42.txt";

// The working memo, two memos and a log whose lines a rewrite from the list
// would change (kEntry2, kNote).
void WithMemosAndOddLog(const TestFolder& dir)
{
    dir.write("memo.ini", kSettings);
    dir.write("form.txt", kTemplate);
    dir.write("memowork.txt", kMemo);
    dir.makeFolder("memodata");
    dir.write("memodata/memo.csv", kLog);
    dir.write("memodata/2.txt", "memo two\r\n");
    dir.write("memodata/3.txt", "memo three\r\n");
}

// One run of a road: the program's objects over a faulty file system, the
// journal of the command in progress in a state home of its own.
struct Run : test::CatalogueScene
{
    Run(const TestFolder& dir, FaultyFileSystem& fs, const std::string& journalPath)
        : CatalogueScene(dir.path(), fs, PathStyle::Posix), journal(fs, journalPath)
    {
        catalogue.setToday([] { return kToday; });
        catalogue.setJournal(&journal);
    }
    CommandJournal journal;
};

struct Outcome
{
    bool killed = false; // every call from the failed one on failed: nothing told counts
    FsCallRecord failed; // the (first) call failed
    const Run* run = nullptr;
    Tree before, after;
    std::string told; // every message, one a line
};

// Faults found in one outcome, each a sentence.
using Violations = std::vector<std::string>;
using Check = std::function<void(const Outcome&, Violations&)>;

struct Road
{
    const char* name;
    std::function<void(const TestFolder&)> setup;
    // Calls made before the fault may strike (the start before a command).
    std::function<void(Run&, FaultyFileSystem&)> prepare;
    std::function<void(Run&, FaultyFileSystem&)> act;
    Check check;
    // What the disk itself refuses, as an errno (a file system without links).
    std::function<int(const FsCallRecord&)> disk = {};
};

using test::NoLinks;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Files a road may change, with the contents each may hold; every other file
// must keep its bytes, and no file may appear but a crash's temporary.
void ExpectOnly(const Outcome& o,
                const std::map<std::string, std::vector<std::optional<std::string>>>& may,
                Violations& v)
{
    std::set<std::string> names;
    for (const Tree* t : {&o.before, &o.after})
        for (const auto& [name, bytes] : *t)
            names.insert(name);
    for (const std::string& name : names) {
        const auto now = At(o.after, name);
        if (now == At(o.before, name))
            continue;
        auto it = may.find(name);
        if (it != may.end() &&
            std::find(it->second.begin(), it->second.end(), now) != it->second.end())
            continue;
        // A crash's temporary, or one whose own unlink failed: the next start removes it.
        if (now && IsTemporary(name) &&
            (o.killed ||
             (o.failed.kind == test::FsCall::Unlink && o.failed.path.size() > name.size() &&
              o.failed.path.compare(o.failed.path.size() - name.size(), name.size(), name) == 0)))
            continue;
        v.push_back(name + " holds " + testing::PrintToString(now ? *now : "<none>"));
    }
}

void CheckStore(const Outcome& o, Violations& v)
{
    const auto none = std::optional<std::string>();
    const std::string withEntry = kLog + kNewEntry + "\r\n";
    ExpectOnly(o,
               {{"memo.ini", {kSettingsTaken}},
                {"memodata/42.txt", {kMemo}},
                {"memodata/memo.csv", {withEntry}},
                {"memowork.txt", {kTemplate, "\r\n\r\n", none}}},
               v);
    const bool listed = Lists(o.after, "42.txt");
    const bool inFile = At(o.after, "memodata/42.txt") == kMemo;
    const bool inWorking = At(o.after, "memowork.txt") == kMemo;
    if (!inWorking && !(listed && inFile))
        v.push_back("the memo is out of reach");
    if (listed && !inFile)
        v.push_back("the log lists 42.txt, which does not hold the memo");
    if (o.killed)
        return;
    if (Contains(o.told, "42.txtで登録しました。")) {
        if (!listed)
            v.push_back("told stored, but the log does not list it");
        if (o.run->grid.Rows() == 0 ||
            o.run->grid.cell(o.run->grid.Rows() - 1, 2) != std::string_view("42.txt"))
            v.push_back("told stored, but the list does not show it");
        if (inWorking && !Contains(o.told, "memowork.txt"))
            v.push_back("the working memo was not remade and nobody was told");
    } else {
        if (listed)
            v.push_back("the log lists a memo the user was not told was stored");
        if (!inWorking)
            v.push_back("told not stored, but the working memo is gone");
        if (At(o.after, "memodata/42.txt") && !Contains(o.told, "42.txt"))
            v.push_back("42.txt stays unlisted and unnamed");
        // An unlisted copy is removed again, unless that very removal failed.
        const bool removalFailed =
            o.failed.kind == test::FsCall::Unlink && Contains(o.failed.path, "memodata/42.txt");
        if (At(o.after, "memodata/42.txt") && !removalFailed)
            v.push_back("42.txt stays unlisted");
    }
}

void CheckDelete(const Outcome& o, Violations& v)
{
    const std::string kept =
        MemoStore::LogHeaderBytes() + "\r\n" + kEntry2 + "\r\n" + kNote + "\r\n";
    ExpectOnly(o, {{"memodata/3.txt", {std::nullopt}}, {"memodata/memo.csv", {kept}}}, v);
    const bool rewritten = At(o.after, "memodata/memo.csv") == kept;
    if (rewritten && At(o.after, "memodata/3.txt"))
        v.push_back("the log lost 3.txt's line, but the memo file is still there");
    if (o.killed)
        return;
    if (Contains(o.told, "元のまま") && rewritten)
        v.push_back("told the log is as it was, but it was rewritten");
    if (o.told.empty() && !rewritten)
        v.push_back("nothing told, but the log still lists the deleted memo");
}

void CheckSettingsSave(const Outcome& o, Violations& v)
{
    ExpectOnly(o, {{"memo.ini", {kSettingsSaved}}}, v);
}

void CheckFirstStart(const Outcome& o, Violations& v)
{
    const std::string header = MemoStore::LogHeaderBytes() + "\r\n";
    const std::string defaults = "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n1\r\n[TITLE]\r\n" +
                                 Hex("82 CF 82 BD 82 CF 82 BD 83 6D 81 5B 83 67") + "\r\n";
    ExpectOnly(o,
               {{"memo.lock", {""}},
                {"memo.ini", {defaults}},
                {"memodata", {kFolder}},
                {"memodata/memo.csv", {header}}},
               v);
    if (At(o.after, "memodata") && !At(o.after, "memodata/memo.csv") && !o.killed)
        v.push_back("a data folder without its log");
    // Without the lock the program says so and ends, touching nothing else.
    const bool lockFailed = o.failed.path.size() >= 9 &&
                            o.failed.path.compare(o.failed.path.size() - 9, 9, "memo.lock") == 0;
    if (o.killed || lockFailed)
        return;
    if (!At(o.after, "memo.ini") && !Contains(o.told, "memo.ini"))
        v.push_back("no settings file, and nobody was told");
    if (!At(o.after, "memodata/memo.csv") && !Contains(o.told, "memodata") &&
        !Contains(o.told, "memo.csv"))
        v.push_back("no data folder or log, and nobody was told which");
}

// The next start after any outcome: it leaves no temporary behind, the list
// it shows is the log, every memo file is listed and every row's memo file is
// there.
void CheckNextStart(const TestFolder& dir, const std::string& journalPath, Violations& v)
{
    auto lock = ProgramLock::Acquire(dir.path());
    FaultyFileSystem real;
    Run next(dir, real, journalPath);
    next.catalogue.StartUp();
    const Tree tree = Snapshot(dir);
    for (const auto& [name, bytes] : tree) {
        if (IsTemporary(name))
            v.push_back("the next start leaves " + name);
        const std::string inData = "memodata/";
        if (name.compare(0, inData.size(), inData) == 0 &&
            MemoNumberOf(name.substr(inData.size())) > 0 &&
            !Lists(tree, name.substr(inData.size())))
            v.push_back("after the next start " + name + " is not listed");
    }
    const std::vector<std::string> listed = Listed(At(tree, "memodata/memo.csv"));
    for (std::size_t i = 1; i < listed.size(); ++i) // after the header's
        if (!At(tree, "memodata/" + listed[i]))
            v.push_back("after the next start the row of " + listed[i] + " has no file");
    const auto log = At(tree, "memodata/memo.csv");
    if (log && next.catalogue.listLoadedFromLog()) {
        const std::vector<std::string> lines = Lines(*log);
        if (static_cast<int>(lines.size()) != next.grid.Rows())
            v.push_back("the next start shows " + std::to_string(next.grid.Rows()) +
                        " rows of a log of " + std::to_string(lines.size()) + " lines");
    }
}

Road StoreRoad()
{
    return {"store", WithMemosAndOddLog,
            [](Run& r, FaultyFileSystem&) {
                r.catalogue.StartUp();
                r.ui.boxes.clear();
                r.ui.title = "new";
            },
            [](Run& r, FaultyFileSystem&) { r.catalogue.StoreMemo(); }, CheckStore};
}

// The store where neither link() nor a no-replace rename exists: the name is
// reserved and the copy renamed over it; a crash may leave the empty reservation.
Road StoreOnExFatRoad()
{
    Road road = StoreRoad();
    road.name = "store (exFAT)";
    road.disk = NoLinks;
    road.check = [](const Outcome& o, Violations& v) {
        Outcome without = o;
        if (o.killed && At(o.after, "memodata/42.txt") == std::string())
            without.after.erase("memodata/42.txt");
        CheckStore(without, v);
    };
    return road;
}

Road DeleteRoad()
{
    return {"delete", WithMemosAndOddLog,
            [](Run& r, FaultyFileSystem&) {
                r.catalogue.StartUp();
                r.ui.boxes.clear();
                r.grid.selectRows(2, 2);
                r.ui.answers = {true};
            },
            [](Run& r, FaultyFileSystem&) { r.catalogue.DeleteSelected(); }, CheckDelete};
}

Result<Written> SaveBothSettings(MemoStore& store)
{
    return store.ReplaceSettings({{Setting::Editor, "vim"}, {Setting::Title, "題"}});
}

Road SettingsSaveRoad()
{
    return {"settings save", WithMemosAndOddLog, [](Run&, FaultyFileSystem&) {},
            [](Run& r, FaultyFileSystem&) { (void)SaveBothSettings(r.store); }, CheckSettingsSave};
}

Road FirstStartRoad()
{
    return {"first start", [](const TestFolder&) {}, [](Run&, FaultyFileSystem&) {},
            [](Run& r, FaultyFileSystem& fs) {
                auto lock = ProgramLock::Acquire(r.store.programFolder(), fs);
                if (!lock)
                    return; // the program says so and ends
                r.catalogue.StartUp();
            },
            CheckFirstStart};
}

struct Figures
{
    int calls = 0;     // fault runs made
    int violating = 0; // runs with at least one violation
};

// Runs the road clean once, then once per call, stopping there (kill) or
// failing that call alone with err.
Figures RunRoad(const Road& road, bool kill, int err)
{
    Figures figures;
    for (int n = 1;; ++n) {
        if (n > 2000) {
            ADD_FAILURE() << "the road never ran out of calls";
            break;
        }
        TestFolder dir;
        TestFolder state;
        const std::string journalPath = state.file("command.journal");
        road.setup(dir);
        FaultyFileSystem faulty;
        if (road.disk)
            faulty.failWhen(road.disk);
        Run run(dir, faulty, journalPath);
        road.prepare(run, faulty);
        const int base = static_cast<int>(faulty.calls().size());
        Outcome o;
        o.killed = kill;
        o.run = &run;
        o.before = Snapshot(dir);
        faulty.failWhen([&](const FsCallRecord& call) {
            const int at = call.index - base;
            if ((kill && at >= n) || at == n)
                return err;
            return road.disk ? road.disk(call) : 0;
        });
        road.act(run, faulty);
        faulty.failNothing();
        if (static_cast<int>(faulty.calls().size()) - base < n)
            break; // n is past the road's last call
        o.failed = faulty.calls()[static_cast<std::size_t>(base + n - 1)];
        ++figures.calls;
        o.after = Snapshot(dir);
        for (const auto& box : run.ui.boxes)
            o.told += box.text + "\n";
        Violations v;
        road.check(o, v);
        CheckNextStart(dir, journalPath, v);
        if (!v.empty()) {
            ++figures.violating;
            std::string all;
            for (const std::string& s : v)
                all += "  " + s + "\n";
            ADD_FAILURE() << road.name << (kill ? ", killed at " : ", failing ")
                          << test::Describe(o.failed) << " with " << std::strerror(err) << ":\n"
                          << all << "told:\n"
                          << o.told << "after:\n"
                          << Describe(o.after);
        }
    }
    return figures;
}

TEST(RoadFaults, EveryCallKilledOrFailedKeepsMemosLinesAndWords)
{
    const Road roads[] = {StoreRoad(), StoreOnExFatRoad(), DeleteRoad(), SettingsSaveRoad(),
                          FirstStartRoad()};
    struct Mode
    {
        const char* name;
        bool kill;
        int err;
    };
    const Mode modes[] = {{"kill", true, EIO}, {"ENOSPC", false, ENOSPC}, {"EIO", false, EIO}};
    int calls = 0;
    int violating = 0;
    for (const Road& road : roads) {
        for (const Mode& mode : modes) {
            const Figures f = RunRoad(road, mode.kill, mode.err);
            std::printf("%-14s %-7s calls %3d, violating %3d\n", road.name, mode.name, f.calls,
                        f.violating);
            EXPECT_GT(f.calls, 3) << road.name;
            calls += f.calls;
            violating += f.violating;
        }
    }
    std::printf("all roads: %d calls tried, %d violating\n", calls, violating);
}

} // namespace
} // namespace patapata
