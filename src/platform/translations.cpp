#include "platform/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tagora {

QStringList LoadQtTranslations(const QString& folder)
{
    QStringList loaded;
    auto* app = QCoreApplication::instance();
    if (!app)
        return loaded;
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    const QLocale hebrew(QLocale::Hebrew, QLocale::Israel);
    // qtbase holds the widgets and print support; the meta catalogue "qt"
    // pulls in the other modules' catalogues the package ships, and is
    // only a fallback for installations that have it alone.
    for (const char* catalogue : {"qtbase", "qt"}) {
        auto* translator = new QTranslator(app);
        if (translator->load(hebrew, QLatin1String(catalogue), QStringLiteral("_"), dir)
            && QCoreApplication::installTranslator(translator)) {
            loaded << QLatin1String(catalogue);
            break;
        }
        delete translator;
    }
    return loaded;
}

} // namespace tagora
