#pragma once
// The find benchmarks' memo text: Japanese and ASCII mixed, lines of about 60
// bytes ended by CR LF, a few rare words in about one memo of eight.
#include <cstddef>
#include <iterator>
#include <random>
#include <string>

namespace patapata::bench {

inline constexpr int kMemos = 32767;
inline constexpr std::size_t kMemoBytes = 2000;

inline const char* const kJapanese[] = {
    "会議",   "買い物",   "たまご",       "ぎゅうにゅう", "予定",       "連絡",         "確認",
    "メモ",   "ﾒﾓ",       "パスワード",   "ｶﾀｶﾅ",         "ひらがな",   "東京",         "大阪",
    "名古屋", "電話",     "請求書",       "見積もり",     "打ち合わせ", "来週",         "今日",
    "明日",   "資料",     "作成",         "送付",         "お客様",     "担当",         "変更",
    "完了",   "報告",     "注意",         "重要",         "締め切り",   "プロジェクト", "サーバー",
    "設定",   "ファイル", "バックアップ", "ｻｰﾊﾞｰ",        "ﾃｽﾄ",        "の",           "を",
    "に",     "は",       "が",           "と",           "です",       "ます",         "した",
    "する",   "こと",     "ため",         "について",     "、",         "。",           "　",
};
// Each in about one memo of eight.
inline const char* const kRare[] = {
    "議事録",     "稟議",       "ｱﾝｹｰﾄ",  "領収書", "健康診断", "引っ越し",
    "誕生日",     "旅行",       "図書館", "歯医者", "invoice",  "deadline",
    "Kubernetes", "PostgreSQL", "猫",     "梅雨",   "花火",     "年賀状",
};
inline const char* const kAscii[] = {
    "the",  "memo", "server", "backup", "TODO", "meeting", "report",
    "2026", "v1.2", "ok",     "config", "user", "admin",   "http://example.com",
    "note", "list", "error",  "fix",    "A4",
};

inline std::string makeText(std::mt19937& random, std::size_t bytes)
{
    std::string text;
    std::uniform_int_distribution<int> pick(0, 99);
    std::size_t line = 0;
    while (text.size() < bytes) {
        const int p = pick(random);
        if (p == 0 && random() % 2 == 0)
            text += kRare[random() % std::size(kRare)];
        else if (p < 70)
            text += kJapanese[random() % std::size(kJapanese)];
        else {
            text += kAscii[random() % std::size(kAscii)];
            text += ' ';
        }
        if (text.size() - line > 60) {
            text += "\r\n";
            line = text.size();
        }
    }
    return text;
}

inline std::string title(std::mt19937& random)
{
    std::string t;
    for (int w = 0; w < 3; ++w)
        t += kJapanese[random() % 40];
    return t;
}

} // namespace patapata::bench
