// The ERP's own lists of labels to print: its users, its label definitions
// and each user's label lines, read into the temporary documents database.
#include "erp/platelists.h"

#include "erp/textconv.h"
#include "localdb/conversions.h"
#include "localdb/database.h"
#include "platform/progress.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace tagora {

namespace {
// Seconds the user list gets as its whole operation's time-out, login included; a list read takes
// kListTimeout only when the context gives no positive time-out of its own.
constexpr int kUsersTimeout = 30;
constexpr int kListTimeout = 60;
// The bar is redrawn this seldom, so a long list costs nothing for it.
constexpr long long kProgressEvery = 20;

// The titles a ReadError carries, one per list, so a failure says which list it came from.
const QString kDefTitle = QStringLiteral("שגיאה בקריאת סוגי מדבקות");
const QString kDataTitle = QStringLiteral("שגיאה בקריאת נתונים מהמשטח");

// Progress is optional: a context without a bar leaves the read unchanged.
void setProgress(const ErpReadContext& ctx, double fraction)
{
    if (ctx.progress)
        ctx.progress->setProgress(fraction);
}

// One list read: the count for the bar, the rows written as they come, all
// in one transaction of the local file.
class ListReader {
public:
    // Holds the context by reference, so the context must outlive the reader; error may be null,
    // and then a failure only returns false.
    ListReader(const ErpReadContext& ctx, const QString& title, ReadError* error)
        : m_ctx(ctx)
        , m_title(title)
        , m_error(error)
    {
    }
    // Runs on every way out, success or failure: it adds this connection's cut values to the
    // caller's tally and sets the bar back to 0.
    ~ListReader()
    {
        if (m_ctx.valuesCut)
            *m_ctx.valuesCut += m_erp.valuesCut();
        setProgress(m_ctx, 0);
    }

    // Returns false so that a caller can end with one line; count() pairs it with -1 through the
    // comma operator.
    bool fail(const QString& message)
    {
        if (m_error)
            *m_error = {m_title, message};
        return false;
    }

    // Order matters: the local file opens first, then the ERP, then the insert is prepared on the
    // local file. The first failure stops the rest and keeps its message.
    bool open(const QString& dbPath, const QString& insertSql)
    {
        setProgress(m_ctx, 0);
        if (const DbError e = m_db.open(dbPath))
            return fail(e.message);
        QString error;
        if (!m_erp.open(m_ctx.connString, m_ctx.timeout > 0 ? m_ctx.timeout : kListTimeout, &error))
            return fail(error);
        DbError e;
        m_insert = m_db.prepare(insertSql, &e);
        if (e)
            return fail(e.message);
        return true;
    }

    // The number of rows the count query gives, or -1 after a failure.
    long long count(const ErpQuery& q)
    {
        // A query that returns no row at all counts as a failure, not as zero; a null ItemCount
        // reads as 0.
        QString error;
        auto rs = m_erp.query(q, &error);
        if (!rs)
            return fail(error), -1;
        if (!rs->next())
            return fail(rs->failed() ? rs->error() : QStringLiteral("לא התקבלה ספירה")), -1;
        return rs->value(QStringLiteral("ItemCount")).toLongLong();
    }

