#include "labels/printreceipt.h"

#include <QDir>

namespace tagora {

namespace {
// A Latin name or a path inside the Hebrew line: the mark before it keeps a
// leading slash with the name, the mark after it keeps what follows (a
// parenthesis, a number) in the sentence's right-to-left run.
QString named(const QString& name)
{
    return QChar(0x200E) + name + QChar(0x200F);
}

// The verb agrees with the labels: one label, or many.
QString verb(const PrintReceipt& r, const char* one, const char* many)
{
    return QString::fromUtf8(r.labels == 1 ? one : many);
}

QString counts(const PrintReceipt& r)
{
    const QString labels = r.labels == 1 ? QStringLiteral("מדבקה אחת") : QStringLiteral("%1 מדבקות").arg(r.labels);
    const QString records = r.records == 1 ? QStringLiteral("רשומה אחת") : QStringLiteral("%1 רשומות").arg(r.records);
    return labels + QStringLiteral(" מתוך ") + records;
}

QString nativeList(const QStringList& files)
{
    QStringList shown;
    for (const QString& f : files)
        shown << named(QDir::toNativeSeparators(f));
    return shown.join(QStringLiteral(", "));
}
} // namespace

QString ReceiptLine(const PrintReceipt& r)
{
    const QString what = counts(r);
    if (!r.printer.isEmpty()) {
        QString line = QStringLiteral("%1 %2 למדפסת %3").arg(verb(r, "הודפסה", "הודפסו"), what, named(r.printer));
        if (r.jobs.size() == 1)
            line += QStringLiteral(" (עבודה %1)").arg(r.jobs.first());
        else if (r.jobs.size() > 1) {
            QStringList numbers;
            for (int j : r.jobs)
                numbers << QString::number(j);
            line += QStringLiteral(" (עבודות %1)").arg(numbers.join(QStringLiteral(", ")));
        }
        return line;
    }
    if (!r.host.isEmpty())
        return QStringLiteral("%1 %2 למדפסת ה-ZPL %3").arg(verb(r, "נשלחה", "נשלחו"), what, named(r.host));
    if (!r.files.isEmpty())
        return QStringLiteral("%1 %2 %3 %4 (לא נבחרה מדפסת)")
            .arg(verb(r, "נכתבה", "נכתבו"), what, r.files.size() == 1 ? QStringLiteral("לקובץ") : QStringLiteral("לקבצים"), nativeList(r.files));
    if (!r.journal.isEmpty())
        return QStringLiteral("%1 %2 ביומן %3").arg(verb(r, "נרשמה", "נרשמו"), what, named(QDir::toNativeSeparators(r.journal)));
    if (!r.page.isEmpty())
        return QStringLiteral("נפתח דף של %1 בדפדפן להדפסה: %2").arg(what, named(QDir::toNativeSeparators(r.page)));
    return QStringLiteral("%1 %2 לתוכנת המדבקות").arg(verb(r, "נשלחה", "נשלחו"), what);
}

QString CupsJobTitle(long long logJob, const QString& what)
{
    return logJob > 0 ? QStringLiteral("Tagora job %1 (%2)").arg(logJob).arg(what) : QStringLiteral("Tagora ") + what;
}

long long LogJobOfCupsTitle(const QString& title)
{
    static const QLatin1String prefix("Tagora job ");
    if (!title.startsWith(prefix))
        return 0;
    qsizetype end = prefix.size();
    while (end < title.size() && title[end].isDigit())
        ++end;
    // "Tagora job 12" must not be found as job 1.
    if (end == prefix.size() || (end < title.size() && title[end] != QLatin1Char(' ')))
        return 0;
    return title.mid(prefix.size(), end - prefix.size()).toLongLong();
}

} // namespace tagora
