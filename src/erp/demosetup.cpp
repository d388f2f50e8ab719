/*
 * Sets up a demo company in several steps. It writes a demo ERP file and a sample item picture,
 * registers a per-user ODBC data source for the SQLite driver through the ODBC installer API, and
 * writes connection values, a starter label layout and the data folder into the settings store.
 * SetupDemoCompany fixes the order: folders, ERP file, choice of a data-source name (checked with
 * UserDsnDatabase), registration, picture, then settings. It stops at the first failure and
 * returns that failure's text. The functions that return text return an empty one on success.
 */
#include "erp/demosetup.h"

#include "erp/connparams.h"
#include "localdb/database.h"
#include "platform/prompt.h"
#include "platform/settingsstore.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <vector>

#include <odbcinst.h>

namespace tagora {

namespace {
// Driver name handed to SQLWriteDSNToIni; it has to match the name the SQLite ODBC driver is
// installed under.
const char* kSqliteDriver = "SQLite3";

// The demo item's picture where the ERP's name for it leads from the ERP's
// folder, so the item card has a picture to show: a hexagon-headed screw,
// drawn without text (no fonts needed without a screen). Empty text on success.
QString writeDemoPicture(const QString& erpFolder)
{
    // Backslashes in the picture name are turned into slashes before joining, so QDir splits it on
    // every platform; cleanPath folds any '.' or '..' parts.
    const QString path =
        QDir::cleanPath(QDir(erpFolder).filePath(QString(kDemoPictureName).replace(QLatin1Char('\\'), QLatin1Char('/'))));
    const QString failed = QStringLiteral("לא ניתן לכתוב את התמונה '%1'").arg(QDir::toNativeSeparators(path));
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return failed;
    // A 160×120 canvas. The hexagonal head spans x 20–68 and y 38–82; the shank rectangle spans x
    // 68–142 and y 50–70.
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF8, 0xFB));
    {
        // The painter has its own scope, so painting ends before the image is encoded below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x40, 0x48, 0x50), 2));
        p.setBrush(QColor(0xB8, 0xC0, 0xC8));
        const QPolygonF head{{20, 60}, {32, 38}, {56, 38}, {68, 60}, {56, 82}, {32, 82}};
        p.drawPolygon(head);
        p.drawRect(QRectF(68, 50, 74, 20));
        // Thread strokes every 8 pixels from x 76 to 140, nine in all, each slanting 5 pixels
        // across the shank's 20-pixel height.
        for (int x = 76; x < 142; x += 8)
            p.drawLine(QPointF(x, 50), QPointF(x + 5, 70));
    }
    // Without the JPEG plugin the picture goes as PNG under the same name:
    // browsers go by the content, not by the name.
    QByteArray bytes;
    // JPEG is tried first at quality 90, then PNG. A failed attempt clears the buffer, so if both
    // fail bytes stays empty and the check below returns the failure text.
    for (const char* format : {"JPG", "PNG"}) {
        bytes.clear();
        QBuffer buffer(&bytes);
        if (buffer.open(QIODevice::WriteOnly) && image.save(&buffer, format, 90))
            break;
        bytes.clear();
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier picture in place.
    QSaveFile out(path);
    if (bytes.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return failed;
    return out.commit() ? QString() : failed;
}
} // namespace

QString RegisterSqliteDsn(const QString& dsn, const QString& databasePath)
{
    // While the mode is ODBC_USER_DSN, the installer calls read and write the user's data-source
    // list. The mode is set back to ODBC_BOTH_DSN afterwards, whether or not the writes worked.
    SQLSetConfigMode(ODBC_USER_DSN);
    const QByteArray name = dsn.toUtf8();
    // An absolute path lets the data source open the same file whatever the working directory of
    // the program that uses it.
    const QByteArray path = QFileInfo(databasePath).absoluteFilePath().toUtf8();
    // The && chain stops at the first failing call, so no later key is written once one fails.
    bool ok = SQLWriteDSNToIni(name.constData(), kSqliteDriver)
        && SQLWritePrivateProfileString(name.constData(), "Database", path.constData(), "odbc.ini")
        // Waits briefly rather than failing when another reader holds the file.
        && SQLWritePrivateProfileString(name.constData(), "Timeout", "5000", "odbc.ini");
    SQLSetConfigMode(ODBC_BOTH_DSN);
    if (ok)
        return QString();
    DWORD code = 0;
    char message[512] = {};
    WORD len = 0;
    // Reads the first queued installer error into the buffer, keeping one byte spare for the
    // terminator, with the length in len.
    SQLInstallerError(1, &code, message, sizeof(message) - 1, &len);
    return WithOriginal(QStringLiteral("לא ניתן לרשום את מקור הנתונים %1").arg(Isolated(dsn)), QString::fromUtf8(message, len));
}

QString UserDsnDatabase(const QString& dsn)
{
    SQLSetConfigMode(ODBC_USER_DSN);
    char value[4096] = {};
    // The empty default makes a missing source or key give n of 0, and so an empty result.
    // qstrnlen keeps the copy within the buffer.
    const int n = SQLGetPrivateProfileString(dsn.toUtf8().constData(), "Database", "", value, sizeof(value) - 1, "odbc.ini");
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return n > 0 ? QString::fromUtf8(value, int(qstrnlen(value, sizeof(value)))) : QString();
}

namespace {
// A name of the demo's own: re-pointing a name another demo's settings use
// would send that demo's reads to this folder's ERP without a word.
QString demoDsnFor(const QString& erpFile, QString* error)
{
    // Two paths are the same file when their absolute forms match, or, when the registered file
    // exists, when their symlink-resolved canonical forms match. The exists check is there because
    // canonicalFilePath is empty for a missing file.
    const auto sameFile = [&erpFile](const QString& registered) {
        return QFileInfo(registered).absoluteFilePath() == erpFile
            || (QFileInfo::exists(registered) && QFileInfo(registered).canonicalFilePath() == QFileInfo(erpFile).canonicalFilePath());
    };
    // Tries TagoraDemo, then TagoraDemo-2 up to TagoraDemo-99. For example, if TagoraDemo leads to
    // another demo's existing file and TagoraDemo-2 is unregistered, TagoraDemo-2 is chosen.
    for (int n = 1; n <= 99; ++n) {
        const QString dsn = n == 1 ? kDemoDsn : kDemoDsn + QStringLiteral("-%1").arg(n);
        const QString registered = UserDsnDatabase(dsn);
        // A name whose demo is gone misleads no one when it changes.
        if (registered.isEmpty() || !QFileInfo::exists(registered) || sameFile(registered))
            return dsn;
    }
    *error = QStringLiteral("כל שמות מקורות הנתונים של ההדגמה (%1 עד %1-99) תפוסים בהדגמות אחרות; יש למחוק אחד מהם מקובץ odbc.ini")
                 .arg(kDemoDsn);
    // An empty name tells the caller to use *error.
    return QString();
}
} // namespace

void WriteStarterLayout(SettingsStore& store)
{
    // Each entry pairs a section with its keys, written as the text shown.
    const std::pair<const char*, std::vector<std::pair<const char*, const char*>>> layout[] = {
        {"LabelDef0", {{"UseCell", "-1"}, {"FldID", "1"}, {"ViewType", "0"}, {"FontSize", "10"}, {"FontWeight", "2"}}},
        {"LabelDef1", {{"UseCell", "-1"}, {"FldID", "4"}, {"ViewType", "1"}}},
        {"LabelDef2", {{"UseCell", "-1"}, {"FldID", "6"}, {"ViewType", "0"}, {"Prefix", "מחיר:"}}},
        {"LabelBar", {{"BarType", "2"}, {"DimX", "0.01"}, {"BarHeight", "0.4"}, {"UserResoX", "0"}, {"UserResoY", "0"}, {"ShowDesc", "-1"}}},
        {"DirectLabel", {{"PageRows", "6"}, {"PageCols", "3"}}},
    };
    // A key is written only where the store returns nothing for it, so a second run, or a layout
    // the user already changed, keeps the stored values.
    for (const auto& [section, keys] : layout)
        for (const auto& [key, value] : keys)
            if (!store.value(kSettingsApp, QLatin1String(section), QLatin1String(key)))
                store.setValue(kSettingsApp, QLatin1String(section), QLatin1String(key), QString::fromUtf8(value));
}

QString SetupDemoCompany(const QString& folder, const DemoOptions& options, SettingsStore& store, QString* dsnUsed)
{
    const QDir root(folder);
    // mkpath also succeeds when the folder already exists, so setting up again in the same folder
    // works.
    if (!QDir().mkpath(root.filePath(QStringLiteral("erp"))) || !QDir().mkpath(root.filePath(QStringLiteral("data"))))
        return QStringLiteral("לא ניתן ליצור את התיקייה '%1'").arg(QDir::toNativeSeparators(folder));
    // This absolute path is both compared with registered sources and written into the source, so
    // the two agree.
    const QString erpFile = QFileInfo(root.filePath(QStringLiteral("erp/demo.sqlite"))).absoluteFilePath();
    if (const DbError e = CreateDemoErp(erpFile, options))
        return e.message;
    QString e;
    // The name is chosen after the ERP file exists, because sameFile compares canonical paths and
    // a missing file has none.
    const QString dsn = demoDsnFor(erpFile, &e);
    if (dsn.isEmpty())
        return e;
    // Registration writes the path even when the name already leads here. A name whose file was
    // gone is re-pointed at this folder.
    if (const QString e = RegisterSqliteDsn(dsn, erpFile); !e.isEmpty())
        return e;
    // Set as soon as registration works, even if the picture step after it fails.
    if (dsnUsed)
        *dsnUsed = dsn;
    if (const QString e = writeDemoPicture(QFileInfo(erpFile).absolutePath()); !e.isEmpty())
        return e;

    // ConnType is 1 only when the options' connType is 2; every other value gives 0. ConnPath is
    // the ERP file's folder, where the picture was written.
    const std::pair<const char*, QString> params[] = {
        {"ConnServer", dsn},
        {"ConnUID", QStringLiteral("sa")},
        {"ConnPWD", QString()},
        {"ConnDataBase", QStringLiteral("demo")},
        {"ConnType", QString::number(options.connType == 2 ? 1 : 0)},
        {"ConnPath", QFileInfo(erpFile).absolutePath()},
    };
    // Unlike the starter layout, connection values overwrite whatever the store held.
    for (const auto& [key, value] : params)
        store.setValue(kSettingsApp, kParamsSection, QLatin1String(key), value);
    WriteStarterLayout(store);
    // The demo's first labels show a price: items are read with the first price list.
    if (!store.value(kSettingsApp, QStringLiteral("ImportItems"), QStringLiteral("PriceField")))
        store.setValue(kSettingsApp, QStringLiteral("ImportItems"), QStringLiteral("PriceField"), QStringLiteral("1"));
    // Written unconditionally, pointing the application's data folder at folder/data.
    store.setValue(kSettingsApp, QStringLiteral("GeneralParams"), QStringLiteral("DBPath"),
                   QFileInfo(root.filePath(QStringLiteral("data"))).absoluteFilePath());
    // A failed flush is reported even though the files and the data source already exist.
    if (!store.flush())
        return QStringLiteral("לא ניתן לכתוב את ההגדרות");
    return QString();
}

} // namespace tagora
