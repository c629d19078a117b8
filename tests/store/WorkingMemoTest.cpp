/*
 * Takes the working memo, memowork.txt, through its life and then checks access to stored memos by
 * name. ResetWorkingMemo fills it from form.txt or with two empty lines, ReadWorkingTitle decodes
 * its first line, and StoreWorkingMemo copies it into memodata, adds a line to memo.csv and resets
 * it. That order protects the text: if the copy or the log line is refused, the working memo stays
 * as it was, and a copy already made is taken back. The MemoFiles tests show that a name is
 * checked before a file is deleted or read.
 */
#include "support/FaultyFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

namespace patapata {
namespace {

using test::Hex;
using test::kMissing;
using test::TestFolder;

// The fallback must leave a memo that can be read: its first line is empty but present, so the
// title is "" and not an error.
TEST(WorkingMemo, ResetWithoutTemplateWritesTwoEmptyLines)
{
    TestFolder dir;
    MemoStore store = dir.store();
    EXPECT_FALSE(store.WorkingMemoExists());
    ASSERT_TRUE(store.ResetWorkingMemo());
    EXPECT_EQ(dir.read("memowork.txt"), "\r\n\r\n");
    EXPECT_TRUE(store.WorkingMemoExists());
    auto title = store.ReadWorkingTitle();
    ASSERT_TRUE(title);
    EXPECT_EQ(*title, "");
    EXPECT_EQ(dir.names(), std::set<std::string>{"memowork.txt"});

    // A template that is a folder cannot be copied either.
    TestFolder other;
    // A folder named form.txt exists, so testing for existence alone would not lead to the
    // fallback.
    other.makeFolder("form.txt");
    ASSERT_TRUE(other.store().ResetWorkingMemo());
    EXPECT_EQ(other.read("memowork.txt"), "\r\n\r\n");
}

TEST(WorkingMemo, ResetCopiesTemplateByteForByte)
{
    TestFolder dir;
    // A mix that survives nothing but a plain byte copy: a BOM, UTF-8 text, a lone LF, bytes of
    // another encoding, a NUL and FF.
    const std::string form = Hex("EF BB BF") + "タイトル\n本文\r\n" + Hex("82 A0 00 FF");
    dir.write("form.txt", form);
    // These 55 bytes are replaced by 28. Overwriting without cutting the file would leave the old
    // tail behind.
    dir.write("memowork.txt", "an old working memo that is longer than the template is");
    MemoStore store = dir.store();
    ASSERT_TRUE(store.ResetWorkingMemo());
    EXPECT_EQ(dir.read("memowork.txt"), form);
    EXPECT_EQ(dir.read("form.txt"), form);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"form.txt", "memowork.txt"}));

    // An empty template still counts as a template: the working memo becomes empty and does not
    // get the two fallback lines.
    dir.write("form.txt", "");
    ASSERT_TRUE(store.ResetWorkingMemo());
    EXPECT_EQ(dir.read("memowork.txt"), "");
}

TEST(WorkingMemo, ReadWorkingTitle)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string title;
    };
    // The encoding is judged from the bytes. Valid UTF-8 comes through unchanged and a BOM is not
    // part of the title, while the other rows are read as CP932. A bad byte does not fail the
    // call: FF turns into U+FFFD and the rest of the line stays. Either CR or LF alone ends the
    // title.
    static const Case cases[] = {
        {"UTF-8", "買い物メモ\nline 2\n", "買い物メモ"},
        {"UTF-8 with BOM", Hex("EF BB BF") + "買い物\r\n", "買い物"},
        {"CP932", Hex("94 83 82 A2 95 A8 0D 0A 82 A0"), "買い物"},
        {"CP932 lone LF", Hex("82 A0 0A 82 A2"), "あ"},
        {"lone CR", "abc\rdef", "abc"},
        {"no line end", "only line", "only line"},
        {"empty first line", "\r\nsecond", ""},
        {"spaces kept", "  t  \r\n", "  t  "},
        {"NEC duplicate decodes", Hex("87 90 0D 0A"), "≒"},
        {"invalid CP932 shows U+FFFD", Hex("82 A0 FF 0D 0A"), "あ\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        dir.write("memowork.txt", c.bytes);
        auto title = dir.store().ReadWorkingTitle();
        ASSERT_TRUE(title);
        EXPECT_EQ(*title, c.title);
    }
    TestFolder dir;
    auto missing = dir.store().ReadWorkingTitle();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::FileMissing);
    // A file of no bytes has no first line, which is an error of its own. A file starting with CR
    // LF has an empty title and succeeds.
    dir.write("memowork.txt", "");
    auto empty = dir.store().ReadWorkingTitle();
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code, ErrorCode::EmptyFile);
}

