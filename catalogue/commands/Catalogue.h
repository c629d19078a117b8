#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace patapata {

class MemoStore;
class MemoGrid;
class CatalogueUi;
class EditorLauncher;
class MemoTrash;
class SyncMerge;
class CommandJournal;
struct JournalEntry;
struct LogLineAt;
struct FollowedLog;

// The commands of the main window, with no widgets: each handler of MAIN
// (Command5_Click) is one call here (StoreMemo), and the window asks here what
// it shows. Talks to the store, the grid and the ports.
class Catalogue
{
public:
    Catalogue(MemoStore& store, MemoGrid& grid, CatalogueUi& ui, EditorLauncher& launcher);
    ~Catalogue();

    // Today's date as "yy/mm/dd"; the local date unless a test sets a clock.
    void setToday(std::function<std::string()> today) { m_today = std::move(today); }
    // Where the delete command puts memo files; without one (or where it takes
    // none) they are deleted.
    void setTrash(MemoTrash* trash) { m_trash = trash; }
    // What merges the conflict copies a sync engine leaves; without one they
    // are left (ﾒﾓ点検 shows them).
    void setSyncMerge(SyncMerge* merge) { m_merge = merge; }
    // Where the store, the delete and the undo keep what they are doing until
    // the memo file and its log line agree again; the start-up finishes what a
    // crash left. Without one a crash can leave a memo unlisted or a row
    // without its file (ﾒﾓ点検 shows them).
    void setJournal(CommandJournal* journal) { m_journal = journal; }

    // Start-up sequence of MAIN: leftover temporaries, settings (defaults only
    // when "memo.ini" does not exist), data paths, data folder, the merge of
    // conflict copies, the end of a command a crash cut short, list layout,
    // list load. The caller has taken the program
    // lock before.
    void StartUp();
    // The same, for a window that shows its rows before the look for conflict
    // copies: true when the leftover temporaries and the merge are still to
    // come (FinishStartUp, before any row may be opened). A start with
    // something to say, or without a list, runs whole as StartUp does.
    bool StartUpListFirst();
    // What StartUpListFirst left; true when the merge rewrote the log, which
    // the list is then read from again.
    bool FinishStartUp();

    // Whether the list holds the log as read (at start-up, or after a reload).
    bool listLoadedFromLog() const { return m_listLoaded; }
    // Sets the preview box from the selected memo's head; empty when the block
    // is not one memo row or its file cannot be read.
    void RefreshPreview();
    // The row that lists fileName (bytes, as the log holds it): row itself when
    // it still does, else the first memo row that does; -1 when none does.
    int RowOfMemo(int row, std::string_view fileName) const;
    // What the preview follows while an editor saves it (native bytes): the
    // previewed memo's file and the data folder; an empty file when the block
    // is not one memo row with a plain file name.
    struct PreviewWatch
    {
        std::string file;
        std::string folder;
    };
    PreviewWatch PreviewedFile() const;
    // Selects the whole list and returns its text (bytes).
    std::string ListText();
    // Empties the list and fills it from the log again (after the log was
    // changed by another program, or by ﾒﾓ点検); false when the log cannot be
    // read (the rows stay), and no delete then rewrites the log from the rows left.
    bool ReloadMemoList();
    // ReloadMemoList, the selected block on the same memos where they are still
    // listed side by side (else on the first of them still listed); keepRow, a
    // row the caller keeps in view, comes back as its memo's row now, or -1
    // when that memo is no longer listed. False as ReloadMemoList.
    bool ReloadKeepingSelection(int& keepRow);

    // What the list follows on disk (native bytes): the log and its folder,
    // where another program (a sync engine) replaces the log by a rename.
    struct LogWatch
    {
        std::string file;
        std::string folder;
    };
    LogWatch WatchedLog() const;
    // Whether the log on disk no longer holds what the list was read from (or
    // the list was never read and the log may now be there). A log that cannot
    // be read for now (being replaced) is not: its next change tells.
    bool ListBehindLog() const;
    // Reads the list again after another program changed the log on disk,
    // between commands, as ReloadKeepingSelection does.
    bool FollowLog(int& keepRow);
    // Merges the conflict copies of the program's files a sync engine left (as
    // work aside, when there are any), and says what could not be done (a
    // message not shown twice in a row); the caption follows a merged settings
    // file; and takes out of a log the engine brought a line deleted here that
    // it holds once more, or one a merge elsewhere left naming a moved memo by
    // its old number. True when the log was rewritten: the list is then behind
    // it, and FollowLog reads it again.
    bool MergeSyncCopies();
    // The follow's look at the disk, each read and write of it aside (the
    // window paints meanwhile, and a log of gigabytes, refused by its size,
    // never holds it): MergeSyncCopies, then whether the list is behind the
    // log and, when it is, the log's lines, which the next FollowLog takes,
    // with the log kept as the merge's base. True when the list should follow.
    bool LookAtLog();
    // Where a conflict copy of the settings file appears (native bytes): the
    // settings file and the program folder.
    LogWatch WatchedSettings() const;