    // Walks the query, handing each row to bind and storing it; a row whose
    // key is stored already is left out. A row that bind refuses (it returns
    // why) ends the read and keeps nothing.
    bool read(const ErpQuery& q, long long total,
              const std::function<QString(const ErpRecordset&, Statement&)>& bind)
    {
        // The commit comes only after every row is stored and the recordset ends without an error;
        // any earlier return skips it.
        Transaction tx(m_db);
        if (tx.error())
            return fail(tx.error().message);
        QString error;
        auto rs = m_erp.query(q, &error);
        if (!rs)
            return fail(error);
        long long done = 0;
        while (rs->next()) {
            // Cleared before each row, so a value the bind step leaves unset is not carried over
            // from the row before.
            m_insert.clearBindings();
            if (const QString refused = bind(*rs, m_insert); !refused.isEmpty())
                return fail(refused);
            const DbError e = m_insert.run();
            m_insert.reset();
            // A duplicate key keeps the first row stored and the read goes on; the skipped row
            // still counts toward progress.
            if (e && !e.isDuplicateKey())
                return fail(e.message);
            ++done;
            // Redrawn every 20 rows, and only while done stays within the count, so rows added
            // after counting never push the bar past 1. Example: 40 of 300 gives 0.1333, which is
            // drawn as 0.133.
            if (done % kProgressEvery == 0 && done <= total)
                setProgress(m_ctx, std::round(double(done) / double(total) * 1000.0) / 1000.0);
        }
        // next() also returns false on an error, so the loop's end alone does not mean every row
        // was read.
        if (rs->failed())
            return fail(rs->error());
        if (const DbError e = tx.commit())
            return fail(e.message);
        return true;
    }

private:
    const ErpReadContext& m_ctx;
    QString m_title;
    ReadError* m_error;
    Database m_db;
    ErpConnection m_erp;
    Statement m_insert;
};

// A null or empty value counts as no value, so the parameter is bound as null rather than as an
// empty text.
bool hasLength(const QVariant& v)
{
    return v.isValid() && !v.isNull() && !v.toString().isEmpty();
}
} // namespace

// Users with a blank login after trimming are left out. On a failing row the users read so far are
// returned, and error holds the message.
QVector<ErpUser> ReadErpUsers(const QString& connString, QString* error)
{
    QVector<ErpUser> users;
    ErpConnection erp;
    if (!erp.open(connString, kUsersTimeout, error))
        return users;
    auto rs = erp.query(QStringLiteral("SELECT USERLOGIN, USER FROM USERS WHERE USER > 0"), error);
    if (!rs)
        return users;
    while (rs->next()) {
        const QString name = NullTrim(rs->value(QStringLiteral("USERLOGIN")));
        if (!name.isEmpty())
            users.push_back({VisualToLogical(name), int(rs->value(QStringLiteral("USER")).toLongLong())});
    }
    if (rs->failed() && error)
        *error = rs->error();
    return users;
}

bool ReadLabelDefPriority(const ErpReadContext& ctx, const QString& dbPath, const QString& defaultLabel,
                          ReadError* error)
{
    ListReader reader(ctx, kDefTitle, error);
    if (!reader.open(dbPath, QStringLiteral("INSERT INTO tPLabDef (LabelID, LabelName, LabelPath) VALUES (?1, ?2, ?3)")))
        return false;
    // A count of 0 is a success with nothing read; -1 means count() already recorded the failure.
    const long long total = reader.count({QStringLiteral("SELECT Count(LABELDEF) As ItemCount FROM LABELSDEF"), {}});
    if (total <= 0)
        return total == 0;
    const ErpQuery q{QStringLiteral("SELECT LABELDEF, LABELNAME, LABELPATH FROM LABELSDEF"), {}};
    return reader.read(q, total, [&defaultLabel](const ErpRecordset& rs, Statement& insert) {
        insert.bind(1, rs.value(QStringLiteral("LABELDEF")));
        insert.bind(2, ConvertErpText(rs.value(QStringLiteral("LABELNAME")), QStringLiteral("?")));
        // Looked for on this computer, now: the file a definition names may
        // be on a drive only the ERP's own machines have.
        QString path = ConvertErpText(rs.value(QStringLiteral("LABELPATH")), QString());
        // An empty path, or one that is no file here, falls back to the default label.
        if (path.isEmpty() || !QFileInfo(path).isFile())
            path = defaultLabel;
        insert.bind(3, path);
        return QString();
    });
}

// The user goes out as a bound value, never as part of the SQL text.
ErpQuery labelDataCountSql(int user)
{
    return {QStringLiteral("SELECT Count(KLine) As ItemCount FROM LABELS WHERE USER = ?"), {user}};
}

ErpQuery labelDataSql(int user)
{
    return {QStringLiteral("SELECT * FROM LABELS WHERE USER = ? ORDER BY KLINE"), {user}};
}

