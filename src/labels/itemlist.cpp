/*
 * Writes the item list page: an HTML page, whose head declares windows-1255, holding one table row
 * per record of a given SQL query on a local database, with the chosen columns formatted by kind
 * and a final copies column. CreateItemListPage runs the query twice, first only to count the rows
 * for the progress bar and then to write them. ItemListCell and listDate turn each value into the
 * text shown. Errors come back as Hebrew text, and empty text means the page was written; a page
 * is kept only when PageWriter commits it.
 */
#include "labels/itemlist.h"

#include "erp/textconv.h"
#include "labels/numberformat.h"
#include "labels/pagewriter.h"
#include "localdb/conversions.h"
#include "localdb/database.h"
#include "platform/progress.h"

#include <QDate>
#include <QDateTime>
#include <QDir>

#include <cmath>

namespace tagora {

namespace {
// Dates reach the local databases as "yyyy-MM-dd HH:mm:ss" text; a number is
// a day serial. Text that is no date is shown as it is.
QString listDate(const QVariant& value)
{
    const QString format = QStringLiteral("dd/MM/yy");
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate().toString(format);
    case QMetaType::QDateTime:
        return value.toDateTime().date().toString(format);
    // Numbers are day serials. They are floored before serialToDate, so a fractional part is
    // dropped: a value of 2.5 is read as serial 2.
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double: {
        const double d = value.toDouble();
        // Infinite or NaN values, and those of magnitude 3e6 or more, are not read as serials and
        // are shown as plain number text.
        if (std::isfinite(d) && std::fabs(d) < 3e6)
            return serialToDate((long long)std::floor(d)).toString(format);
        return ValueToText(value);
    }
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    // Text counts as a date only when its first ten characters parse as yyyy-MM-dd and either
    // nothing follows or the eleventh character is a space or T. A date followed by a time in
    // either form therefore shows only its day. The size test comes first, so text[10] is read
    // only when the text is longer than ten characters.
    const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (day.isValid() && (text.size() == 10 || text[10] == QLatin1Char(' ') || text[10] == QLatin1Char('T')))
        return day.toString(format);
    // Anything else is returned untrimmed, exactly as it arrived.
    return value.toString();
}
} // namespace

QString ItemListCell(const QVariant& value, const QString& kind, const QString& priceFormat)
{
    // An invalid or null value gives an empty cell, whatever the kind.
    if (!value.isValid() || value.isNull())
        return QString();
    // Kind "2" is a number shaped by the price format and kind "3" is a date; any other kind is
    // the value's plain text.
    if (kind == QLatin1String("2"))
        return FormatNumber(value, priceFormat);
    if (kind == QLatin1String("3"))
        return listDate(value);
    return ValueToText(value);
}

QString CreateItemListPage(const QString& fileName, const QString& dbPath, const QString& sql,
                           const QVector<ItemListColumn>& columns, const QString& priceFormat,
                           ProgressSink* progress)
{
    // A blank or all-space price format falls back to 0.00.
    const QString format = priceFormat.trimmed().isEmpty() ? QStringLiteral("0.00") : priceFormat.trimmed();
    const QString shown = QDir::toNativeSeparators(fileName);
    // The head is written before the database is even opened, so every early return below costs
    // only this uncommitted page.
    PageWriter out(fileName);
    if (!out.open())
        return QStringLiteral("לא ניתן ליצור את הקובץ '%1'").arg(shown);
    const QString writeFailed = QStringLiteral("כתיבת הקובץ '%1' נכשלה (ייתכן שהדיסק מלא)").arg(shown);
    for (const char* head : {"<HTML>", "<HEAD>", "<TITLE>רשימת פריטים להדפסה</TITLE>",
                             "<meta http-equiv='Content-Type' content='text/html; charset=windows-1255'>", "<style>",
                             " .Title1 {font-size : 9pt; color: blue; font-family: Arial; font-weight : bold;}",
                             " .TDCaption {font-size : 8pt; color: white; background: blue; font-family: Arial; "
                             "font-weight : bold;}",
                             " TD {font-size : 8pt; color: black; font-family: Arial; text-align:right}",
                             " TR {text-align:right}", "</style>", "</HEAD>", "<BODY BGCOLOR='#FFFFFF'>"})
        out.line(QString::fromUtf8(head));

    Database db;
    // The database is opened read-only. A failed open leaves e set, which skips the counting pass
    // and returns its message.
    DbError e = db.open(dbPath, Database::OpenMode::ReadOnly);
    // The records are counted first, for the progress bar.
    long long total = 0;
    if (!e) {
        // The first statement is stepped to its end only to count rows, so a step error is caught
        // before any table row is written.
        Statement first = db.prepare(sql, &e);
        Statement::Step s = Statement::Step::Done;
        while (!e && (s = first.step()) == Statement::Step::Row)
            ++total;
        if (!e && s == Statement::Step::Error)
            e = first.error();
    }
    // Returning without a commit drops what was written of the page.
    if (e)
        return e.message;
    // A query with no rows commits a page holding only the head lines written above, with no title
    // and no table.
    if (total == 0)
        return out.commit() ? QString() : writeFailed;

    Statement records = db.prepare(sql, &e);
    if (e)
        return e.message;
    // at[i] is the result column for columns[i]. A column missing from the query fails the whole
    // page, and the message names that column.
    QVector<int> at;
    for (const ItemListColumn& c : columns) {
        at << records.columnIndex(c.column);
        if (at.last() < 0)
            return QStringLiteral("העמודה %1 אינה ברשומת המדבקה").arg(c.column);
    }
    // Every query must return Copies, because each row ends with its copies count.
    const int copiesColumn = records.columnIndex(QStringLiteral("Copies"));
    if (copiesColumn < 0)
        return QStringLiteral("העמודה Copies אינה ברשומת המדבקה");
    if (progress)
        progress->setProgress(0);

    out.line(QStringLiteral("<p class=Title1 align='center'>רשימת פריטים ונתונים להדפסה</p>"));
    out.line(QStringLiteral("<table width='100%' border='0' cellpadding='1' cellspacing='1' dir='rtl'>"));
    out.line(QStringLiteral(" <tr>"));
    for (const ItemListColumn& c : columns)
        out.line(QStringLiteral("  <td class=TDCaption>") + HtmlText(c.caption) + QStringLiteral("</td>"));
    out.line(QStringLiteral("  <td class=TDCaption>עותקים</td>"));
    out.line(QStringLiteral(" </tr>"));

    long long done = 0;
    Statement::Step s;
    // The loop stops at the first write failure, as well as at the end of the rows or on a step
    // error.
    while (!out.failed() && (s = records.step()) == Statement::Step::Row) {
        out.line(QStringLiteral(" <tr>"));
        for (int i = 0; i < columns.size(); ++i)
            out.line(QStringLiteral("  <td>") + HtmlText(ItemListCell(records.value(at[i]), columns[i].kind, format))
                     + QStringLiteral("</td>"));
        // Copies is written as an integer through NullToInteger rather than through ItemListCell.
        out.line(QStringLiteral("  <td>") + QString::number(NullToInteger(records.value(copiesColumn)))
                 + QStringLiteral("</td>"));
        out.line(QStringLiteral(" </tr>"));
        // Progress is reported every 20 rows as a fraction of the counted total: after row 60 of
        // 150 it is 0.4.
        if (progress && ++done % 20 == 0)
            progress->setProgress(double(done) / double(total));
    }
    // The bar is reset to zero however the pass ended.
    if (progress)
        progress->setProgress(0);
    // A step error returns the database's message. When writing had already failed, the closing
    // lines and the commit still run, and the commit's result decides the outcome.
    if (!out.failed() && s == Statement::Step::Error)
        return records.error().message;
    out.line(QStringLiteral("</table>"));
    out.line(QStringLiteral("</BODY>"));
    out.line(QStringLiteral("</HTML>"));
    return out.commit() ? QString() : writeFailed;
}

} // namespace tagora