    void NewMemo();          // 新規ﾒﾓ作成: the editor on the working memo
    void SetTitleFromMemo(); // ﾀｲﾄﾙ設定: the title box from the working memo
    void StoreMemo();        // 新規ﾒﾓ格納: store the working memo
    // ﾒﾓ再編集: the editor on the selected memo; at line (from 1) when a found
    // line is opened, for an editor that takes one.
    void ReeditMemo(int line = 0);
    void DeleteSelected(); // ﾒﾓ削除: delete the selected memos
    // 削除を元に戻す (Ctrl+Z): takes back the most recent delete of this run whose
    // memos went to the trash: each comes back to the data folder under its own
    // name and its log line after the line that preceded it (else at the end),
    // in one rewrite of the log; the rows are selected. A memo that cannot come
    // back is named in a message and nothing of it changes. Pressed again, the
    // delete before that. False when nothing came back: the list, its
    // selection and the rows shown stay as they were.
    bool UndoDelete();
    // Whether a delete of this run can be taken back.
    bool CanUndoDelete() const { return !m_deletes.empty(); }

private:
    struct DeletedMemo;
    struct DeleteRun;

    // The settings as the start-up reads them, the defaults written where there
    // is no file; returns what could not be done ("" when nothing).
    std::string readSettingsAtStartUp();
    // The start-up's merge of conflict copies; adds its message to problems.
    // True when it rewrote the log.
    bool mergeAtStartUp(std::string& problems);
    // StartUp, or with lookLater the first part of it StartUpListFirst runs.
    bool startUp(bool lookLater);
    // Sets what a launch's failure known only later shows: what did not open
    // (as messages name it), in a box with title.
    void reportLateLaunchFailure(const std::string& what, const std::string& title);
    // Finishes, from the journal, the store or delete a crash cut short, and
    // adds to problems what was done.
    void finishJournal(std::string& problems);
    // Keeps the entries of the command in progress (the command goes on
    // without when the journal cannot be written: only a crash then needs ﾒﾓ点検).
    void keepJournal(const std::vector<JournalEntry>& entries);
    void clearJournal();
    // Whether the delete may ask about the selected rows; when not, says why.
    bool mayDelete();
    // Asks about the memo of row r and deletes it, its row going unless the
    // memo is still there.
    void deleteAsked(int r, DeleteRun& run);
    // Brings each memo's file back from the trash; returns those back, and
    // adds to told what could not be done.
    std::vector<const DeletedMemo*> restoreFiles(const std::vector<DeletedMemo>& memos,
                                                 std::string& told, bool& unconfirmed);
    // Puts the log lines of the memos back in one rewrite; when it fails the
    // files go back to the trash (the delete stands, to be taken back later)
    // and false is returned with told saying so.
    bool insertRestoredLines(std::vector<DeletedMemo>& memos,
                             const std::vector<const DeletedMemo*>& back, std::string& told,
                             bool& unconfirmed);
    // After a failed undo: the preview of the block when it is one memo row,
    // else empty (it showed the memo deleted).
    void clearStalePreview();
    // Reads the list again with the memos back selected.
    void selectRestored(const std::vector<const DeletedMemo*>& back, std::string& told);
    // Takes the lines the delete removed out of the log and loads the list
    // from the result; says what could not be done.
    // False when the log still holds them.
    bool removeFromLog(const std::vector<LogLineAt>& removed);
    // The file name of row r, decoded from the log's bytes.
    std::string fileNameOfRow(int r) const;
    // The row holding line (bytes) nearest to near; -1 when none does.
    int rowOfLine(std::string_view line, std::size_t near) const;
    // Selects every row and every column, as ListText does.
    void selectWholeList();

    MemoStore& m_store;
    MemoGrid& m_grid;
    CatalogueUi& m_ui;
    EditorLauncher& m_launcher;
    std::function<std::string()> m_today;
    MemoTrash* m_trash = nullptr;
    SyncMerge* m_merge = nullptr;
    CommandJournal* m_journal = nullptr;
    // The deletes whose lines are still in the log, kept with each delete's own.
    std::vector<JournalEntry> m_unfinishedDeletes;
    // The lines LookAtLog read aside for the FollowLog right after it.
    std::shared_ptr<FollowedLog> m_followed;
    std::string m_mergeToldLast; // the merge's last message, not shown again
    // A memo a delete put in the trash, and what it takes to bring it back.
    struct DeletedMemo
    {
        std::string fileName;      // decoded, as the store takes it
        std::string line;          // its log line's bytes
        std::string previous;      // the bytes of the line before it
        std::size_t previousPlace; // that line's place in the list
        std::string trashFile;     // where it lies in the trash
        std::string trashInfo;     // its .trashinfo
    };
    // The deletes of this run, the latest last; each memo in list order.
    std::vector<std::vector<DeletedMemo>> m_deletes;
    bool m_listLoaded = false;
};

} // namespace patapata