bool ReadLabelDataPriority(const ErpReadContext& ctx, const QString& dbPath, int user, ReadError* error)
{
    // Builds one column list for 24 values: ?1 to ?4 for the fixed columns, then Par1 to Par20 as
    // ?5 to ?24.
    QString sql = QStringLiteral("INSERT INTO tPLabData (KLine, Copies, LabelID, LineSort");
    QString values = QStringLiteral(") VALUES (?1, ?2, ?3, ?4");
    for (int n = 1; n <= 20; ++n) {
        sql += QStringLiteral(", Par%1").arg(n);
        values += QStringLiteral(", ?%1").arg(n + 4);
    }
    ListReader reader(ctx, kDataTitle, error);
    if (!reader.open(dbPath, sql + values + QLatin1Char(')')))
        return false;
    const long long total = reader.count(labelDataCountSql(user));
    if (total <= 0)
        return total == 0;
    return reader.read(labelDataSql(user), total, [](const ErpRecordset& rs, Statement& insert) {
        insert.bind(1, rs.value(QStringLiteral("KLINE")));
        // Copies as the selection bounds them: a line asking for millions
        // would write a page until the disk is full.
        const QVariant copies = rs.value(QStringLiteral("LABELQUANT"));
        // A null count of copies is stored as null. A text that is not a number reads as 0 and
        // passes, while a negative count, such as -1, refuses the whole list.
        if (!copies.isNull()) {
            const double n = NullToDouble(copies);
            if (!(n >= 0 && n <= kMaxCopies))
                return QStringLiteral("שורה %1 ברשימת המדבקות מבקשת %2 עותקים; שורה יכולה לבקש 0 עד %3.")
                    .arg(NullTrim(rs.value(QStringLiteral("KLINE"))), ValueToText(copies),
                         QLocale(QLocale::English).toString(kMaxCopies));
        }
        insert.bind(2, copies);
        insert.bind(3, rs.value(QStringLiteral("LABELDEF")));
        insert.bind(4, rs.value(QStringLiteral("Sort")));
        for (int n = 1; n <= 20; ++n) {
            const QVariant par = rs.value(QStringLiteral("PAR%1").arg(n));
            // Each value is turned to cell form when the connection sends Hebrew in visual order;
            // an empty value is stored as null.
            insert.bind(n + 4, hasLength(par) ? QVariant(ConvertErpLabelText(par, QStringLiteral("?"))) : QVariant());
        }
        return QString();
    });
}

// " 7 " gives 7; "21", "0" or any text that is not a whole number gives 0, which callers read as
// no variable.
int PlateVarNumber(const QString& caption)
{
    bool ok = false;
    const int n = caption.trimmed().toInt(&ok);
    return ok && n >= 1 && n <= 20 ? n : 0;
}

QString PlateItemQuery(const QString& accountKey, const std::vector<PlateFieldRow>& rows, uchar orderBy)
{
    // Every apostrophe is doubled so the key stays one literal: O'Neil becomes 'O''Neil'.
    QString key = accountKey;
    key.replace(QLatin1Char('\''), QLatin1String("''"));
    QString sql = QStringLiteral("SELECT tPLabData.Copies, tPLabDef.LabelPath, '") + key + QStringLiteral("' As AccountKey");
    for (const PlateFieldRow& row : rows) {
        const int n = PlateVarNumber(row.varCaption);
        // Only rows marked as sent with a variable from 1 to 20 add a column, aliased by
        // row.column as it stands.
        if (row.sent && n > 0)
            sql += QStringLiteral(", tPLabData.PAR%1 As %2").arg(n).arg(row.column);
    }
    sql += QStringLiteral(" FROM (tPLabData INNER JOIN tPLabDef ON tPLabDef.LabelID = tPLabData.LabelID) WHERE (1 > 0)");
    // 1 sorts ascending and 2 descending; any other value adds no direction, which leaves the
    // database's default order.
    const QString direction = orderBy == 1 ? QStringLiteral("ASC") : orderBy == 2 ? QStringLiteral("DESC") : QString();
    sql += QStringLiteral(" ORDER BY tPLabData.LineSort ") + direction + QStringLiteral(", tPLabData.KLine ") + direction;
    return sql;
}

} // namespace tagora
