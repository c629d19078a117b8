// The find window, MAIN's keys and the preview that follows the editor, on
// real widgets over a program folder of a few memos.
#include "gui/FindWindow.h"
#include "app/Program.h"
#include "gui/FoundMarks.h"
#include "store/MemoStore.h"
#include "store/text/TextCodec.h"
#include "support/BoxAnswerer.h"
#include "support/Bytes.h"
#include "support/FakePorts.h"
#include "support/TestFolder.h"
#include "support/Widgets.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace patapata {
namespace {

using test::control;
using test::Cp932;
using test::qs;

// Types text key by key, as an input method commits it.
void typeText(QWidget* widget, const QString& text)
{
    // Each character goes out as its own press with an unknown key code, so the widget can only
    // take it from the event's text. The query therefore changes once per character: めも passes
    // through め first. sendEvent delivers at once, so the text is complete on return.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
    }
}

class FindWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir.write("memo.ini",
                    Cp932("[EDITOR]\r\nmyeditor\r\n[NUMBER]\r\n5\r\n[TITLE]\r\nテスト帳\r\n"));
        m_dir.write("memodata/memo.csv", MemoStore::LogHeaderBytes() + "\r\n" +
                                             Cp932("26/12/01\t買い物\t2.txt\r\n") +
                                             Cp932("26/12/02\tﾒﾓ帳の使い方\t3.txt\r\n") +
                                             Cp932("26/12/03\t会議\t4.txt\r\n") +
                                             Cp932("26/12/04\t読みたい本\t5.txt\r\n"));
        m_dir.write("memodata/2.txt", Cp932("買い物\r\n牛乳\r\nメモ用紙\r\n"));
        m_dir.write("memodata/3.txt", "ﾒﾓ帳の使い方\n書き始める\n");
        m_dir.write("memodata/4.txt", "会議\n出席: 田中\nめもを取る\n");
        // A long second line, whose one word lies far in.
        m_dir.write("memodata/5.txt", "読みたい本\n" + std::string(300, 'x') + " the far word\n");

        m_program = std::make_unique<Program>(m_dir.path(), m_launcher);
        m_program->StartUp();
        m_window = &m_program->window();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        QApplication::setActiveWindow(m_window);
    }

    std::string path(const char* name) const { return m_dir.file(name); }

    FindWindow* openFind()
    {
        // MAIN may have lost activation to the find window, and a shortcut acts only in the active
        // window, so it is made active before Ctrl+F.
        QApplication::setActiveWindow(m_window);
        QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier);
        FindWindow* find = m_window->findWindow();
        // An ASSERT cannot be used in a function that returns a value. A null window is reported
        // here and returned, and callers that go on to use it stop with their own ASSERT_NE.
        EXPECT_NE(find, nullptr);
        if (find) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(find));
            QApplication::setActiveWindow(find);
        }
        return find;
    }

    // Waits for the search started last to end and its results to arrive;
    // the status line then.
    QString waitForCount(FindWindow* find)
    {
        // Events still queued run first, so that a search they start is waited for too. waitIdle
        // then blocks while the finder works, and the second round of events brings its results to
        // the window; without that round the label could still show the count before.
        QCoreApplication::processEvents();
        find->finder().waitIdle();
        QCoreApplication::processEvents();
        return control<QLabel>(find, "FindStatus")->text();
    }

    // Each result as title | file name | line.
    std::vector<QString> results(FindWindow* find)
    {
        auto* view = control<QTableView>(find, "FindResults");
        std::vector<QString> rows;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            QStringList cells;
            // Column 0, the date, is left out. A memo found by its title has an empty line cell,
            // so its text ends in a bare separator, as in "ﾒﾓ帳の使い方 | 3.txt | ".
            for (int c = 1; c < 4; ++c)
                cells << view->model()->index(r, c).data().toString();
            rows.push_back(cells.join(QStringLiteral(" | ")));
        }
        return rows;
    }

    // Members are destroyed in reverse order, so the program goes while its folder and launcher
    // still exist. Keep both declared above m_program.
    test::TestFolder m_dir;
    test::FakeLauncher m_launcher;
    std::unique_ptr<Program> m_program;
    // Set from a reference that m_program hands out, so it is not deleted here and is valid only
    // as long as m_program is.
    MainWindow* m_window = nullptr;
};

