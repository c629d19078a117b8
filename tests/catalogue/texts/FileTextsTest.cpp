// How the messages name a write whose sync to the disk could not be confirmed.
#include "catalogue/texts/FileTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace patapata {
namespace {

TEST(FileTexts, NotConfirmedOnDiskSaysWhatWasWrittenOrDone)
{
    struct Case
    {
        std::string file;
        std::string done;
        std::string text;
    };
    const Case cases[] = {
        {"1.txt", "", "1.txt がディスクに書き込まれたことを確かめられませんでした。"},
        {texts::WorkingMemo(), "",
         "作業メモ memowork.txt がディスクに書き込まれたことを確かめられませんでした。"},
        {texts::LogFile(), "を書き換えました",
         "ログファイル memo.csv を書き換えましたが、ディスクに書き込まれたことを確かめられませんで"
         "した。"},
        {texts::SettingsFile(), "に保存しました",
         "設定ファイル memo.ini に保存しましたが、ディスクに書き込まれたことを確かめられませんでし"
         "た。"},
        {"", "削除を元に戻しました",
         "削除を元に戻しましたが、ディスクに書き込まれたことを確かめられませんでした。"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts::NotConfirmedOnDisk(c.file, c.done), c.text) << c.file << " / " << c.done;
}

} // namespace
} // namespace patapata
