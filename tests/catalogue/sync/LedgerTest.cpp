// The journal's records and what every machine makes of them: which memos
// are listed, and the log they want.
#include "catalogue/sync/Ledger.h"
#include "catalogue/sync/LedgerView.h"
#include "store/MemoStore.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace patapata {
namespace {

using Lines = std::vector<std::string>;
using Kind = LedgerRecord::Kind;
using Origin = LedgerRecord::Origin;

const std::string A = "AAAAAAAA";
const std::string B = "BBBBBBBB";

std::string L(int n, const std::string& title = "")
{
    return "26/12/20\t" + (title.empty() ? "memo " + std::to_string(n) : title) + "\t" +
           std::to_string(n) + ".txt";
}

LedgerRecord Add(const std::string& machine, std::uint64_t seq, int n,
                 Origin origin = Origin::Stored, std::uint64_t print = 7)
{
    LedgerRecord r;
    r.kind = Kind::Add;
    r.id = {machine, seq};
    r.clock = seq;
    r.origin = origin;
    r.file = std::to_string(n) + ".txt";
    r.line = L(n);
    r.print = print;
    return r;
}

LedgerRecord Del(const std::string& machine, std::uint64_t seq, RecordId target,
                 std::string line = {})
{
    LedgerRecord r;
    r.kind = Kind::Delete;
    r.id = {machine, seq};
    r.clock = seq;
    r.target = std::move(target);
    r.line = std::move(line);
    return r;
}

LedgerRecord Move(const std::string& machine, std::uint64_t seq, RecordId target, int n,
                  const std::string& copy = "1.sync-conflict-20261220-165741-XGYWUNU.txt")
{
    LedgerRecord r;
    r.kind = Kind::Move;
    r.id = {machine, seq};
    r.clock = seq;
    r.target = std::move(target);
    r.file = std::to_string(n) + ".txt";
    r.copy = copy;
    return r;
}

Lines Listed(const std::vector<LedgerRecord>& records, std::set<std::string> files = {})
{
    const LedgerView view(records,
                          [&](std::string_view f) { return files.contains(std::string(f)); });
    Lines lines;
    for (const LedgerMemo& memo : view.listed())
        lines.push_back(memo.line);
    return lines;
}

TEST(LedgerTest, EveryRecordReadsBackAsWrittenAndATornOrChangedLineIsNone)
{
    LedgerRecord add = Add(A, 3, 12, Origin::Restored, 0xfeedULL);
    static constexpr char kLine[] = "26/12/20\t\x83\x81\x83\x82\ttab\there\0nul\t12.txt";
    add.line = std::string(kLine, sizeof kLine - 1); // the NUL inside kept
    add.target = {B, 9};
    LedgerRecord copy = Add(B, 4, 13, Origin::Copy);
    copy.copy = "13.sync-conflict-20261220-165741-XGYWUNU.txt";
    LedgerRecord caption;
    caption.kind = Kind::Caption;
    caption.id = {A, 5};
    caption.caption = "\x83\x65\x83\x58\x83\x67";
    const std::vector<LedgerRecord> records = {
        add, copy, Move(A, 6, {A, 3}, 40), Del(B, 7, {A, 3}), Del(B, 8, {}, L(2)), caption};
    for (const LedgerRecord& r : records) {
        const std::string line = FormatRecord(r);
        SCOPED_TRACE(line);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        const std::optional<LedgerRecord> back = ParseRecord(line, r.id.machine);
        ASSERT_TRUE(back);
        EXPECT_EQ(FormatRecord(*back), line);
        EXPECT_EQ(back->line, r.line);
        EXPECT_EQ(back->target, r.target);
        // A write cut short, or a byte changed: no record, whatever it says.
        EXPECT_FALSE(ParseRecord(line.substr(0, line.size() - 1), r.id.machine));
        std::string changed = line;
        changed[changed.size() / 2] ^= 1;
        EXPECT_FALSE(ParseRecord(changed, r.id.machine));
    }
    EXPECT_FALSE(ParseRecord("", A));
    EXPECT_EQ(Ledger::MachineOfJournal(Ledger::JournalName(A)), A);
    EXPECT_FALSE(Ledger::MachineOfJournal(".patapata-AAAA.log"));
    EXPECT_FALSE(Ledger::MachineOfJournal(".patapata-aaaaaaaa.log"));
    EXPECT_TRUE(Ledger::IsMachine(Ledger::NewMachine()));
}

TEST(LedgerTest, WhatIsListedFollowsFromTheRecordsOfEveryMachine)
{
    struct Case
    {
        const char* name;
        std::vector<LedgerRecord> records;
        std::set<std::string> files; // memo files there
        Lines listed;
    };
    LedgerRecord undo = Add(A, 5, 1, Origin::Restored);
    undo.target = {B, 3};
    LedgerRecord undoOfLine = Add(A, 5, 1, Origin::Restored);
    undoOfLine.target = {B, 3};
    LedgerRecord checked = Add(B, 1, 1, Origin::Checked);
    checked.line = L(1, "its first line");
    LedgerRecord checkedOther = checked;
    checkedOther.print = 8;
    LedgerRecord copyHere = Add(A, 2, 5, Origin::Copy);
    copyHere.copy = "1.sync-conflict-20261220-165741-XGYWUNU.txt";
    LedgerRecord copyThere = Add(B, 2, 6, Origin::Copy);
    copyThere.copy = copyHere.copy;
    const std::vector<Case> cases = {
        {"stores in their order", {Add(B, 1, 2), Add(A, 1, 1)}, {}, {L(1), L(2)}},
        {"a delete by either machine", {Add(A, 1, 1), Add(A, 2, 2), Del(B, 1, {A, 1})}, {}, {L(2)}},
        {"an undo is a new add that wins", {Add(A, 1, 1), Del(B, 3, {A, 1}), undo}, {}, {L(1)}},
        {"a line no record explains, deleted", {Add(A, 1, 1), Del(B, 3, {}, L(1))}, {}, {}},
        {"and put back", {Add(A, 1, 1), Del(B, 3, {}, L(1)), undoOfLine}, {}, {L(1)}},
        {"an edit brought a deleted memo back",
         {Add(A, 1, 1), Add(A, 2, 2), Del(B, 1, {A, 1}), Del(B, 2, {A, 2})},
         {"1.txt"},
         {L(1)}},
        {"its owner moves a memo", {Add(A, 1, 1), Move(A, 2, {A, 1}, 9)}, {}, {L(9, "memo 1")}},
        {"no other machine does", {Add(A, 1, 1), Move(B, 2, {A, 1}, 9)}, {}, {L(1)}},
        {"ﾒﾓ点検's add gives way to the store of the same file",
         {Add(A, 1, 1), checked},
         {},
         {L(1)}},
        {"nor another text: one row for the name", {Add(A, 1, 1), checkedOther}, {}, {L(1)}},
        {"one copy kept twice: the first record", {copyHere, copyThere}, {}, {L(5)}},
        {"one copy moved by its owner and kept elsewhere",
         {Add(B, 1, 1), Move(B, 3, {B, 1}, 7), copyHere},
         {},
         {L(7, "memo 1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Listed(c.records, c.files), c.listed);
    }
}

TEST(LedgerTest, ADeletedMemoTheEnginePutsBackAsItWasStaysDeletedAndGoesAgain)
{
    LedgerRecord d = Del(B, 3, {B, 2});
    d.print = 7;
    const std::vector<LedgerRecord> records = {Add(B, 2, 2), d};
    for (const std::uint64_t held : {std::uint64_t{7}, std::uint64_t{8}}) {
        SCOPED_TRACE(held);
        const LedgerView view(
            records, [](std::string_view) { return true; },
            [&](std::string_view) -> std::optional<LedgerView::FileSeen> {
                return LedgerView::FileSeen{held, "memo 2"};
            });
        // Put back as it was: the delete's machine takes it away again; edited: listed.
        // A delete that found no file (ﾒﾓ点検's of a row whose file is still to come) takes none.
        EXPECT_EQ(view.listed().size(), held == 7 ? 0u : 1u);
        EXPECT_EQ(view.staleOf(B),
                  held == 7 ? std::vector<std::string>{"2.txt"} : std::vector<std::string>{});
    }
}

TEST(LedgerTest, AnUndoneMemoStandsWhereItStood)
{
    LedgerRecord undo = Add(A, 9, 1, Origin::Restored);
    undo.target = {B, 4};
    EXPECT_EQ(Listed({Add(A, 1, 1), Add(A, 2, 2), Add(A, 3, 3), Del(B, 4, {A, 1}), undo}),
              (Lines{L(1), L(2), L(3)}));
}

TEST(LedgerTest, TheLogKeepsItsOwnLinesAndTakesTheRecordsIn)
{
    const std::string header = MemoStore::LogHeaderBytes();
    const std::vector<LedgerRecord> records = {Add(A, 1, 1), Add(A, 2, 2), Move(A, 3, {A, 2}, 9),
                                               Add(B, 4, 4), Del(B, 5, {A, 1})};
    const LedgerView view(records, [](std::string_view) { return false; });
    struct Case
    {
        const char* name;
        Lines log;
        Lines extra;
        std::optional<Lines> patched;
    };
    const std::string old = "26/12/01\tan old line\t100.txt";
    const std::vector<Case> cases = {
        {"as the records want it", {header, old, L(9, "memo 2"), L(4)}, {}, std::nullopt},
        {"a deleted line and a moved memo's old line go",
         {header, L(1), old, L(2), L(9, "memo 2"), L(4)},
         {},
         Lines{header, old, L(9, "memo 2"), L(4)}},
        {"a listed line once",
         {header, L(4), old, L(4)},
         {},
         Lines{header, L(9, "memo 2"), L(4), old}},
        {"a missing memo before the next one there",
         {header, old, L(4)},
         {},
         Lines{header, old, L(9, "memo 2"), L(4)}},
        {"a copy's own lines come last",
         {header, L(9, "memo 2"), L(4)},
         {old, L(1), L(4)},
         Lines{header, L(9, "memo 2"), L(4), old}},
        {"no log", {}, {}, Lines{header, L(9, "memo 2"), L(4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string_view> log(c.log.begin(), c.log.end());
        std::vector<std::string_view> extra(c.extra.begin(), c.extra.end());
        EXPECT_EQ(view.Patched(log, extra), c.patched);
    }
    EXPECT_EQ(view.highestNumber(), 9);
}

} // namespace
} // namespace patapata
