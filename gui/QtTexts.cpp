#include "gui/QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace patapata {

bool InstallJapaneseQtTexts()
{
    // Lives as long as the application that uses it.
    static QTranslator* const translator = new QTranslator(QCoreApplication::instance());
    if (!translator->isEmpty())
        return true;
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(translator);
}

} // namespace patapata
