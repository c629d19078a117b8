#include "gui/SettingsDialog.h"

#include "catalogue/CharacterName.h"
#include "store/MemoStore.h"
#include "store/TextCodec.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

namespace patapata {

namespace {

const char* const EditorMarker = "[EDITOR]";
const char* const TitleMarker = "[TITLE]";
const QString MessageTitle = QStringLiteral("Memo");

QString readFailure(const Error& error, const char* marker)
{
    switch (error.code) {
    case ErrorCode::FileMissing:
        return QStringLiteral("設定ファイル memo.ini がありません。");
    case ErrorCode::MarkerMissing:
        return QStringLiteral("設定ファイル memo.ini に %1 の値の行がありません。")
            .arg(QLatin1String(marker));
    default:
        return QStringLiteral("設定ファイル memo.ini を読めませんでした。");
    }
}

QLineEdit* makeTextBox(QWidget* parent, const char* name, const QFont& font)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setFont(font);
    setBaseColour(box, QColor(0, 128, 0));
    return box;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption, const QFont& font)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(font);
    return label;
}

} // namespace

SettingsDialog::SettingsDialog(MemoStore& store, std::function<void(const QString&)> setCaption,
                               MessageFn message, std::function<void()> openPicker)
    : Form(QStringLiteral("Form3"), QStringLiteral("設定だびょん"), {816, 1248}, {7956, 2568},
           QColor(192, 64, 0)),
      m_store(store), m_setCaption(std::move(setCaption)), m_message(std::move(message)),
      m_openPicker(std::move(openPicker))
{
    const QFont small = minchoFont(9);
    const QFont large = minchoFont(9.6);
    m_label1 =
        makeLabel(this, "Label1",
                  QStringLiteral("エディタは何をお使いかな 例: e:\\windows\\notepad.exe"), small);
    m_text1 = makeTextBox(this, "Text1", small);
    m_command1 = makeButton(this, "Command1", QStringLiteral("参照"));
    m_label2 = makeLabel(this, "Label2", QStringLiteral("タイトル変更"), large);
    m_text2 = makeTextBox(this, "Text2", large);
    m_command2 = makeButton(this, "Command2", QStringLiteral("きまり"));
    m_command3 = makeButton(this, "Command3", QStringLiteral("やめー"));

    place(m_label1, 360, 120, 6135, 375);
    place(m_text1, 480, 480, 6015, 390);
    place(m_command1, 6840, 480, 855, 375);
    place(m_label2, 480, 960, 2895, 375);
    place(m_text2, 480, 1320, 4575, 375);
    place(m_command2, 480, 1920, 1575, 375);
    place(m_command3, 2280, 1920, 1695, 375);
    applyGeometry();

    setTabOrder(m_text1, m_command2);
    setTabOrder(m_command2, m_command3);
    setTabOrder(m_command3, m_command1);
    setTabOrder(m_command1, m_text2);

    connect(m_command1, &QPushButton::clicked, this, &SettingsDialog::Command1_Click);
    connect(m_command2, &QPushButton::clicked, this, &SettingsDialog::Command2_Click);
    connect(m_command3, &QPushButton::clicked, this, &SettingsDialog::Command3_Click);
}

void SettingsDialog::setEditorText(const QString& text)
{
    m_text1->setText(text);
}

void SettingsDialog::Form3_Load()
{
    m_text1->setFocus();
    // Show whatever could be read; one box, naming each value that could not.
    QStringList problems;
    const Result<std::string> editor = m_store.ReadSetting(EditorMarker);
    if (editor)
        fill(m_text1, *editor, m_editorLoaded);
    else
        problems << readFailure(editor.error(), EditorMarker);
    const Result<std::string> title = m_store.ReadSetting(TitleMarker);
    if (title)
        fill(m_text2, *title, m_titleLoaded);
    else
        problems << readFailure(title.error(), TitleMarker);
    problems.removeDuplicates();
    if (!problems.isEmpty())
        m_message(this, problems.join(QLatin1Char('\n')), MessageTitle);
}

void SettingsDialog::fill(QLineEdit* box, const std::string& value, Loaded& loaded)
{
    loaded.value = QString::fromStdString(value);
    box->setText(loaded.value);
    loaded.shown = box->text();
    loaded.read = true;
}

QString SettingsDialog::valueOf(const QLineEdit* box, const Loaded& loaded)
{
    const QString text = box->text();
    return loaded.read && text == loaded.shown ? loaded.value : text;
}

void SettingsDialog::Command1_Click()
{
    m_openPicker();
}

QString SettingsDialog::unwritableReason(const QString& value) const
{
    // A line break would split the value and could forge a marker line.
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
        return QStringLiteral("改行を含む値は設定ファイルに保存できません。");
    const Status writable = MemoStore::CheckSettingValue(value.toStdString());
    if (writable)
        return {};
    // A value equal to a marker would read as that marker on the next start.
    if (writable.error().code == ErrorCode::ValueIsMarker)
        return QStringLiteral("「%1」は設定ファイルの目印と同じなので保存できません。").arg(value);
    return QStringLiteral("%1は設定ファイルに保存できない文字です。")
        .arg(QString::fromStdString(CharacterName(writable.error().detail)));
}

QString SettingsDialog::saveValue(const char* marker, const QString& value)
{
    // What the file holds: the store writes the forms CP932 has for the JIS
    // forms Linux input methods type.
    const std::string text = MapJisForms(value.toStdString());
    const Status saved = m_store.ReplaceSetting(marker, text);
    if (!saved) {
        if (saved.error().code == ErrorCode::FileMissing ||
            saved.error().code == ErrorCode::MarkerMissing)
            return readFailure(saved.error(), marker);
        return QStringLiteral("設定ファイル memo.ini を書き換えられませんでした。");
    }
    // A file without the marker, or ending at it, is rewritten unchanged: only
    // reading the value back tells whether it was saved.
    const Result<std::string> stored = m_store.ReadSetting(marker);
    if (!stored)
        return readFailure(stored.error(), marker);
    if (*stored != text)
        return QStringLiteral("設定ファイル memo.ini に %1 の値を保存できませんでした。")
            .arg(QLatin1String(marker));
    return {};
}

void SettingsDialog::Command2_Click()
{
    const QString editor = valueOf(m_text1, m_editorLoaded);
    const QString title = valueOf(m_text2, m_titleLoaded);
    // Both values are checked before the first write, so that neither is saved
    // when one of them cannot be.
    for (const QString& value : {editor, title}) {
        const QString reason = unwritableReason(value);
        if (!reason.isEmpty()) {
            m_message(this, reason + QStringLiteral("\n何も保存していません。"), MessageTitle);
            return;
        }
    }
    const QString editorFailure = saveValue(EditorMarker, editor);
    if (!editorFailure.isEmpty()) {
        m_message(this, editorFailure + QStringLiteral("\n何も保存していません。"), MessageTitle);
        return;
    }
    // The editor is on disk now: it is applied whatever happens to the title, so
    // that the program runs with what the file holds.
    m_store.EditorCommand = MapJisForms(editor.toStdString());
    const QString titleFailure = saveValue(TitleMarker, title);
    if (!titleFailure.isEmpty()) {
        m_message(this,
                  titleFailure +
                      QStringLiteral("\nエディタは保存しましたが、タイトルは保存していません。"),
                  MessageTitle);
        return;
    }
    m_setCaption(QString::fromStdString(MapJisForms(title.toStdString())));
    close();
}

void SettingsDialog::Command3_Click()
{
    close();
}

} // namespace patapata
