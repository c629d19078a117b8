#pragma once

#include <functional>
#include <string>

namespace patapata {

// What the commands need of the main window. MainWindow implements it with real
// widgets; tests implement it with recording fakes. Texts are UTF-8.
class CatalogueUi
{
public:
    virtual ~CatalogueUi() = default;

    // A modal message box: one text, a title, no icon, an OK button.
    virtual void showMessage(const std::string& text, const std::string& title) = 0;
    // A modal box with OK and Cancel, OK the default; true for OK.
    virtual bool askOkCancel(const std::string& text, const std::string& title) = 0;

    // The title box Text1.
    virtual std::string titleText() const = 0;
    virtual void setTitleText(const std::string& text) = 0;
    // The preview box Text2.
    virtual void setPreviewText(const std::string& text) = 0;
    // The main window's caption.
    virtual void setCaption(const std::string& caption) = 0;

    // Runs work, which touches only the store, and returns when it is done. A
    // window runs it on a thread of its own and keeps painting meanwhile, its
    // commands disabled; the default runs it here.
    virtual void runAside(const std::function<void()>& work) { work(); }
};

} // namespace patapata