TEST_F(FindWindowTest, FindsAsTheUserTypesAndSelectsAndOpensFromTheKeyboard)
{
    // Nothing of it exists before the user asks for it.
    EXPECT_EQ(m_window->findWindow(), nullptr);
    FindWindow* find = openFind();
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->windowTitle(), qs("ﾒﾓ検索"));
    auto* query = control<QLineEdit>(find, "FindText");
    auto* inText = control<QCheckBox>(find, "FindInText");
    auto* view = control<QTableView>(find, "FindResults");
    EXPECT_EQ(query->accessibleName(), qs("検索する文字"));
    EXPECT_EQ(inText->text(), qs("本文も探す"));
    EXPECT_TRUE(inText->isChecked());
    for (QWidget* w : std::vector<QWidget*>{view, control<QLabel>(find, "FindStatus"),
                                            control<QWidget>(find, "FindProgress")})
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    EXPECT_TRUE(query->hasFocus());
    QTest::keyClick(query, Qt::Key_Tab);
    EXPECT_TRUE(inText->hasFocus());
    QTest::keyClick(inText, Qt::Key_Tab);
    EXPECT_TRUE(view->hasFocus());
    query->setFocus();
    const QStringList headers{qs("作成日"), qs("タイトル"), qs("ファイル名"), qs("該当行")};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(view->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);

    // Every reset and insertion of the results keeps the model's contract.
    QAbstractItemModelTester tester(view->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Typed in hiragana: titles in half-width katakana, text in katakana and hiragana.
    typeText(query, qs("めも"));
    EXPECT_EQ(waitForCount(find), qs("3 件"));
    EXPECT_EQ(results(find),
              (std::vector<QString>{qs("買い物 | 2.txt | メモ用紙"), qs("ﾒﾓ帳の使い方 | 3.txt | "),
                                    qs("会議 | 4.txt | めもを取る")}));
    QTest::mouseClick(inText, Qt::LeftButton);
    EXPECT_EQ(waitForCount(find), qs("1 件"));
    QTest::mouseClick(inText, Qt::LeftButton);
    EXPECT_EQ(waitForCount(find), qs("3 件"));

    // Down goes to the results; the current result is the row in MAIN, previewed.
    query->setFocus();
    QTest::keyClick(query, Qt::Key_Down);
    EXPECT_TRUE(view->hasFocus());
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(m_program->grid().SelStartRow(), 1);
    EXPECT_EQ(m_program->grid().SelEndRow(), 1);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().row(), 1);
    EXPECT_EQ(m_program->grid().SelStartRow(), 2);
    EXPECT_EQ(m_program->grid().SelEndRow(), 2);
    EXPECT_EQ(m_window->previewText(), "ﾒﾓ帳の使い方\r\n書き始める");

    // Enter opens it as ﾒﾓ再編集 does; so does a double-click.
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(m_launcher.launches.size(), 1u);
    EXPECT_EQ(m_launcher.launches[0].path, path("memodata/3.txt"));
    EXPECT_EQ(m_launcher.launches[0].line, 0); // found in its title: no line
    const QRect third = view->visualRect(view->model()->index(2, 1));
    // The press of a double-click comes first, as from a mouse.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, third.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, third.center());
    ASSERT_EQ(m_launcher.launches.size(), 2u);
    EXPECT_EQ(m_launcher.launches[1].path, path("memodata/4.txt"));
    EXPECT_EQ(m_launcher.launches[1].line, 3); // at the line found, from 1
    EXPECT_EQ(m_program->grid().SelStartRow(), 3);

    // Esc closes it; opened again it shows the query, selected.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(find->isVisible());
    EXPECT_EQ(openFind(), find);
    EXPECT_EQ(query->selectedText(), qs("めも"));
    EXPECT_EQ(waitForCount(find), qs("3 件"));
}

