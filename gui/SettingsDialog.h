#pragma once

#include "gui/Form.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace patapata {

class SettingsCommands;

// Form3 "設定だびょん": the editor command and the main window's caption, read
// from the settings file when it opens and saved by "きまり".
class SettingsDialog : public Form
{
    Q_OBJECT
public:
    // setCaption applies a saved caption to MAIN; openPicker serves "参照".
    SettingsDialog(SettingsCommands& settings, std::function<void(const QString&)> setCaption,
                   MessageFn message, std::function<void()> openPicker);

    // The editor box Text1, as the picker fills it.
    void setEditorText(const QString& text);

    // The line under the controls, whole: how 新規ﾒﾓ作成 will start the editor
    // named in the editor box.
    QString launchLine() const;
    // How a find result opens its memo at its line: the same line with the
    // line's place (行番号) and a memo of the data folder; in the line's tool
    // tip and accessible description, below the line itself.
    QString foundLaunchLine() const;

public slots:
    // Runs each time the dialog is opened anew, once it shows: fills both boxes
    // with what the settings file holds, and says what it could not read.
    void Form3_Load();
    void Command1_Click(); // 参照: the editor picker
    // きまり: saves both values in one rewrite, then applies what the file holds.
    // On any failure the user is told, what was not saved is not applied, and
    // the dialog stays open; a save whose sync is unconfirmed is told and closes.
    void Command2_Click();
    void Command3_Click(); // やめー: closes, nothing saved

private:
    void Text1_Change();

    // A value as read from the file, and what its box shows of it: a line edit
    // holds at most 32767 characters, so a longer value shows cut, and is
    // saved whole as long as its box is left as it was.
    struct Loaded
    {
        QString value;
        QString shown;
        bool read = false;
    };
    static void fill(QLineEdit* box, const std::string& value, Loaded& loaded);
    static QString valueOf(const QLineEdit* box, const Loaded& loaded);

    SettingsCommands& m_settings;
    Loaded m_editorLoaded;
    Loaded m_titleLoaded;
    std::function<void(const QString&)> m_setCaption;
    MessageFn m_message;
    std::function<void()> m_openPicker;

    QLabel* m_label1 = nullptr;
    QLineEdit* m_text1 = nullptr;
    QPushButton* m_command1 = nullptr;
    QLabel* m_label2 = nullptr;
    QLineEdit* m_text2 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command3 = nullptr;
    QLabel* m_label3 = nullptr;
    QString m_launchLine;
    QString m_foundLaunchLine;
};

} // namespace patapata
