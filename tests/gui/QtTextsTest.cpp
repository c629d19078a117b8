// Qt's own texts read in Japanese, as the program's own do, in every locale,
// one that asks for none too: ctest runs this under LANG=C.UTF-8.
#include "gui/QtTexts.h"

#include <QAction>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace patapata {
namespace {

// The texts of a context menu's entries, separators left out.
QStringList entries(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    return texts;
}

bool isJapanese(const QString& text)
{
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Hiragana || c.script() == QChar::Script_Katakana ||
            c.script() == QChar::Script_Han)
            return true;
    }
    return false;
}

TEST(QtTextsTest, StandardTextsAreJapaneseInEveryLocale)
{
    // ctest runs it under C.UTF-8; the texts are the same in any other locale.
    SCOPED_TRACE(QLocale::system().name().toStdString());
    ASSERT_TRUE(InstallJapaneseQtTexts());
    EXPECT_TRUE(InstallJapaneseQtTexts()) << "a second call keeps the one translation";

    // The text boxes' context menus: MAIN's title box and preview, the dialogs' boxes.
    QLineEdit line;
    QPlainTextEdit text;
    const std::unique_ptr<QMenu> lineMenu(line.createStandardContextMenu());
    const std::unique_ptr<QMenu> textMenu(text.createStandardContextMenu());
    for (const QMenu* menu : {lineMenu.get(), textMenu.get()}) {
        const QStringList texts = entries(*menu);
        ASSERT_FALSE(texts.isEmpty());
        for (const QString& entry : texts)
            EXPECT_TRUE(isJapanese(entry)) << entry.toStdString();
    }

    // The message boxes' standard buttons.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Memo"), QStringLiteral("?"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
}

} // namespace
} // namespace patapata
