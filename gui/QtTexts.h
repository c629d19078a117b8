#pragma once

namespace patapata {

// Qt's own texts (the text boxes' context menus, the message boxes' standard
// buttons) in Japanese whatever the locale, as the program's own texts are:
// installs Qt's Japanese translation from Qt's translations folder. False
// when it is not there; Qt's texts then stay English. Needs the application.
bool InstallJapaneseQtTexts();

} // namespace patapata