TEST_F(FindWindowTest, FoundWordsAreMarkedInTheLineAndThePreview)
{
    FindWindow* find = openFind();
    ASSERT_NE(find, nullptr);
    auto* view = control<QTableView>(find, "FindResults");
    auto marksOf = [&](int row) {
        return view->model()
            ->index(row, 3)
            .data(FoundMarksDelegate::FoundMarksRole)
            .value<QList<int>>();
    };
    // Typed in hiragana, the original characters are marked; the cell's text stays the line.
    typeText(control<QLineEdit>(find, "FindText"), qs("めも"));
    ASSERT_EQ(waitForCount(find), qs("3 件"));
    EXPECT_EQ(view->model()->index(0, 3).data().toString(), qs("メモ用紙"));
    EXPECT_EQ(marksOf(0), (QList<int>{0, 2}));
    EXPECT_EQ(marksOf(1), QList<int>{}); // found in its title: no line
    EXPECT_EQ(marksOf(2), (QList<int>{0, 2}));
    EXPECT_EQ(view->model()->index(0, 1).data(FoundMarksDelegate::FoundMarksRole), QVariant());

    // Chosen, the preview marks the words found in its lines.
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    EXPECT_EQ(m_window->previewText(), "買い物\r\n牛乳\r\nメモ用紙");
    auto* preview = control<QPlainTextEdit>(m_window, "Text2");
    const QList<QTextEdit::ExtraSelection> marked = preview->extraSelections();
    ASSERT_EQ(marked.size(), 1);
    EXPECT_EQ(marked[0].cursor.selectedText(), qs("メモ"));

    // A word far into a long line: the cell shows a few words before it, marked.
    control<QLineEdit>(find, "FindText")->setText(qs("ＦＡＲ"));
    ASSERT_EQ(waitForCount(find), qs("1 件"));
    const QString shown = view->model()->index(0, 3).data().toString();
    EXPECT_EQ(shown, qs("…the far word"));
    EXPECT_EQ(marksOf(0), (QList<int>{5, 8}));
    // Chosen from MAIN's own list, the preview marks nothing.
    m_window->findChild<QTableView*>(QStringLiteral("Grid1"))->selectRow(3);
    EXPECT_TRUE(preview->extraSelections().isEmpty());
}

// The query is typed once; after that only MAIN's buttons change the list, and the open find
// window has to follow by itself. The number of results goes from 3 to 4 and back to 3.
TEST_F(FindWindowTest, ResultsAreSearchedAgainAfterAStoreAndAfterADelete)
{
    FindWindow* find = openFind();
    ASSERT_NE(find, nullptr);
    // The half-width ﾒﾓ finds the same three memos as めも does, so the folding works from either
    // spelling.
    typeText(control<QLineEdit>(find, "FindText"), qs("ﾒﾓ"));
    ASSERT_EQ(waitForCount(find), qs("3 件"));

    // A new memo holding the word, stored as 6.txt at the end of the list.
    m_dir.write("memowork.txt", "新しいメモ\r\n");
    m_window->setTitleText("新しいメモ");
    {
        // Set up before the click, because a modal box opened by the click would keep mouseClick
        // from returning until it is answered.
        test::BoxAnswerer ok(QMessageBox::Ok);
        QTest::mouseClick(control<QPushButton>(m_window, "Command5"), Qt::LeftButton);
    }
    // Polls the rows while events run, because no query was typed here and the new search need not
    // have started when the click returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return results(find).size() == 4; }, 10000));
    EXPECT_EQ(results(find).back(), qs("新しいメモ | 6.txt | "));

    // Deleting 買い物 moves every row below it up.
    auto* grid = control<QTableView>(m_window, "Grid1");
    // Selects the whole of list row 1, 買い物, which is the row Command7 then deletes.
    grid->selectionModel()->setCurrentIndex(grid->model()->index(1, 0),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
    {
        test::BoxAnswerer ok(QMessageBox::Ok);
        QTest::mouseClick(control<QPushButton>(m_window, "Command7"), Qt::LeftButton);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return results(find).size() == 3; }, 10000));
    EXPECT_EQ(results(find).front(), qs("ﾒﾓ帳の使い方 | 3.txt | "));
    // The first result is now the list's row 1.
    auto* view = control<QTableView>(find, "FindResults");
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    // ﾒﾓ帳の使い方 was list row 2 before the delete. A result that kept its old row number would select
    // 会議 here.
    EXPECT_EQ(m_program->grid().SelStartRow(), 1);
    EXPECT_EQ(m_window->previewText(), "ﾒﾓ帳の使い方\r\n書き始める");
}

