#pragma once

#include "catalogue/ports/CatalogueUi.h"
#include "catalogue/ports/EditorLauncher.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace patapata::test {

// Records every message and question; answers questions from a queue (Cancel
// when the queue is empty).
class FakeUi : public CatalogueUi
{
public:
    struct Box
    {
        std::string text;
        std::string title;
        bool question = false;
        bool operator==(const Box&) const = default;
    };

    std::vector<Box> boxes;
    std::deque<bool> answers;
    // Runs while each question is open: another program at work meanwhile.
    std::function<void()> whileAsking;
    std::string title;
    std::string preview;
    std::string caption = "ぱたぱたノート";

    void showMessage(const std::string& text, const std::string& t) override
    {
        boxes.push_back({text, t, false});
    }
    bool askOkCancel(const std::string& text, const std::string& t) override
    {
        boxes.push_back({text, t, true});
        if (whileAsking)
            whileAsking();
        if (answers.empty())
            return false;
        const bool ok = answers.front();
        answers.pop_front();
        return ok;
    }
    std::string titleText() const override { return title; }
    void setTitleText(const std::string& text) override { title = text; }
    void setPreviewText(const std::string& text) override { preview = text; }
    void setCaption(const std::string& c) override { caption = c; }
};

// A message as FakeUi records it.
inline FakeUi::Box Told(const std::string& text, const std::string& title = "Memo")
{
    return {text, title, false};
}

// Records every launch; fails when told to.
class FakeLauncher : public EditorLauncher
{
public:
    struct Launch
    {
        std::string command;
        std::string path;
        int line = 0;
        bool operator==(const Launch&) const = default;
    };
    std::vector<Launch> launches;
    bool succeed = true;

    bool LaunchEditor(const std::string& command, const std::string& path, int line = 0) override
    {
        launches.push_back({command, path, line});
        return succeed;
    }
    // The opener of the last launch ends later with failure, as xdg-open does.
    void failLater(LateFailure failure) const
    {
        if (lateFailureReport())
            lateFailureReport()(failure);
    }
};

} // namespace patapata::test
