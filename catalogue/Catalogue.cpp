#include "catalogue/Catalogue.h"

#include "catalogue/CatalogueUi.h"
#include "catalogue/EditorLauncher.h"
#include "catalogue/FileTexts.h"
#include "catalogue/MemoGrid.h"
#include "store/MemoStore.h"
#include "store/Names.h"
#include "store/TextCodec.h"

#include <cerrno>
#include <ctime>

namespace patapata {

namespace {

constexpr const char* kDefaultEditor = "NOTEPAD.EXE";
// The preview never needs more than the head of a memo: 11 lines.
constexpr std::size_t kPreviewBytes = 64 * 1024;
constexpr std::size_t kPreviewLines = 11;

std::string LocalToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[16] = {};
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof text, "%y/%m/%d", &local) == 0)
        return {};
    return text;
}

} // namespace

Catalogue::Catalogue(MemoStore& store, MemoGrid& grid, CatalogueUi& ui, EditorLauncher& launcher)
    : m_store(store), m_grid(grid), m_ui(ui), m_launcher(launcher), m_today(LocalToday)
{}

void Catalogue::StartUp()
{
    // Under the lock no other copy is writing: a temporary of ours is a crash's.
    static_cast<void>(m_store.RemoveLeftoverTemporaries());
    // Said once, in one box, before the list load says what it cannot read.
    std::string problems;

    // Defaults are written only over a missing file: writing them over one that
    // is unreadable or lacks a marker would set "[NUMBER]" back to 1. Such a file
    // is left alone, and each value it cannot give falls back on its own.
    bool missing = false;
    Result<std::string> editor = m_store.ReadSetting(Setting::Editor);
    if (editor.ok()) {
        m_store.EditorCommand = editor.value();
    } else {
        m_store.EditorCommand = kDefaultEditor;
        missing = editor.isFileMissing();
        // Never read, never rewritten: the run goes on with the defaults.
        if (editor.error().sysErrno == EFBIG)
            problems += texts::SettingsFile() + " は " + texts::SettingsLimit() +
                        " を超えているので読み込みませんでした。";
    }
    if (!missing) {
        Result<std::string> title = m_store.ReadSetting(Setting::Title);
        if (title.ok())
            m_ui.setCaption(title.value());
        else if (title.isFileMissing())
            missing = true; // gone between the two reads
    }
    if (missing) {
        m_store.EditorCommand = kDefaultEditor;
        // The run goes on with the defaults either way.
        if (!m_store.WriteDefaultSettings())
            problems += texts::SettingsFile() + " を作れませんでした。";
    }

    m_store.SetDataPaths();
    // An existing folder is the usual case and no failure.
    const Result<Written> prepared = m_store.PrepareDataFolder();
    if (!prepared) {
        if (!problems.empty())
            problems += "\n";
        if (prepared.error().step == Step::MakeLog)
            problems += texts::LogFile() + " を作れませんでした。";
        else if (prepared.error().step == Step::ExamineDataFolder)
            problems += texts::DataFolder() + " を調べられませんでした。";
        else
            problems += texts::DataFolder() + " を作れませんでした。";
    }
    if (!problems.empty())
        m_ui.showMessage(problems, "Memo");

    m_grid.setWidth(7000);
    m_grid.setColWidth(0, 1000);
    m_grid.setColWidth(1, 5000);
    m_grid.setColWidth(2, 1000);

    m_listLoaded = LoadMemoList();
    if (!m_listLoaded)
        m_ui.showMessage("設定ﾒﾆｭｰでﾛｸﾞﾌｧｲﾙを指定して下さい", "Memo");
}

bool Catalogue::LoadMemoList()
{
    // The grid takes the log's one buffer and its lines' places over: no
    // allocation per line, which was most of the start-up's cost with a full log.
    Result<LogLines> lines = m_store.ReadLogLines();
    if (!lines.ok())
        return false; // the creation rows stay
    m_grid.AddLines(std::move(lines).value());
    m_grid.RemoveRow(0);
    m_grid.RemoveRow(0);
    return true;
}