TEST_F(FindWindowTest, ResultsShowWhatTheSearchFoundWithoutReadingAgain)
{
    FindWindow* find = openFind();
    ASSERT_NE(find, nullptr);
    // 用紙 stands only in the third line of 2.txt and in no title, so this result depends on the
    // memo's text.
    typeText(control<QLineEdit>(find, "FindText"), qs("用紙"));
    ASSERT_EQ(waitForCount(find), qs("1 件"));
    // The memo is gone from disk; its row still shows the line found.
    ASSERT_EQ(std::remove(path("memodata/2.txt").c_str()), 0);
    EXPECT_EQ(results(find), (std::vector<QString>{qs("買い物 | 2.txt | メモ用紙")}));
}

TEST_F(FindWindowTest, ALongQueryIsCutAndSaidSo)
{
    FindWindow* find = openFind();
    ASSERT_NE(find, nullptr);
    // めも and 300 times " txt" make 301 words but only 2 + 300 * 4 = 1202 characters, so it is the
    // limit of 256 words that cuts this query, not the one of 4096 characters. めも comes first and
    // survives the cut.
    QString query = qs("めも");
    for (int w = 0; w < 300; ++w)
        query += qs(" txt");
    control<QLineEdit>(find, "FindText")->setText(query);
    EXPECT_EQ(waitForCount(find),
              qs("3 件（検索する文字が長すぎるため、初めの256語・4096文字までで探しました）"));
    // A short query must take the note away again, leaving the bare count.
    control<QLineEdit>(find, "FindText")->setText(qs("めも"));
    EXPECT_EQ(waitForCount(find), qs("3 件"));
}

TEST_F(FindWindowTest, ClosedWindowHearsNothingOfItsSearchAndGivesTheTextBack)
{
    FindWindow* find = openFind();
    ASSERT_NE(find, nullptr);
    auto* query = control<QLineEdit>(find, "FindText");
    typeText(query, qs("めも"));
    ASSERT_EQ(waitForCount(find), qs("3 件"));
    // Makes the later check for 0 mean something: the finder does hold memos before the release.
    EXPECT_GT(find->finder().heldMemos(), 0u);

    // A search closed in its course: nothing of it reaches the hidden window.
    QSignalSpy reset(control<QTableView>(find, "FindResults")->model(),
                     &QAbstractItemModel::modelReset);
    // No events run between this change and close, so results of the new search cannot reach the
    // window while it is still open.
    query->setText(qs("会議"));
    find->close();
    find->finder().waitIdle();
    // Anything the ended search has queued for the window would be delivered here and show up as a
    // model reset.
    QCoreApplication::processEvents();
    EXPECT_EQ(reset.count(), 0);
    // The table still has the three rows of めも, although the text box already says 会議.
    EXPECT_EQ(results(find).size(), 3u);

    // Closed a while, the finder gives back what it holds.
    auto* release = find->findChild<QTimer*>(QStringLiteral("FindRelease"));
    ASSERT_NE(release, nullptr);
    EXPECT_TRUE(release->isActive());
    EXPECT_EQ(release->interval(), FindWindow::kReleaseAfterMs);
    // Setting the interval of a running timer restarts it with the new value, so it fires in the
    // next round of events and the test need not wait kReleaseAfterMs.
    release->setInterval(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !release->isActive(); }, 5000));
    // The timer having stopped does not mean the finder is done, so its work is waited for before
    // the held memos are counted.
    find->finder().waitIdle();
    EXPECT_EQ(find->finder().heldMemos(), 0u);

    // Opened again, it searches again, and stops the countdown.
    EXPECT_EQ(openFind(), find);
    // Checked before waitForCount runs events; with an interval of 0 a timer still active would
    // fire there and be inactive afterwards anyway.
    EXPECT_FALSE(release->isActive());
    // 会議, set just before closing, is searched only now and finds the one memo 4.txt.
    EXPECT_EQ(waitForCount(find), qs("1 件"));
}