TEST(WorkingMemo, StoreCopiesDeletesAndResets)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    dir.write("form.txt", "template\r\n");
    // The odd bytes and the lone LF must reach the stored memo unchanged, so the copy may not pass
    // through a text conversion.
    const std::string memo = "title\r\n" + Hex("82 A0 ED 40 80") + "\n";
    dir.write("memowork.txt", memo);
    MemoStore store = dir.store();
    // The caller supplies both the target path and the finished log line without its end. The
    // store adds the CR LF.
    auto outcome = store.StoreWorkingMemo(dir.file("memodata/2.txt"), "24/01/02\ttitle\t2.txt");
    // The outcome is tested in parts, because storing the memo and remaking the working one can
    // succeed separately.
    ASSERT_TRUE(outcome.status);
    ASSERT_TRUE(outcome.remake);
    EXPECT_TRUE(outcome.copied);
    EXPECT_TRUE(outcome.listed);
    EXPECT_EQ(dir.read("memodata/2.txt"), memo);
    EXPECT_EQ(dir.read("memowork.txt"), "template\r\n");
    // A missing log is made with its header by the store's line.
    EXPECT_EQ(dir.read("memodata/memo.csv"),
              MemoStore::LogHeaderBytes() + "\r\n24/01/02\ttitle\t2.txt\r\n");
    // The memo and the log are the whole content, so nothing temporary stays behind.
    EXPECT_EQ(dir.names("memodata"), (std::set<std::string>{"2.txt", "memo.csv"}));
    EXPECT_EQ(dir.names(), (std::set<std::string>{"form.txt", "memodata", "memowork.txt"}));
}

TEST(WorkingMemo, StoreFailsAtTheCopyChangingNothing)
{
    struct Case
    {
        const char* name;
        bool working;
        bool targetTaken;
        ErrorCode code;
    };
    // The last row sets the order of the checks: with no working memo and a taken target, the
    // missing source is what gets reported.
    static const Case cases[] = {
        {"no working memo", false, false, ErrorCode::FileMissing},
        {"target exists", true, true, ErrorCode::FileExists},
        {"both", false, true, ErrorCode::FileMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        dir.makeFolder("memodata");
        dir.write("form.txt", "template\r\n");
        if (c.working)
            dir.write("memowork.txt", "new memo\r\n");
        if (c.targetTaken)
            dir.write("memodata/2.txt", "an older memo\r\n");
        auto outcome = dir.store().StoreWorkingMemo(dir.file("memodata/2.txt"), "e\tt\t2.txt");
        ASSERT_FALSE(outcome.status);
        EXPECT_FALSE(outcome.copied);
        EXPECT_EQ(outcome.status.error().code, c.code);
        EXPECT_EQ(dir.read("memowork.txt"), c.working ? "new memo\r\n" : kMissing);
        // A taken target keeps its own text. Storing does not overwrite an older memo.
        EXPECT_EQ(dir.read("memodata/2.txt"), c.targetTaken ? "an older memo\r\n" : kMissing);
        // The count also shows that no memo.csv was made, so a failed copy leaves no log line
        // pointing at a memo that is not there.
        EXPECT_EQ(dir.names("memodata").size(), c.targetTaken ? 1u : 0u);
    }

    TestFolder dir;
    dir.write("memowork.txt", "new memo\r\n");
    // Without memodata the code is the same as for a missing working memo. The path in the error,
    // here the target's, tells the two apart.
    auto noFolder = dir.store().StoreWorkingMemo(dir.file("memodata/2.txt"), "e\tt\t2.txt");
    ASSERT_FALSE(noFolder.status);
    EXPECT_FALSE(noFolder.copied);
    EXPECT_EQ(noFolder.status.error().code, ErrorCode::FileMissing);
    EXPECT_EQ(noFolder.status.error().path, dir.file("memodata/2.txt"));
    // The missing folder is reported and not created.
    EXPECT_EQ(dir.names(), std::set<std::string>{"memowork.txt"});
    EXPECT_EQ(dir.read("memowork.txt"), "new memo\r\n");
}

TEST(WorkingMemo, AStoreTakenBackLeavesAMemoAnotherProgramPutUnderItsName)
{
    // The log refuses the line; meanwhile a sync engine brought the other
    // machine's 2.txt over the name the store had just taken.
    TestFolder dir;
    dir.makeFolder("memodata");
    dir.write("memodata/memo.csv", "header\r\n");
    dir.write("memowork.txt", "new memo\r\n");
    test::FaultyFileSystem fs;
    // The hook sees the store's file calls as they are made. Returning 0 lets a call go on, and an
    // errno value makes it fail.
    fs.failWhen([&](const test::FsCallRecord& call) {
        if (call.kind != test::FsCall::Open || call.path != dir.file("memodata/memo.csv"))
            return 0;
        // By the time the log is opened the copy is in place, so this write replaces it. The
        // folder was made without fs, so the write does not run the hook again.
        dir.write("memodata/2.txt", "the other machine's memo\r\n");
        return EIO;
    });
    // Built by hand, since the store has to be given the faulty file system.
    MemoStore store(dir.path(), PathStyle::Posix, fs);
    auto outcome = store.StoreWorkingMemo(dir.file("memodata/2.txt"), "e\tt\t2.txt");
    ASSERT_FALSE(outcome.status);
    // The copy had been made, but the memo is no longer stored under that name, so the outcome
    // must not claim it.
    EXPECT_FALSE(outcome.copied);
    // Undoing the store has to recognise its own file first. Removing whatever bears the name
    // would destroy the other memo.
    EXPECT_EQ(dir.read("memodata/2.txt"), "the other machine's memo\r\n");
    // The user's text is still here, so the store can be tried again under another name.
    EXPECT_EQ(dir.read("memowork.txt"), "new memo\r\n");
    EXPECT_EQ(dir.read("memodata/memo.csv"), "header\r\n");
}

TEST(MemoFiles, DeleteMemoFile)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    dir.write("memodata/2.txt", "x");
    dir.write("memodata/3.txt", "y");
    dir.makeFolder("memodata/sub.txt");
    dir.write("memo.ini", "keep");
    MemoStore store = dir.store();

    ASSERT_TRUE(store.DeleteMemoFile("2.txt"));
    EXPECT_EQ(dir.names("memodata"), (std::set<std::string>{"3.txt", "sub.txt"}));

    struct Case
    {
        std::string name;
        ErrorCode code;
    };
    // "2.txt" was deleted just above, so deleting it again reports a missing file. "sub.txt"
    // passes the name check but is a folder, and is refused by its type.
    static const Case cases[] = {
        {"2.txt", ErrorCode::FileMissing},        {"", ErrorCode::NotPlainName},
        {".", ErrorCode::NotPlainName},           {"..", ErrorCode::NotPlainName},
        {"../memo.ini", ErrorCode::NotPlainName}, {"..\\memo.ini", ErrorCode::NotPlainName},
        {"sub.txt", ErrorCode::NotRegularFile},
    };
    // The same checks come before the file is offered to a trash.
    std::vector<std::string> offered;
    // Stands in for a desktop trash: it records the path it is offered and answers true, meaning
    // taken, without moving anything.
    const MemoStore::MoveAway trash = [&](const std::string& path) {
        offered.push_back(path);
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Status s = store.DeleteMemoFile(c.name);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().code, c.code);
        Status offeredToTrash = store.DeleteMemoFile(c.name, trash);
        ASSERT_FALSE(offeredToTrash);
        EXPECT_EQ(offeredToTrash.error().code, c.code);
    }
    dir.write("memodata/memo.csv", "log");
    // The log may not be deleted as a memo in any mix of case. Where file names ignore case,
    // "MEMO.CSV" would be the log itself.
    EXPECT_EQ(store.DeleteMemoFile("MEMO.CSV", trash).error().code, ErrorCode::NotPlainName);
    // Checked before the first delete that may succeed, so it proves that no refused name reached
    // the trash.
    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(dir.names("memodata"), (std::set<std::string>{"3.txt", "memo.csv", "sub.txt"}));
    EXPECT_EQ(dir.read("memo.ini"), "keep");

    // A trash that takes the file ends the delete; one that takes none leaves it to unlink.
    ASSERT_TRUE(store.DeleteMemoFile("3.txt", trash));
    EXPECT_EQ(offered, std::vector<std::string>{dir.file("memodata/3.txt")});
    // The file is still there because the fake trash did not move it. Had the store gone on to
    // unlink after a true answer, it would be gone.
    EXPECT_EQ(dir.read("memodata/3.txt"), "y");
    ASSERT_TRUE(store.DeleteMemoFile("3.txt", [](const std::string&) { return false; }));
    EXPECT_EQ(dir.names("memodata"), (std::set<std::string>{"memo.csv", "sub.txt"}));
}

