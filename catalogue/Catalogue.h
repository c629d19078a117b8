#pragma once

#include <functional>
#include <string>

namespace patapata {

class MemoStore;
class MemoGrid;
class CatalogueUi;
class EditorLauncher;
class MemoTrash;

// The commands of the main window, with no widgets: each handler of MAIN is one
// call here. Talks to the store, the grid and the two ports.
class Catalogue
{
public:
    Catalogue(MemoStore& store, MemoGrid& grid, CatalogueUi& ui, EditorLauncher& launcher);

    // Today's date as "yy/mm/dd"; the local date unless a test sets a clock.
    void setToday(std::function<std::string()> today) { m_today = std::move(today); }
    // Where the delete command puts memo files; without one (or where it takes
    // none) they are deleted.
    void setTrash(MemoTrash* trash) { m_trash = trash; }

    // Start-up sequence of MAIN: leftover temporaries, settings (defaults only
    // when "memo.ini" does not exist), data paths, data folder, list layout,
    // list load. The caller has taken the program lock before.
    void StartUp();

    // Whether the list was loaded from the log at start-up.
    bool listLoadedFromLog() const { return m_listLoaded; }
    // The user changed the grid's selection.
    void RefreshPreview();
    // Selects the whole list and returns its text (bytes).
    std::string ListText();
    // Empties the list and fills it from the log again (after the log was
    // changed by another program, or by ﾒﾓ点検); false when the log cannot be
    // read, and no delete then rewrites the log from the rows left.
    bool ReloadMemoList();

    void Command1_Click(); // 新規ﾒﾓ作成: new memo
    void Command6_Click(); // ﾀｲﾄﾙ設定: title from the working memo
    void Command5_Click(); // 新規ﾒﾓ格納: store the working memo
    void Command2_Click(); // ﾒﾓ再編集: re-edit the selected memo
    void Command7_Click(); // ﾒﾓ削除: delete the selected memos

private:
    // Fills the grid from the log; false when the log cannot be read. Only the
    // start-up calls it: a second load would append the log again.
    bool LoadMemoList();
    // Selects every row and every column, as ListText does.
    void selectWholeList();

    MemoStore& m_store;
    MemoGrid& m_grid;
    CatalogueUi& m_ui;
    EditorLauncher& m_launcher;
    std::function<std::string()> m_today;
    MemoTrash* m_trash = nullptr;
    bool m_listLoaded = false;
};

} // namespace patapata
