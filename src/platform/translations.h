#pragma once

#include <QString>
#include <QStringList>

namespace tagora {

// Qt's own Hebrew catalogues (the standard buttons, the file and print
// dialogs), installed into the application so that every dialog Qt draws
// speaks the same language as the system's own screens. folder defaults to
// Qt's translations folder. Returns the names of the catalogues loaded; none
// when the translations are not installed (the dialogs then stay English).
QStringList LoadQtTranslations(const QString& folder = QString());

} // namespace tagora
