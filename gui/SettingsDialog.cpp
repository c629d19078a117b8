#include "gui/SettingsDialog.h"

#include "catalogue/commands/SettingsCommands.h"
#include "gui/ProcessEditorLauncher.h"
#include "gui/QtPath.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

namespace patapata {

namespace {

const QString MessageTitle = QStringLiteral("Memo");

QLineEdit* makeTextBox(QWidget* parent, const char* name, const QFont& font)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setFont(font);
    SetBaseColour(box, QColor(0, 128, 0));
    return box;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption, const QFont& font)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(font);
    return label;
}

// Each argument in brackets, so where one ends shows.
QString bracketed(const QStringList& arguments)
{
    QString text;
    for (const QString& argument : arguments)
        text += QStringLiteral("「%1」").arg(argument);
    return text;
}

// What a launch will start, in words.
QString describe(const EditorLaunch& launch)
{
    if (launch.program.isEmpty())
        return QStringLiteral("ｴﾃﾞｨﾀが指定されていません");
    if (launch.desktop && launch.startable)
        return QStringLiteral("ﾃﾞｽｸﾄｯﾌﾟのﾃｷｽﾄｴﾃﾞｨﾀで開きます: ") + bracketed(launch.arguments);
    if (launch.startable)
        return QStringLiteral("起動: %1 %2").arg(launch.program, bracketed(launch.arguments));
    if (launch.found)
        return QStringLiteral("起動できないファイルです: %1 %2")
            .arg(launch.program, bracketed(launch.arguments));
    return QStringLiteral("見つかりません: %1 %2").arg(launch.program, bracketed(launch.arguments));
}

} // namespace

SettingsDialog::SettingsDialog(SettingsCommands& settings,
                               std::function<void(const QString&)> setCaption, MessageFn message,
                               std::function<void()> openPicker)
    : Form(QStringLiteral("Form3"), QStringLiteral("設定だびょん"), {816, 1248}, {7956, 2568},
           QColor(192, 64, 0)),
      m_settings(settings), m_setCaption(std::move(setCaption)), m_message(std::move(message)),
      m_openPicker(std::move(openPicker))
{
    const QFont small = MinchoFont(9);
    const QFont large = MinchoFont(9.6);
    m_label1 =
        makeLabel(this, "Label1",
                  QStringLiteral("エディタは何をお使いかな 例: e:\\windows\\notepad.exe"), small);
    m_text1 = makeTextBox(this, "Text1", small);
    m_command1 = MakeButton(this, "Command1", QStringLiteral("参照"));
    m_label2 = makeLabel(this, "Label2", QStringLiteral("タイトル変更"), large);
    m_text2 = makeTextBox(this, "Text2", large);
    m_command2 = MakeButton(this, "Command2", QStringLiteral("きまり"));
    m_command3 = MakeButton(this, "Command3", QStringLiteral("やめー"));
    m_label3 = makeLabel(this, "Label3", {}, small);
    m_label3->setAccessibleName(QStringLiteral("エディタの起動"));
    // Each prompt names its box; the boxes' own names are short for a screen reader.
    m_label1->setBuddy(m_text1);
    m_label2->setBuddy(m_text2);
    m_text1->setAccessibleName(QStringLiteral("エディタ"));
    m_text1->setAccessibleDescription(m_label1->text());
    m_text2->setAccessibleName(QStringLiteral("タイトル"));
    m_text2->setAccessibleDescription(QStringLiteral("メインウィンドウのタイトル"));
    m_command1->setAccessibleDescription(QStringLiteral("エディタをファイルの一覧から選ぶ"));
    m_command2->setAccessibleDescription(QStringLiteral("保存して閉じる (Enter)"));
    m_command3->setAccessibleDescription(QStringLiteral("保存せずに閉じる (Esc)"));

    place(m_label1, 360, 120, 6135, 375);
    place(m_text1, 480, 480, 6015, 390);
    place(m_command1, 6840, 480, 855, 375);
    place(m_label2, 480, 960, 2895, 375);
    place(m_text2, 480, 1320, 4575, 375);
    place(m_command2, 480, 1920, 1575, 375);
    place(m_command3, 2280, 1920, 1695, 375);
    // One line more at the bottom; the designed controls keep their places.
    place(m_label3, 360, 2400, 7335, 375);
    applyGeometry();

    setTabOrder(m_text1, m_command2);
    setTabOrder(m_command2, m_command3);
    setTabOrder(m_command3, m_command1);
    setTabOrder(m_command1, m_text2);

    connect(m_command1, &QPushButton::clicked, this, &SettingsDialog::Command1_Click);
    connect(m_command2, &QPushButton::clicked, this, &SettingsDialog::Command2_Click);
    connect(m_command3, &QPushButton::clicked, this, &SettingsDialog::Command3_Click);
    connect(m_text1, &QLineEdit::textChanged, this, &SettingsDialog::Text1_Change);
    // Esc leaves as やめー does; Enter saves as きまり does, or presses the
    // button that has the focus.
    OnKeys(this, {QKeySequence(Qt::Key_Escape)}, [this] { m_command3->click(); });
    OnKeys(this, {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, [this] {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        (focused ? focused : m_command2)->click();
    });
    Text1_Change();
}

QString SettingsDialog::launchLine() const
{
    return m_launchLine;
}

QString SettingsDialog::foundLaunchLine() const
{
    return m_foundLaunchLine;
}

void SettingsDialog::Text1_Change()
{
    const QString memo = QtPath(m_settings.WorkingMemoPath());
    m_launchLine = describe(PlanEditorLaunch(m_text1->text(), memo));
    const QString found = QtPath(m_settings.DataFolderPath()) + QStringLiteral("/…");
    m_foundLaunchLine =
        QStringLiteral("検索結果: ") +
        describe(PlanEditorLaunch(m_text1->text(), found, QStringLiteral("行番号")));
    m_label3->setToolTip(m_launchLine + QLatin1Char('\n') + m_foundLaunchLine);
    m_label3->setAccessibleDescription(m_foundLaunchLine);
    // A long path gives way in the middle, where the memo's own name is not.
    m_label3->setText(QFontMetrics(m_label3->font())
                          .elidedText(m_launchLine, Qt::ElideMiddle, m_label3->width()));
}

void SettingsDialog::setEditorText(const QString& text)
{
    m_text1->setText(text);
}

void SettingsDialog::Form3_Load()
{
    m_text1->setFocus();
    const SettingsCommands::Read read = m_settings.ReadSettings();
    if (read.editor)
        fill(m_text1, *read.editor, m_editorLoaded);
    if (read.title)
        fill(m_text2, *read.title, m_titleLoaded);
    if (!read.problems.empty())
        m_message(this, QString::fromStdString(read.problems), MessageTitle);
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

void SettingsDialog::Command2_Click()
{
    const SettingsCommands::Saved saved =
        m_settings.SaveSettings(valueOf(m_text1, m_editorLoaded).toStdString(),
                                valueOf(m_text2, m_titleLoaded).toStdString());
    if (saved.caption)
        m_setCaption(QString::fromStdString(*saved.caption));
    if (!saved.message.empty())
        m_message(this, QString::fromStdString(saved.message), MessageTitle);
    if (saved.closes)
        close();
}

void SettingsDialog::Command3_Click()
{
    close();
}

} // namespace patapata