bool Catalogue::ReloadMemoList()
{
    Result<LogLines> lines = m_store.ReadLogLines();
    // A log that cannot be read leaves the rows as they were, but no delete
    // may rewrite the log from them.
    m_listLoaded = lines.ok();
    if (!m_listLoaded)
        return false;
    m_grid.RemoveAllRows();
    m_grid.AddLines(std::move(lines).value());
    return true;
}

void Catalogue::RefreshPreview()
{
    if (m_grid.SelStartRow() < m_grid.SelEndRow() || m_grid.SelStartRow() == 0)
        return;
    m_grid.setCol(2);
    m_grid.setRow(m_grid.SelStartRow());
    // The box is set once, with what it ends up holding, so a window that keeps
    // the reader's place when the text is the same can do so.
    const std::string name = DecodeCp932(m_grid.Text());
    Result<std::string> head = m_store.ReadMemoHead(name, kPreviewBytes);
    if (!head.ok()) {
        m_ui.setPreviewText({}); // not a plain name, or no file to open: the box is empty
        return;
    }

    const bool cutOff = head.value().size() == kPreviewBytes;
    const std::vector<std::string> lines = SplitMemoLines(DecodeMemoText(head.value(), cutOff));
    std::string box;
    for (std::size_t i = 0; i < lines.size() && i < kPreviewLines; ++i) {
        // An empty box takes the line instead of appending it, so empty lines at
        // the top of a memo do not show.
        if (box.empty()) {
            box = lines[i];
        } else {
            box += "\r\n";
            box += lines[i];
        }
    }
    m_ui.setPreviewText(box);
}

void Catalogue::selectWholeList()
{
    m_grid.setSelStartRow(0);
    m_grid.setSelStartCol(0);
    m_grid.setSelEndRow(m_grid.Rows() - 1);
    m_grid.setSelEndCol(m_grid.Cols() - 1);
}

std::string Catalogue::ListText()
{
    selectWholeList();
    return m_grid.BlockText();
}

void Catalogue::Command1_Click()
{
    const std::string path = m_store.JoinAppPath(names::WorkingMemo);
    if (!m_store.WorkingMemoExists()) {
        // Made, though its sync is unconfirmed: the editor can open it.
        if (!m_store.ResetWorkingMemo()) {
            m_ui.showMessage("作業ﾒﾓが作成できません", "Memo");
            return;
        }
    }
    if (!m_launcher.LaunchEditor(m_store.EditorCommand, path))
        m_ui.showMessage("エディタが起動できません", "Memo");
}

void Catalogue::Command6_Click()
{
    Result<std::string> title = m_store.ReadWorkingTitle();
    if (!title.ok()) {
        m_ui.showMessage("作業ﾒﾓからﾀｲﾄﾙが読めません", "Memo");
        return;
    }
    m_ui.setTitleText(title.value());
}

void Catalogue::Command2_Click()
{
    if (m_grid.SelStartRow() < m_grid.SelEndRow()) {
        m_ui.showMessage("選択できるのは１行のみです", "Mailer");
        return;
    }
    if (m_grid.SelStartRow() == 0) {
        m_ui.showMessage("先頭行は選択できせん", "Mailer");
        return;
    }
    m_grid.setCol(2);
    m_grid.setRow(m_grid.SelStartRow());
    const std::string name = DecodeCp932(m_grid.Text());
    // A hand-edited log must not send the editor outside the data folder
    // (MemoFileExists takes only a memo's plain name).
    if (!m_store.MemoFileExists(name) ||
        !m_launcher.LaunchEditor(m_store.EditorCommand, m_store.MemoFilePath(name)))
        m_ui.showMessage("エディタまたはファイルが開きません", "Mailer");
}

} // namespace patapata
