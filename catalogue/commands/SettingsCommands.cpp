#include "catalogue/commands/SettingsCommands.h"

#include "catalogue/sync/SyncMerge.h"
#include "catalogue/texts/CharacterName.h"
#include "catalogue/texts/FileTexts.h"
#include "catalogue/texts/SettingsTexts.h"
#include "store/MemoStore.h"
#include "store/Names.h"
#include "store/text/TextCodec.h"

namespace patapata {

namespace {

const std::string kNothingSaved = "\n何も保存していません。";

// Why a value cannot be written as one settings line; "" when it can.
std::string unwritableReason(std::string_view value)
{
    const Status writable = MemoStore::CheckSettingValue(value);
    if (writable)
        return {};
    // A line break would split the value and could forge a marker line.
    if (writable.error().code == ErrorCode::LineBreak)
        return "改行を含む値は設定ファイルに保存できません。";
    // A value equal to a marker would read as that marker on the next start.
    if (writable.error().code == ErrorCode::ValueIsMarker)
        return "「" + std::string(value) + "」は設定ファイルの目印と同じなので保存できません。";
    return CharacterName(writable.error().detail) + "は設定ファイルに保存できない文字です。";
}

// The first character of a valid UTF-8 text that the JIS-form mapping would
// change, or "": CP932 holds it only as another character.
std::string_view inexactCharacterOf(std::string_view utf8)
{
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view character = utf8.substr(i, length);
        if (MapJisForms(character) != character)
            return character;
        i += length;
    }
    return {};
}

} // namespace

SettingsCommands::SettingsCommands(MemoStore& store) : m_store(store) {}

std::string SettingsCommands::WorkingMemoPath() const
{
    return m_store.JoinAppPath(names::WorkingMemo);
}

std::string SettingsCommands::DataFolderPath() const
{
    return m_store.DataFolderPath;
}

SettingsCommands::Read SettingsCommands::ReadSettings() const
{
    // Whatever could be read is shown; one text names each value that could not.
    Read read;
    std::string editorFailure;
    if (Result<std::string> editor = m_store.ReadSetting(Setting::Editor))
        read.editor = std::move(editor).value();
    else
        editorFailure = texts::SettingReadFailure(editor.error(), Setting::Editor);
    std::string titleFailure;
    if (Result<std::string> title = m_store.ReadSetting(Setting::Title))
        read.title = std::move(title).value();
    else
        titleFailure = texts::SettingReadFailure(title.error(), Setting::Title);
    read.problems = editorFailure;
    if (!titleFailure.empty() && titleFailure != editorFailure)
        read.problems += (read.problems.empty() ? "" : "\n") + titleFailure;
    return read;
}

namespace {

// Reads a saved value back; the failure when the file does not hold text.
std::string checkSaved(const MemoStore& store, Setting setting, const std::string& text)
{
    // A file without the marker, or ending at it, is rewritten unchanged: only
    // reading the value back tells whether it was saved.
    const Result<std::string> stored = store.ReadSetting(setting);
    if (!stored) {
        // The rewrite is in place; a read that fails now says nothing about it.
        const ErrorCode code = stored.error().code;
        if (code != ErrorCode::FileMissing && code != ErrorCode::MarkerMissing)
            return {};
        return texts::SettingReadFailure(stored.error(), setting);
    }
    if (*stored != text)
        return texts::SettingsFile() + " に " + texts::MarkerOf(setting) +
               " の値を保存できませんでした。";
    return {};
}

} // namespace

SettingsCommands::Saved SettingsCommands::SaveSettings(std::string_view editor,
                                                       std::string_view title)
{
    Saved saved;
    // Both values are checked before the write, so that neither is saved when
    // one of them cannot be.
    for (std::string_view value : {editor, title}) {
        if (const std::string reason = unwritableReason(value); !reason.empty()) {
            saved.message = reason + kNothingSaved;
            return saved;
        }
    }
    // The editor names a file: a look-alike would name another one.
    if (const std::string_view inexact = inexactCharacterOf(editor); !inexact.empty()) {
        saved.message =
            CharacterName(inexact) + "は設定ファイルに保存できない文字です。" + kNothingSaved;
        return saved;
    }
    const std::string editorText(editor);
    // What the file will hold: the store writes the forms CP932 has for the JIS
    // forms Linux input methods type.
    const std::string titleText = MapJisForms(title);
    // One rewrite: the file holds both new values or neither.
    const Result<Written> written =
        m_store.ReplaceSettings({{Setting::Editor, editorText}, {Setting::Title, titleText}});
    const bool unconfirmed = written && written->unconfirmed();
    if (!written) {
        const ErrorCode code = written.error().code;
        const std::string reason =
            code == ErrorCode::FileMissing || code == ErrorCode::MarkerMissing
                ? texts::SettingReadFailure(written.error(), Setting::Editor)
                : texts::SettingsFile() + " を書き換えられませんでした。";
        saved.message = reason + kNothingSaved;
        return saved;
    }
    // The run follows what the file holds now.
    const std::string editorFailure = checkSaved(m_store, Setting::Editor, editorText);
    const std::string titleFailure = checkSaved(m_store, Setting::Title, titleText);
    if (editorFailure.empty())
        m_store.EditorCommand = editorText;
    if (titleFailure.empty()) {
        saved.caption = titleText;
        if (m_merge)
            if (const Result<std::string> bytes = EncodeCp932(titleText))
                static_cast<void>(m_merge->NoteCaption(*bytes));
    }
    if (!editorFailure.empty() && !titleFailure.empty()) {
        saved.message = editorFailure + "\n" + titleFailure + kNothingSaved;
        return saved;
    }
    if (!titleFailure.empty()) {
        saved.message = titleFailure + "\nエディタは保存しましたが、タイトルは保存していません。";
        return saved;
    }
    if (!editorFailure.empty()) {
        saved.message = editorFailure + "\nタイトルは保存しましたが、エディタは保存していません。";
        return saved;
    }
    if (unconfirmed)
        saved.message = texts::NotConfirmedOnDisk(texts::SettingsFile(), "に保存しました");
    saved.closes = true;
    return saved;
}

} // namespace patapata
