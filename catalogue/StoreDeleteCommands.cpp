// The store command (新規ﾒﾓ格納) and the delete command (ﾒﾓ削除).
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueUi.h"
#include "catalogue/CharacterName.h"
#include "catalogue/FileTexts.h"
#include "catalogue/MemoGrid.h"
#include "catalogue/MemoTrash.h"
#include "store/MemoStore.h"
#include "store/Names.h"
#include "store/TextCodec.h"

#include <cerrno>
#include <string>
#include <string_view>

namespace patapata {

namespace {

const std::string kStoreTitle = "memo管理";
const std::string kDeleteTitle = "Memo";

// Why a number could not be taken; the store stops after saying so.
std::string NumberFailureText(const Error& error)
{
    const std::string file = texts::SettingsFile();
    const std::string marker(SettingMarker(Setting::Number));
    const std::string notMade = "メモは作成されていません。";
    switch (error.code) {
    case ErrorCode::FileMissing:
        return file + " がありません。" + notMade;
    case ErrorCode::MarkerMissing:
        return file + " に " + marker + " の行がありません。" + notMade;
    case ErrorCode::NotANumber:
        return file + " の " + marker + " が番号ではありません。" + notMade;
    case ErrorCode::NumberAtLimit:
        return "メモ番号が上限の 32767 に達しました。これ以上メモを格納できません。";
    default:
        if (error.sysErrno == EFBIG)
            return file + " は " + texts::SettingsLimit() + " を超えているので読めません。" +
                   notMade;
        return file + " を読み書きできません。" + notMade;
    }
}

// A TAB would move the file name out of its field; CR or LF would split the line.
bool HoldsFieldBreak(std::string_view title)
{
    return title.find_first_of("\t\r\n") != std::string_view::npos;
}

// The first other control character (C0 or DEL) of a title, or "" when it has
// none: such a title would read as empty or garbled, a row of NULs for one.
std::string_view ControlCharacterOf(std::string_view title)
{
    for (std::size_t i = 0; i < title.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        if (c < 0x20 || c == 0x7F)
            return title.substr(i, 1);
    }
    return {};
}

} // namespace

void Catalogue::Command5_Click()
{
    const std::string title = m_ui.titleText();
    if (title.empty()) {
        m_ui.showMessage("タイトルが空ですよ", kStoreTitle);
        return;
    }
    // A title the log cannot hold as typed is refused before a number is used up.
    if (HoldsFieldBreak(title)) {
        m_ui.showMessage("タイトルにタブや改行は使えません。", kStoreTitle);
        return;
    }
    if (const std::string_view control = ControlCharacterOf(title); !control.empty()) {
        m_ui.showMessage("タイトルに制御文字" + CharacterName(control) + "は使えません。",
                         kStoreTitle);
        return;
    }
    const Result<std::string> titleBytes = EncodeCp932(title);
    if (!titleBytes) {
        const std::string& ch = titleBytes.error().detail;
        m_ui.showMessage(
            ch.empty() ? std::string("タイトルにログファイルに書けない文字があります。")
                       : "タイトルの文字" + CharacterName(ch) + "はログファイルに書けません。",
            kStoreTitle);
        return;
    }

    m_store.SetDataPaths();
    // One text for the log line and the row, so the list shows what the log holds.
    std::string line;
    // Every number taken is written back, so a name already in use is skipped
    // for good; the number limit ends the search.
    MemoStore::StoreOutcome outcome;
    for (;;) {
        const Status taken = m_store.TakeNextMemoNumber();
        if (!taken) {
            m_ui.showMessage(NumberFailureText(taken.error()), kStoreTitle);
            return;
        }
        line = m_today() + "\t" + titleBytes.value() + "\t" + m_store.NewMemoFileName;
        outcome = m_store.StoreWorkingMemo(m_store.NewMemoPath, line);
        // Only a memo name already taken sends the store on to the next number.
        if (outcome.status.ok() || outcome.status.error().step != Step::PublishMemo ||
            !outcome.status.isFileExists())
            break;
    }
    if (!outcome.listed) {
        // The cut-back of a failed log line failed too: the line may be there.
        if (outcome.status.error().step == Step::RecordMemoUnsure) {
            m_ui.showMessage(texts::LogFile() +
                                 " に書き込めず、書きかけの行を消すこともできません" +
                                 "でした。ログファイルに " + m_store.NewMemoFileName +
                                 " の行が残っているかもしれません。メモは" + texts::WorkingMemo() +
                                 " と " + m_store.NewMemoFileName + " にあります。",
                             kStoreTitle);
            return;
        }
        if (outcome.status.error().step != Step::RecordMemo) {
            m_ui.showMessage("メモが作成されていません。", kStoreTitle);
            return;
        }
        // Undone: the memo is where it was before the store, and maybe still in
        // the copy that could not be removed again.
        std::string text = texts::LogFile() + " に書き込めなかったので、メモは格納していません。" +
                           "メモは" + texts::WorkingMemo();
        if (outcome.copied)
            text += " と " + m_store.NewMemoFileName;
        text += " にあります。";
        m_ui.showMessage(text, kStoreTitle);
        return;
    }

    m_ui.showMessage(m_store.NewMemoFileName + "で登録しました。", kStoreTitle);
    m_grid.AddItem(line);
    if (outcome.status->unconfirmed())
        m_ui.showMessage(m_store.NewMemoFileName +
                             " がディスクに書き込まれたことを確かめられませんでした。",
                         kStoreTitle);
    // A second name of the memo; the next start removes it.
    if (!outcome.temporaryLeft.empty())
        m_ui.showMessage(m_store.NewMemoFileName + " の一時ファイル " +
                             outcome.temporaryLeft.substr(outcome.temporaryLeft.rfind('/') + 1) +
                             " を消せませんでした。次の起動のときに消します。",
                         kStoreTitle);
    const std::string working = texts::WorkingMemo();
    // Remade, but its folder sync failed: the new working memo is there.
    if (outcome.remake && outcome.remake->unconfirmed())
        m_ui.showMessage(working + " がディスクに書き込まれたことを確かめられませんでした。",
                         kStoreTitle);
    else if (!outcome.remake)
        m_ui.showMessage(working + " を作り直せませんでした。"
                                   "新規ﾒﾓ作成の前に作業メモの中身を確かめて下さい。",
                         kStoreTitle);
}

void Catalogue::Command7_Click()
{
    if (m_grid.SelStartRow() == 0) {
        m_ui.showMessage("先頭行は削除できません", kDeleteTitle);
        return;
    }
    // The list is not the log: rewriting the log from it would drop every entry
    // the log holds, so nothing is deleted at all.
    if (!m_listLoaded) {
        m_ui.showMessage(texts::LogFile() + " が読み込まれていないので、メモを削除できません。",
                         kDeleteTitle);
        return;
    }

    // Rows the user did not delete are written back as the lines on disk: a log
    // another program changed since it was read would lose what it added.
    const Result<bool> asKnown = m_store.LogIsAsKnown();
    if (!asKnown) {
        m_ui.showMessage(texts::LogFile() + " を読めないので、メモを削除できません。",
                         kDeleteTitle);
        return;
    }
    if (!*asKnown) {
        std::string text = texts::LogFile() + " がこのプログラムの外で書き換えられていたので、" +
                           "何も削除していません。";
        text +=
            ReloadMemoList() ? "一覧を読み込み直しました。" : "一覧を読み込み直せませんでした。";
        m_ui.showMessage(text, kDeleteTitle);
        return;
    }

    m_grid.setCol(2);
    const int last = m_grid.SelEndRow();
    const int first = m_grid.SelStartRow();
    int removed = 0;
    // The store checks the name and the file before the trash sees it.
    MemoStore::MoveAway toTrash;
    if (m_trash)
        toTrash = [this](const std::string& path) { return m_trash->MoveToTrash(path); };
    for (int r = last; r >= first; --r) {
        m_grid.setRow(r);
        const std::string name = DecodeCp932(m_grid.Text());
        if (!m_ui.askOkCancel(name + "をけしちゃうよ", kDeleteTitle))
            continue;
        const Status deleted = m_store.DeleteMemoFile(name, toTrash);
        if (deleted || deleted.isFileMissing()) {
            m_grid.RemoveRow(r);
            ++removed;
            continue;
        }
        if (deleted.failedWith(ErrorCode::NotPlainName)) {
            // Such a name never names a file of the data folder: nothing is
            // deleted, only the row goes.
            m_grid.RemoveRow(r);
            ++removed;
            if (!name.empty())
                m_ui.showMessage(name + " はメモのファイル名ではないので、"
                                        "ファイルは消さずに一覧から外しました。",
                                 kDeleteTitle);
            continue;
        }
        if (!deleted.failedWith(ErrorCode::NotRegularFile) && !m_store.MemoFileExists(name)) {
            m_grid.RemoveRow(r);
            ++removed;
            continue;
        }
        // The memo is still there: its row and its log line stay.
        m_ui.showMessage(name + " を削除できませんでした。", kDeleteTitle);
    }

    m_store.SetDataPaths();
    // The whole list ends selected, as when the log's text is taken from it.
    selectWholeList();
    // Nothing removed: the log already says what the list shows.
    if (removed == 0)
        return;
    std::string lines;
    for (int r = 0; r < m_grid.Rows(); ++r) {
        if (r > 0)
            lines += '\r';
        lines += m_grid.line(r);
    }
    const Result<Written> rewritten = m_store.RewriteLog(lines);
    if (rewritten && rewritten->synced())
        return;
    if (rewritten) {
        m_ui.showMessage(
            texts::LogFile() +
                " を書き換えましたが、ディスクに書き込まれたことを確かめられませんでした。",
            kDeleteTitle);
        return;
    }
    m_ui.showMessage(texts::LogFile() +
                         " を書き換えられませんでした。ログファイルは元のままです。" +
                         "削除したメモの行もまだ載っています。",
                     kDeleteTitle);
}

} // namespace patapata