TEST_F(FindWindowTest, CtrlQInTheFindWindowEndsTheProgram)
{
    FindWindow* find = openFind();
    ASSERT_NE(find, nullptr);
    // The spy sits on MAIN's button while the key goes to the find window's text box, so the count
    // shows that the key crosses from one window to the other, and just once.
    QSignalSpy clicks(control<QPushButton>(m_window, "Command8"), &QPushButton::clicked);
    test::BoxAnswerer ok(QMessageBox::Ok);
    QTest::keyClick(control<QLineEdit>(find, "FindText"), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(FindWindowTest, EachKeyClicksItsButton)
{
    auto* grid = control<QTableView>(m_window, "Grid1");
    // One key and the object name of the button it must click; tip is the text that the button's
    // tooltip has to contain.
    struct Key
    {
        const char* button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool inList; // the key works with the list focused
        const char* tip;
    };
    const Key keys[] = {
        {"Command1", Qt::Key_N, Qt::ControlModifier, false, "Ctrl+N"},
        {"Command6", Qt::Key_T, Qt::ControlModifier, false, "Ctrl+T"},
        {"Command5", Qt::Key_S, Qt::ControlModifier, false, "Ctrl+S"},
        {"Command2", Qt::Key_Return, Qt::NoModifier, true, "Enter"},
        {"Command2", Qt::Key_Enter, Qt::KeypadModifier, true, "Enter"},
        {"Command7", Qt::Key_Delete, Qt::NoModifier, true, "Delete"},
        {"Command8", Qt::Key_Q, Qt::ControlModifier, false, "Ctrl+Q"},
    };
    // Runs in step with keys, one caption per entry in the same order; ﾒﾓ再編集 stands twice because
    // Return and the keypad's Enter share Command2. A new key needs its caption at the same place.
    const QStringList captions{qs("新規ﾒﾓ作成"), qs("ﾀｲﾄﾙ設定"), qs("新規ﾒﾓ格納"), qs("ﾒﾓ再編集"),
                               qs("ﾒﾓ再編集"),   qs("ﾒﾓ削除"),   qs("終了")};
    int k = 0;
    for (const Key& key : keys) {
        SCOPED_TRACE(key.button);
        auto* button = control<QPushButton>(m_window, key.button);
        EXPECT_EQ(button->text(), captions[k++]);
        EXPECT_TRUE(button->toolTip().contains(QLatin1String(key.tip)));
        // A key of the list does nothing in the title box.
        QWidget* elsewhere = control<QWidget>(m_window, "Text1");
        QWidget* target = key.inList ? static_cast<QWidget*>(grid) : elsewhere;
        // A new spy for each key, so the count starts at 0 even for Command2, which comes up
        // twice.
        QSignalSpy clicks(button, &QPushButton::clicked);
        test::BoxAnswerer ok(QMessageBox::Ok);
        // Keys of the list are pressed in the title box first, where Enter and Delete must not
        // click a button. The count of 1 further down then covers both presses.
        if (key.inList) {
            elsewhere->setFocus();
            QTest::keyClick(elsewhere, key.key, key.modifiers);
            EXPECT_EQ(clicks.count(), 0);
        }
        // An earlier click may have hidden MAIN or taken its activation, so both are restored
        // before the key is sent.
        m_window->show();
        QApplication::setActiveWindow(m_window);
        target->setFocus();
        QTest::keyClick(target, key.key, key.modifiers);
        EXPECT_EQ(clicks.count(), 1);
    }
}

TEST_F(FindWindowTest, PreviewFollowsAnEditorThatSavesByRenameOrInPlace)
{
    auto* grid = control<QTableView>(m_window, "Grid1");
    // List row 3 is 会議, stored in 4.txt, the file that the saves below write to.
    grid->selectionModel()->setCurrentIndex(grid->model()->index(3, 0),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
    ASSERT_EQ(m_window->previewText(), "会議\r\n出席: 田中\r\nめもを取る");
    // Kept from before the saves, to compare with the log at the end.
    const std::string log = m_dir.read("memodata/memo.csv");

    // Written beside the memo, then renamed over it, twice: the second save
    // must be seen too, though the file watched first is gone. Then saved in
    // place, as other editors do, onto the file the last rename left.
    const struct
    {
        // Each text differs from the one before it, so a preview that missed a save cannot pass.
        const char* text;
        bool byRename;
    } saves[] = {
        {"会議\n欠席: 鈴木\n", true},
        {"会議\n延期\n", true},
        {"会議\n中止\n", false},
        {"会議\n再開\n", false},
    };
    for (const auto& save : saves) {
        const char* text = save.text;
        SCOPED_TRACE(text);
        if (save.byRename) {
            // The new text is complete before the rename puts it in place of 4.txt. The path stays
            // the same, but the file behind it is another one.
            m_dir.write("memodata/.4.txt.swp", text);
            ASSERT_EQ(
                std::rename(path("memodata/.4.txt.swp").c_str(), path("memodata/4.txt").c_str()),
                0);
        } else {
            m_dir.write("memodata/4.txt", text);
        }
        // Builds what the preview should show: the last LF is cut off and each remaining LF
        // becomes CR LF.
        const std::string expected = std::string(text).substr(0, std::string(text).size() - 1);
        std::string shown = expected;
        // The search goes on at + 2, past the CR LF just written. From at + 1 it would find the
        // same LF again and the loop would not end.
        for (std::size_t at = shown.find('\n'); at != std::string::npos;
             at = shown.find('\n', at + 2))
            shown.replace(at, 1, "\r\n");
        // Notice of a changed file comes through the event loop, so the preview is polled for up
        // to 10 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->previewText() == shown; }, 10000))
            << m_window->previewText();
    }
    // The title cell and the log stay as stored.
    EXPECT_EQ(grid->model()->index(3, 1).data().toString(), qs("会議"));
    EXPECT_EQ(m_dir.read("memodata/memo.csv"), log);
}

TEST(FindWindowManyTest, ResultsThatComeInPiecesKeepTheListOrder)
{
    test::TestFolder dir;
    std::string log = MemoStore::LogHeaderBytes() + "\r\n";
    for (int n = 2; n < 700; ++n) {
        const std::string name = std::to_string(n) + ".txt";
        log += "26/12/01\t" + Cp932("ﾒﾓ") + "\t" + name + "\r\n";
        dir.write("memodata/" + name, n % 2 ? "odd\n" : Cp932("偶数の行\r\n"));
    }
    dir.write("memodata/memo.csv", log);
    dir.write("memo.ini", "[EDITOR]\r\nx\r\n[NUMBER]\r\n700\r\n[TITLE]\r\nt\r\n");
    test::FakeLauncher launcher;
    Program program(dir.path(), launcher);
    program.StartUp();
    program.window().show();
    QApplication::setActiveWindow(&program.window());
    program.window().Find_Click();
    FindWindow* find = program.window().findWindow();
    ASSERT_NE(find, nullptr);
    auto* view = find->findChild<QTableView*>(QStringLiteral("FindResults"));
    ASSERT_NE(view, nullptr);
    QAbstractItemModelTester tester(view->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    find->findChild<QLineEdit*>(QStringLiteral("FindText"))->setText(qs("ぐうすう"));
    find->finder().waitIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(find->findChild<QLabel*>(QStringLiteral("FindStatus"))->text(), qs("0 件"));
    find->findChild<QLineEdit*>(QStringLiteral("FindText"))->setText(qs("偶数"));
    find->finder().waitIdle();
    QCoreApplication::processEvents();
    ASSERT_EQ(view->model()->rowCount(), 349);
    for (int r = 0; r < 349; ++r)
        ASSERT_EQ(view->model()->index(r, 2).data().toString(),
                  QString::number(2 * r + 2) + QStringLiteral(".txt"));
    EXPECT_EQ(view->model()->index(0, 3).data().toString(), qs("偶数の行"));
    EXPECT_EQ(find->findChild<QLabel*>(QStringLiteral("FindStatus"))->text(), qs("349 件"));

    // Rows far down came without their lines: shown once read, as the first are.
    QSignalSpy changed(view->model(), &QAbstractItemModel::dataChanged);
    view->scrollToBottom();
    for (const int r : {348, 300, 200}) {
        SCOPED_TRACE(r);
        const QModelIndex cell = view->model()->index(r, 3);
        cell.data();
        EXPECT_TRUE(QTest::qWaitFor([&] { return cell.data().toString() == qs("偶数の行"); }));
    }
    EXPECT_FALSE(changed.isEmpty());
    // A new search drops what the old one had read.
    find->findChild<QLineEdit*>(QStringLiteral("FindText"))->setText(qs("ぐうすう"));
    find->finder().waitIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->model()->rowCount(), 0);
}

} // namespace
} // namespace patapata