TEST(MemoFiles, ExistsAndHead)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    dir.write("memodata/2.txt", "0123456789");
    dir.makeFolder("memodata/sub.txt");
    // Lies one level above memodata, so "../memo.ini" leads to a real file and the refusals below
    // must come from the name check.
    dir.write("memo.ini", "secret");
    MemoStore store = dir.store();
    EXPECT_TRUE(store.MemoFileExists("2.txt"));
    EXPECT_FALSE(store.MemoFileExists("3.txt"));
    // A folder with a memo's name is not a memo file.
    EXPECT_FALSE(store.MemoFileExists("sub.txt"));
    EXPECT_FALSE(store.MemoFileExists("../memo.ini"));
    EXPECT_FALSE(store.MemoFileExists(""));

    EXPECT_EQ(*store.ReadMemoHead("2.txt", 4), "0123");
    // The limit is a maximum: a shorter file is returned whole and is no error. A limit of 0
    // succeeds with no bytes.
    EXPECT_EQ(*store.ReadMemoHead("2.txt", 100), "0123456789");
    EXPECT_EQ(*store.ReadMemoHead("2.txt", 0), "");
    EXPECT_EQ(store.ReadMemoHead("3.txt", 4).error().code, ErrorCode::FileMissing);
    EXPECT_EQ(store.ReadMemoHead("../memo.ini", 4).error().code, ErrorCode::NotPlainName);
    // Reading a folder must fail, but which error it gives is left open.
    EXPECT_FALSE(store.ReadMemoHead("sub.txt", 4));
}

} // namespace
} // namespace patapata
