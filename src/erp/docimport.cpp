/*
 * Copies documents of each enabled document type from an ERP over ODBC into a temporary local
 * database, with their lines and, under the package rule, package counts, then adjusts them for
 * labelling. ImportDocuments checks the date bounds, creates the temporary databases and reads the
 * type recipes. For each included type it calls ReadStockPriority, whose DocTypeRun counts the
 * matching documents, then reads one header query beside one line query (and a package query) on
 * separate connections. These are merged by ascending document ID inside one local transaction.
 * The SQL comes from the Build*Criteria and doc*Sql functions, which all append the same AND-led
 * criteria. Each type's last read ID is gathered as a range mark, and SaveRangeMarks saves all of
 * them together once the run ends.
 */
#include "erp/docimport.h"

#include "erp/odbc.h"
#include "erp/textconv.h"
#include "erp/connparams.h"
#include "localdb/conversions.h"
#include "localdb/database.h"
#include "localdb/printhistory.h"
#include "localdb/schema.h"
#include "platform/progress.h"
#include "platform/prompt.h"

#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

namespace tagora {

namespace {
// Time-out passed to the ERP connections when the context gives 0 or less.
constexpr int kDocTimeout = 60;

// kReadTitle heads failures inside one type's read; kRunTitle heads faults of the run as a whole.
const QString kReadTitle = QStringLiteral("תקלה בקריאת מסמכים");
const QString kRunTitle = QStringLiteral("תקלה");

QString dot(const QString& table, const QString& column)
{
    return table + QLatin1Char('.') + column;
}

// Whole numbers as the platform rounded them: halves to even.
double roundEven(double v)
{
    // The caller's rounding mode is saved and restored, so only this call rounds to nearest.
    // nearbyint then gives 2.5 → 2, 3.5 → 4 and 0.5 → 0.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(saved);
    return r;
}

// A number as the user or the ERP wrote it, blanks around it allowed.
bool readNumber(const QString& text, double* value)
{
    bool ok = false;
    // The C locale always takes '.' as the decimal point, whatever the user's locale. NaN and
    // infinities are refused, and on refusal *value is left as it was.
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (ok && std::isfinite(v)) {
        *value = v;
        return true;
    }
    return false;
}

// An item key as the item import keeps it (trimmed, double quotes made
// apostrophes, converted from visual order), so lines meet their items.
// Empty when there is none.
QString localKey(const QVariant& value)
{
    // An empty key makes storeLine skip the line.
    const QString trimmed = NullTrim(value);
    if (trimmed.isEmpty())
        return QString();
    // Double quotes are replaced before the visual-order conversion, matching the item import's
    // order of steps.
    return ConvertErpText(QuoteToApostrophe(trimmed), QString());
}

QString trimmedText(const QVariant& value)
{
    const QString t = NullTrim(value);
    return t.isEmpty() ? QString() : ConvertErpText(t, QString());
}

QVariant textOrNull(const QString& text)
{
    // Empty text is stored as SQL NULL rather than as an empty string.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// The header quantity of rule 1: DETAILS as a whole number above 0, else 0.
double detailsQuantity(const QVariant& details)
{
    // DETAILS of '3.5' gives 4, '2.5' gives 2, and NULL or 'abc' gives 0. storeLine uses the
    // result only when it is above 0.
    double v = 0;
    if (details.isNull() || !readNumber(details.toString(), &v))
        return 0;
    return roundEven(v);
}
} // namespace

double QtyFactorOf(const QString& text)
{
    // An empty or unreadable factor counts as 1, leaving quantities unchanged; '2' doubles them
    // and '0.5' halves them.
    double v = 1;
    return readNumber(text, &v) ? v : 1;
}

QString LikeWildcardFor(const ErpConnection& erp)
{
    // SQLite, PostgreSQL and SQL Server take '%' in LIKE. Any other DBMS gets the wildcard
    // erpDialect gives.
    const QString dbms = erp.dbmsName();
    if (erp.isSqlite() || dbms.startsWith(QLatin1String("PostgreSQL"), Qt::CaseInsensitive)
        || dbms.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive))
        return QStringLiteral("%");
    return erpDialect().likeWildcard;
}

DocTypeRecipe DocTypeRecipeFrom(const std::function<QVariant(const QString&)>& value)
{
    auto text = [&value](const char* column) { return value(QLatin1String(column)).toString(); };
    auto truth = [&value](const char* column) {
        const QVariant v = value(QLatin1String(column));
        // Flags may come back as booleans or as integers. Any non-zero integer, -1 included,
        // counts as true.
        return v.typeId() == QMetaType::Bool ? v.toBool() : v.toLongLong() != 0;
    };
    DocTypeRecipe r;
    r.docType = value(QStringLiteral("DocType")).toInt();
    r.docDesc = text("DocDesc");
    r.wizFileId = value(QStringLiteral("WizFileID")).toInt();
    // Kept as a QVariant so a null TYPE can be told from a present one: BuildDocRangeCriteria adds
    // the TYPE condition only when it is not null.
    r.vType = value(QStringLiteral("vTYPE"));
    r.include = truth("Include");
    r.includeDraft = truth("IncludeDraft");
    r.csTableId = value(QStringLiteral("CSTableID")).toInt();
    r.headTable = text("HeadTable");
    r.lineTable = text("LineTable");
    r.fldID = text("fldID");
    r.fldRef1 = text("fldRef1");
    r.fldRef2 = text("fldRef2");
    r.fldDate = text("fldDate");
    r.fldLineID = text("fldLineID");
    r.fldDocCSID = text("fldDocCSID");
    r.noDraft = text("NoDraft");
    r.csTableName = text("CSTableName");
    r.fldCSID = text("fldCSID");
    r.fldCSKey = text("fldCSKey");
    r.fldCSDesc = text("fldCSDesc");
    r.fldMerakezID = text("fldMerakezID");
    return r;
}

QVector<DocTypeRecipe> ReadDocTypes(const Database& tempDocs, DbError* error)
{
    QVector<DocTypeRecipe> types;
    DbError e;
    // Only types with Include or IncludeDraft set are returned; ImportDocuments then skips those
    // without Include.
    Statement s = tempDocs.prepare(QStringLiteral("Select * From qDocTypes Where Include Or IncludeDraft"), &e);
    if (e) {
        if (error)
            *error = e;
        return types;
    }
    Statement::Step step;
    // Reading ends on the first step that is not a row. Only an Error step is reported, and the
    // types read before it are still returned.
    while ((step = s.step()) == Statement::Step::Row) {
        DocTypeRecipe r = DocTypeRecipeFrom([&s](const QString& column) { return s.value(column); });
        types.push_back(r);
    }
    if (step == Statement::Step::Error && error)
        *error = s.error();
    return types;
}

bool DateBoundOf(const QVariant& value, QVariant* date, QString* problem)
{
    *date = QVariant();
    // Invalid, null or blank input means no bound: the result is true with *date null.
    if (!value.isValid() || value.isNull())
        return true;
    // A date-time keeps only its date part.
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime) {
        *date = QVariant(value.toDate());
        return true;
    }
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return true;
    if (const auto d = ParseDayMonthYear(text)) {
        *date = QVariant(*d);
        return true;
    }
    // The problem text is set only when the caller asked for it; the false return is the signal
    // either way.
    if (problem)
        *problem = QStringLiteral("התאריך \"%1\" אינו תאריך חוקי; יש לכתוב תאריך בתבנית dd/mm/yyyy (יום/חודש/שנה), למשל 20/11/2026")
                       .arg(ShownValue(text));
    return false;
}

ErpQuery BuildDocRangeCriteria(const DocTypeRecipe& rsDT, const QVariant& fromDate, const QVariant& toDate,
                               const QString& fromDocNum, const QString& toDocNum, qint64 indx, bool includeDraft,
                               const QString& likeWildcard, short connType)
{
    // Every condition starts with AND and is meant to follow a WHERE already in the query. The
    // parameters are appended in the same order as their ? marks.
    const QString& h = rsDT.headTable;
    ErpQuery q;
    if (!rsDT.vType.isNull()) {
        q.sql += QStringLiteral(" AND ") + dot(h, QStringLiteral("TYPE")) + QStringLiteral(" = ?");
        q.params << rsDT.vType.toString();
    }
    // The start index bounds the ID only when no "from" document number is given, so a run by
    // numbers can read documents below the stored start.
    if (fromDocNum.isEmpty()) {
        q.sql += QStringLiteral(" AND ") + dot(h, rsDT.fldID) + QStringLiteral(" >= ?");
        q.params << indx;
    }
    if (fromDate.isValid() && !fromDate.isNull()) {
        q.sql += QStringLiteral(" And ") + dot(h, rsDT.fldDate) + QStringLiteral(" >= ?");
        q.params << DateToErp(QVariant(fromDate.toDate()), connType);
    }
    // An upper date of day D becomes "< D+1", which keeps documents stored with a time on day D.
    if (toDate.isValid() && !toDate.isNull()) {
        // Before the next day begins: a document stored with a time later on
        // the last day is still in the range.
        q.sql += QStringLiteral(" And ") + dot(h, rsDT.fldDate) + QStringLiteral(" < ?");
        q.params << DateToErp(QVariant(toDate.toDate().addDays(1)), connType);
    }
    // noDraft is appended bare as a truth condition, only when drafts are not wanted.
    if (!includeDraft && !rsDT.noDraft.isEmpty())
        q.sql += QStringLiteral(" And ") + dot(h, rsDT.noDraft);
    // Equal, non-empty from and to numbers become a LIKE with the wildcard in front. For example,
    // 'A123' with '%' matches any reference ending in A123.
    if (fromDocNum == toDocNum && !fromDocNum.isEmpty()) {
        q.sql += QStringLiteral(" And ") + dot(h, rsDT.fldRef1) + QStringLiteral(" LIKE ?");
        q.params << likeWildcard + fromDocNum;
    } else {
        if (!fromDocNum.isEmpty()) {
            q.sql += QStringLiteral(" And ") + dot(h, rsDT.fldRef1) + QStringLiteral(" >= ?");
            q.params << fromDocNum;
        }
        if (!toDocNum.isEmpty()) {
            q.sql += QStringLiteral(" And  ") + dot(h, rsDT.fldRef1) + QStringLiteral(" <= ?");
            q.params << toDocNum;
        }
    }
    return q;
}

// Renders the criteria as literal SQL text. Each ? outside single quotes takes the next parameter
// in order; any ? beyond the parameters is copied unchanged.
QString CriteriaText(const ErpQuery& criteria, short connType)
{
    QString out;
    qsizetype next = 0;
    bool quoted = false;
    for (const QChar c : criteria.sql) {
        // A doubled '' inside a literal flips the flag twice, so the quoted state stays right.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (c != QLatin1Char('?') || quoted || next >= criteria.params.size()) {
            out += c;
            continue;
        }
        const QVariant& v = criteria.params[next++];
        const int type = v.typeId();
        if (v.isNull()) {
            out += QStringLiteral("NULL");
        } else if (type == QMetaType::QDate || type == QMetaType::QDateTime) {
            out += DateToErpLiteral(v, connType);
        } else if (type == QMetaType::QString) {
            QString t = v.toString();
            // Embedded quotes are doubled: it's becomes 'it''s'.
            t.replace(QLatin1Char('\''), QStringLiteral("''"));
            out += QLatin1Char('\'') + t + QLatin1Char('\'');
        } else {
            // Numbers and other types use their toString form.
            out += v.toString();
        }
    }
    return out;
}

ErpQuery BuildItemByDocCriteria(const QString& headTable, const QString& lineTable, const QString& fldID,
                                const ErpQuery& docCriteria)
{
    // Limits an item query to the items on lines of the documents the criteria select. The
    // criteria's text is only wrapped, so their parameters keep their order.
    return {QStringLiteral(" And PART.PART In (SELECT DISTINCT ") + lineTable + QStringLiteral(".PART FROM ")
                + headTable + QStringLiteral(", ") + lineTable + QStringLiteral(" WHERE ") + dot(lineTable, fldID)
                + QStringLiteral(" = ") + dot(headTable, fldID) + docCriteria.sql + QLatin1Char(')'),
            docCriteria.params};
}

ErpQuery docCountSql(const DocTypeRecipe& r, const ErpQuery& criteria)
{
    const QString& h = r.headTable;
    // With the account join, only documents whose account row exists are counted.
    QString sql = QStringLiteral("SELECT COUNT(") + dot(h, r.fldID) + QStringLiteral(") As TotalCount FROM ") + h;
    if (r.accountJoin())
        sql += QStringLiteral(", ") + r.csTableName + QStringLiteral(" WHERE ") + dot(r.csTableName, r.fldCSID)
            + QStringLiteral(" = ") + dot(h, r.fldDocCSID);
    else
        sql += QStringLiteral(" WHERE (1 > 0)");
    return {sql + criteria.sql, criteria.params};
}

namespace {
// Where a type's documents come from: the header table, joined to the
// accounts when the recipe names them. The header query and the queries of
// the documents' lines and packages select with it, so they agree on which
// documents were read.
QString docSource(const DocTypeRecipe& r)
{
    const QString& h = r.headTable;
    const QString& cs = r.csTableName;
    QString sql = QStringLiteral(" FROM ") + h;
    if (r.accountJoin())
        sql += QStringLiteral(", ") + cs;
    // Only positive document IDs are read.
    sql += QStringLiteral(" WHERE ") + dot(h, r.fldID) + QStringLiteral(" > 0");
    if (r.accountJoin())
        sql += QStringLiteral(" AND ") + dot(cs, r.fldCSID) + QStringLiteral(" = ") + dot(h, r.fldDocCSID);
    return sql;
}

// The condition that a line table's column names one of the documents the
// criteria select.
QString ofDocuments(const QString& column, const DocTypeRecipe& r, const ErpQuery& criteria)
{
    // The criteria go inside the subquery unchanged, so the caller binds the same parameters as
    // for the header query.
    return column + QStringLiteral(" IN (SELECT ") + dot(r.headTable, r.fldID) + docSource(r) + criteria.sql
        + QLatin1Char(')');
}
} // namespace

ErpQuery docHeaderSql(const DocTypeRecipe& r, int qtyRule, const ErpQuery& criteria)
{
    const QString& h = r.headTable;
    const QString& cs = r.csTableName;
    QString sql = QStringLiteral("SELECT ") + dot(h, r.fldID) + QStringLiteral(" As ID, ") + dot(h, r.fldRef1)
        + QStringLiteral(" As DocNumber, ") + dot(h, r.fldDate) + QStringLiteral(" As ValueDate, ")
        + dot(h, r.fldRef2) + QStringLiteral(" As Reference");
    // Without the account join, AccountName, Address and Phone are not selected. resolveColumns
    // then finds them at -1, and valueAt gives null for them.
    if (r.accountJoin())
        sql += QStringLiteral(", ") + dot(cs, r.fldCSKey) + QStringLiteral(" As AccountKey, ") + dot(cs, r.fldCSDesc)
            + QStringLiteral(" As AccountName, ") + cs + QStringLiteral(".ADDRESS As Address, ") + cs
            + QStringLiteral(".PHONE As Phone");
    else
        sql += QStringLiteral(", '' As AccountKey");
    // DETAILS is selected only under the header-details rule, the only one that reads it.
    if (qtyRule == QtyHeaderDetails)
        sql += QStringLiteral(", ") + h + QStringLiteral(".DETAILS");
    if (r.accountJoin()) {
        // Taken by a subquery rather than joined, so a document whose account
        // has no consolidating account (or a missing one) is still read.
        if (r.consolidated())
            sql += QStringLiteral(", (SELECT MERAKEZ.") + r.fldCSKey + QStringLiteral(" FROM ") + cs
                + QStringLiteral(" MERAKEZ WHERE MERAKEZ.") + r.fldCSID + QStringLiteral(" = ")
                + dot(cs, r.fldMerakezID) + QStringLiteral(") As AssignKey");
        else
            sql += QStringLiteral(", '' As AssignKey");
    }
    // In ID order, so the last header read is the highest ID and the next
    // run starts after every document this one read; the lines and package
    // counts come in the same order, to be read beside their headers.
    sql += docSource(r) + criteria.sql + QStringLiteral(" ORDER BY ") + dot(h, r.fldID);
    return {sql, criteria.params};
}

ErpQuery docLineSql(const DocTypeRecipe& r, int qtyRule, const ErpQuery& criteria)
{
    const QString& l = r.lineTable;
    QString sql = QStringLiteral("SELECT ") + dot(l, r.fldID) + QStringLiteral(" As StockID,") + dot(l, r.fldLineID)
        + QStringLiteral(" As ID,") + l + QStringLiteral(".LINE, PART.PARTNAME As ItemKey, PART.PARTDES As ItemName,")
        + l + QStringLiteral(".QUANT As Quantity");
    // TQUANT is selected only under the factory-unit rule.
    if (qtyRule == QtyFactoryUnit)
        sql += QStringLiteral(",") + l + QStringLiteral(".TQUANT As TQuantity");
    // The inner join to PART drops lines whose PART has no item row. Ordering by document ID and
    // then LINE matches the order DocRows checks.
    sql += QStringLiteral(" FROM ") + l + QStringLiteral(", PART WHERE PART.PART = ") + l + QStringLiteral(".PART AND ")
        + ofDocuments(dot(l, r.fldID), r, criteria) + QStringLiteral(" ORDER BY ") + dot(l, r.fldID)
        + QStringLiteral(", ") + l + QStringLiteral(".LINE");
    return {sql, criteria.params};
}

ErpQuery docPackageSql(const DocTypeRecipe& r, const ErpQuery& criteria)
{
    QString ext, join;
    // File IDs 2, 3 and 4 take the pack count from an extension table joined to each line. Any
    // other ID reads NUMPACK from the line table itself.
    switch (r.wizFileId) {
    case 2:
        ext = QStringLiteral("ORDERITEMSA");
        join = QStringLiteral(" AND EX.ORDI=L.ORDI");
        break;
    case 3:
        ext = QStringLiteral("PORDERITEMSA");
        join = QStringLiteral(" AND EX.ORDI=L.ORDI");
        break;
    case 4:
        ext = QStringLiteral("TRANSORDER");
        join = QStringLiteral(" AND EX.DOC=L.IV AND EX.LINE=L.LINE");
        break;
    default:
        break;
    }
    QString sql = QStringLiteral("SELECT L.") + r.fldID + QStringLiteral(" As StockID, L.") + r.fldLineID
        + QStringLiteral(" As ID, L.LINE");
    sql += ext.isEmpty() ? QStringLiteral(", L.NUMPACK As Packs") : QStringLiteral(", EX.NUMPACK As Packs");
    sql += QStringLiteral(" FROM ") + r.lineTable + QStringLiteral(" L");
    if (!ext.isEmpty())
        sql += QStringLiteral(", ") + ext + QStringLiteral(" EX");
    sql += QStringLiteral(" WHERE L.") + r.fldID + QStringLiteral(" > 0 AND ")
        + ofDocuments(QStringLiteral("L.") + r.fldID, r, criteria) + join + QStringLiteral(" ORDER BY L.") + r.fldID
        + QStringLiteral(", L.LINE");
    return {sql, criteria.params};
}

namespace {

// Never back: a run by numbers may read only older documents.
DbError writeRangeMarks(const Database& db, const QVector<RangeMark>& marks)
{
    DbError e;
    // FromIndx moves to lastRead + 1 unless it is already higher. With FromIndx 500, a lastRead of
    // 420 keeps 500 and a lastRead of 620 gives 621.
    Statement save = db.prepare(QStringLiteral("UPDATE tWizFileRanges SET LastIndx = ?1,"
                                               " FromIndx = max(coalesce(FromIndx, 0), ?2) WHERE WizFileID = ?3"),
                                &e);
    // A prepare error or the first failed update stops the loop, and that error is returned.
    for (const RangeMark& mark : marks) {
        if (e)
            break;
        save.bind(1, mark.lastRead);
        save.bind(2, mark.lastRead + 1);
        save.bind(3, mark.docType);
        e = save.run();
    }
    return e;
}

// The rows of a type's lines, or of its package counts: one query for all
// its documents, in document order, read beside the headers so that each
// header takes the rows of its own document as it is written.
class DocRows {
public:
    bool open(ErpConnection& erp, const ErpQuery& query, QString* error)
    {
        // One operation, with the whole time-out of its own: the headers
        // before it spent theirs on the other connection.
        erp.restartTimeout();
        // A null result means the query failed, with *error already set.
        m_rs = erp.query(query, error);
        if (!m_rs)
            return false;
        m_doc = m_rs->columnIndex(QStringLiteral("StockID"));
        // Moves to the first row, so at() can be asked straight away.
        return advance(error);
    }

    // -1 for a missing column; value() then gives null.
    int column(const char* name) const { return m_rs->columnIndex(QLatin1String(name)); }
    QVariant value(int column) const { return column >= 0 ? m_rs->value(column) : QVariant(); }

    // Passes over the rows of documents before id: the headers did not
    // return them (a document changed between the two reads).
    bool seek(qint64 id, QString* error)
    {
        // With rows for documents 10, 10 and 12 and id 12, both rows of 10 are passed over.
        while (m_more && m_id < id)
            if (!advance(error))
                return false;
        return true;
    }
    bool at(qint64 id) const { return m_more && m_id == id; }
    bool next(QString* error) { return advance(error); }
    void close() { m_rs.reset(); }

private:
    bool advance(QString* error)
    {
        // failed() is checked after every next(), so a fetch error is never taken for the end of
        // the rows.
        m_more = m_rs->next();
        if (m_rs->failed()) {
            *error = m_rs->error();
            return false;
        }
        if (!m_more)
            return true;
        const qint64 id = m_rs->value(m_doc).toLongLong();
        // Read beside the headers, a row out of document order would be
        // lost; the server gives whole numbers in order, so this is an ERP
        // whose IDs are not numbers, and it is refused rather than read short.
        if (id < m_id) {
            *error = QStringLiteral("ה-ERP החזיר את שורות המסמכים שלא לפי סדר מספרי המסמכים (%1 אחרי %2),"
                                    " ולכן מסמכי הסוג לא יובאו.")
                         .arg(id)
                         .arg(m_id);
            return false;
        }
        m_id = id;
        return true;
    }

    std::unique_ptr<ErpRecordset> m_rs;
    int m_doc = -1;
    bool m_more = false;
    // The document ID of the current row; rows are only accepted when their ID does not drop below
    // it.
    qint64 m_id = std::numeric_limits<qint64>::min();
};

// One type's import: the ERP connections, the local database in one
// transaction, the prepared inserts.
class DocTypeRun {
public:
    // Headers are marked Include only when the from and to numbers are equal, which includes both
    // boxes being empty.
    DocTypeRun(const ErpReadContext& ctx, const DocTypeRecipe& r, const DocImportOptions& o)
        : m_ctx(ctx)
        , m_r(r)
        , m_rule(o.qtyFrom)
        , m_factor(QtyFactorOf(o.qtyFactor))
        , m_onlyLine0(o.onlyLine0)
        , m_headerInclude(o.fromDocNum == o.toDocNum)
    {
    }

    // Adds the cut-value counts of the header and line connections to the context's total. It also
    // rolls back a transaction still open, so a type that ends early leaves none of its rows.
    ~DocTypeRun()
    {
        if (m_ctx.valuesCut)
            *m_ctx.valuesCut += m_erp.valuesCut() + m_erpLines.valuesCut();
        if (m_db.inTransaction())
            m_db.rollback();
    }

    qint64 run(const QString& dbPath, const QVariant& fromDate, const QVariant& toDate, bool draftDocs,
               const DocImportOptions& o, DocCriteriaState* state, ReadError* error, QVector<RangeMark>* marks)
    {
        // The three connections carry headers, lines and, under the package rule only, package
        // counts.
        const int timeout = m_ctx.timeout > 0 ? m_ctx.timeout : kDocTimeout;
        if (DbError e = m_db.open(dbPath))
            return fail(error, e.message);
        QString message;
        // Lines and package counts go through connections of their own, so
        // no server needs two open results on one connection.
        if (!m_erp.open(m_ctx.connString, timeout, &message) || !m_erpLines.open(m_ctx.connString, timeout, &message)
            || (m_rule == QtyPackages && !m_erpPacks.open(m_ctx.connString, timeout, &message)))
            return fail(error, message);

        qint64 start = 0;
        {
            DbError e;
            // Each type needs a row in tWizFileRanges, whose FromIndx is the default start.
            Statement range = m_db.prepare(QStringLiteral("Select FromIndx From tWizFileRanges Where WizFileID=?1"), &e);
            if (e)
                return fail(error, e.message);
            range.bind(1, m_r.docType);
            const Statement::Step step = range.step();
            if (step == Statement::Step::Error)
                return fail(error, range.error().message);
            if (step != Statement::Step::Row)
                return fail(error, QStringLiteral("לסוג המסמך %1 אין שורה בטבלת טווחי הקליטה").arg(m_r.docType));
            // readAgain starts at 0. Otherwise a start given in o.startAt for this type wins over
            // the stored FromIndx.
            start = o.readAgain ? 0 : o.startAt.value(m_r.docType, range.value(0).toLongLong());
        }
        // -1 until a header is read.
        qint64 lastRead = -1;

        // An empty box is no bound, whatever the prefix.
        const QString from = o.fromDocNum.isEmpty() ? QString() : o.refPref + o.fromDocNum;
        const QString to = o.toDocNum.isEmpty() ? QString() : o.refPref + o.toDocNum;
        const ErpQuery criteria = BuildDocRangeCriteria(m_r, fromDate, toDate, from, to, start, draftDocs,
                                                        LikeWildcardFor(m_erp), erpConnType());
        // Kept for the items step, which reads the items of the same documents.
        if (state) {
            state->currentDocCriteria = criteria;
            state->currentItemByDocCriteria = BuildItemByDocCriteria(m_r.headTable, m_r.lineTable, m_r.fldID, criteria);
        }

        long long count = 0;
        {
            // The count runs before the transaction and gives the progress fraction. A count of 0
            // returns -1, which the caller tells apart from the failure value 0.
            auto rs = m_erp.query(docCountSql(m_r, criteria), &message);
            if (!rs)
                return fail(error, message);
            if (rs->next())
                count = rs->value(QStringLiteral("TotalCount")).toLongLong();
            if (rs->failed())
                return fail(error, rs->error());
        }
        if (count <= 0) {
            if (m_ctx.progress)
                m_ctx.progress->setMessage(QStringLiteral("לא נמצאו מסמכים מתאימים"));
            return -1;
        }

        // The transaction opens only once documents are known to exist.
        if (DbError e = m_db.begin())
            return fail(error, e.message);
        // On failure prepareInserts has already called fail, so only 0 is returned here.
        if (!prepareInserts(error))
            return 0;

        auto headers = m_erp.query(docHeaderSql(m_r, m_rule, criteria), &message);
        if (!headers)
            return fail(error, message);
        // Lines and packages are opened now, so each is read in step with the headers.
        if (!m_lines.open(m_erpLines, docLineSql(m_r, m_rule, criteria), &message)
            || (m_rule == QtyPackages && !m_packs.open(m_erpPacks, docPackageSql(m_r, criteria), &message)))
            return fail(error, message);
        resolveColumns(*headers);
        long long read = 0;
        qint64 previous = std::numeric_limits<qint64>::min();
        while (headers->next()) {
            const qint64 id = valueAt(*headers, m_hID).toLongLong();
            // Headers must come in rising ID order for the side-by-side reading of lines to pair
            // them. A drop refuses the whole type.
            if (id < previous)
                return fail(error, QStringLiteral("ה-ERP החזיר את המסמכים שלא לפי סדר מספריהם (%1 אחרי %2),"
                                                  " ולכן מסמכי הסוג לא יובאו.")
                                       .arg(id)
                                       .arg(previous));
            previous = id;
            lastRead = std::max(lastRead, id);
            // Each step calls fail itself on error, so 0 alone is returned here.
            if (!writeHeader(*headers, id, error) || !readLines(id, error))
                return 0;
            if (m_rule == QtyPackages && !readPackages(id, error))
                return 0;
            ++read;
            // Progress and cancellation are handled every fifth header: 10 read of 40 shows 0.25.
            // The min keeps the fraction at 1 when more headers arrive than were counted.
            if (read % 5 == 0 && m_ctx.progress) {
                m_ctx.progress->setProgress(std::min(1.0, double(read) / double(count)));
                if (m_ctx.progress->cancelRequested())
                    return fail(error, QStringLiteral("הקליטה בוטלה"));
            }
        }
        if (headers->failed())
            return fail(error, headers->error());
        // The ERP results are released before the local updates that follow.
        headers.reset();
        m_lines.close();
        m_packs.close();

        // The mark is only worth what the documents it passes over are: it
        // is kept with them, in this transaction or by the caller after its
        // last one.
        const bool moves = o.toDocNum.isEmpty() && lastRead >= 0 && !o.readAgain;
        if (moves && !marks) {
            if (DbError e = writeRangeMarks(m_db, {{m_r.docType, lastRead}}))
                return fail(error, e.message);
        }

        // A document whose own account has label definitions is labelled as
        // that account, not as its consolidating account.
        if (DbError e = m_db.exec(QStringLiteral(
                "UPDATE tTempDocHeaders SET AccountKey = OrigAccountKey"
                " WHERE (OrigAccountKey In (select AccountKey From tAccountDef)) AND (AccountKey <> OrigAccountKey)")))
            return fail(error, e.message);
        if (m_rule == QtyPackages) {
            // Every package gets its label, however many; a count beyond what
            // a line's copies can hold refuses the type rather than print a
            // number of labels nobody asked for.
            DbError e;
            // Finds the first line, by reference and line number, whose pack count exceeds
            // kMaxCopies.
            Statement over = m_db.prepare(
                QStringLiteral("SELECT h.Reference1, l.LineNum, m.Packs FROM tTempLineMore m"
                               " JOIN tTempDocLines l USING (WizFileID, HeadNumber, LineNum)"
                               " JOIN tTempDocHeaders h ON h.WizFileID = l.WizFileID AND h.Number = l.HeadNumber"
                               " WHERE m.Packs > ?1 ORDER BY h.Reference1, l.LineNum LIMIT 1"),
                &e);
            if (!e) {
                over.bind(1, kMaxCopies);
                const Statement::Step step = over.step();
                if (step == Statement::Step::Error)
                    e = over.error();
                else if (step == Statement::Step::Row)
                    return fail(error, QStringLiteral("במסמך %1, שורה %2: %3 מדבקות לאריזות, יותר מ־%4 שאפשר להדפיס"
                                                      " בשורה אחת. מסמכי הסוג לא יובאו; הקטינו את המכפיל.")
                                           .arg(ShownValue(over.text(0)), over.text(1), over.text(2),
                                                QLocale(QLocale::English).toString(kMaxCopies)));
            }
            if (e)
                return fail(error, e.message);
            // Lines with a positive pack count take it as both quantity and copies. Lines with 0
            // or no count keep what storeLine wrote.
            if (DbError e = m_db.exec(QStringLiteral(
                    "UPDATE tTempDocLines SET Quantity = m.Packs, Copies = m.Packs"
                    " FROM tTempLineMore m WHERE m.LineNum = tTempDocLines.LineNum"
                    " AND m.HeadNumber = tTempDocLines.HeadNumber AND m.WizFileID = tTempDocLines.WizFileID"
                    " AND m.Packs > 0")))
                return fail(error, e.message);
        }
        if (DbError e = m_db.commit())
            return fail(error, e.message);
        // The mark is handed back only after the commit succeeds.
        if (moves && marks)
            marks->push_back({m_r.docType, lastRead});
        // Returns the highest ID read; if no header came back, it returns the start.
        return lastRead >= 0 ? lastRead : start;
    }

private:
    // Returns 0, the caller's failure value, after rolling back and recording the message.
    qint64 fail(ReadError* error, const QString& message)
    {
        if (m_db.inTransaction())
            m_db.rollback();
        if (error)
            *error = {kReadTitle, message};
        return 0;
    }

    bool prepareInserts(ReadError* error)
    {
        DbError e;
        m_header = m_db.prepare(
            QStringLiteral("INSERT INTO tTempDocHeaders (WizFileID, Number, DocType, Reference1, DocDate, AccountKey,"
                           " CardName, Address, Phone1, Copies, TotalCrates, Include, NumAtCard, OrigAccountKey)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, 1, ?10, ?11, ?12)"),
            &e);
        if (!e)
            m_line = m_db.prepare(
                QStringLiteral("INSERT INTO tTempDocLines (WizFileID, Number, HeadNumber, LineNum, ItemKey, ItemKeySon,"
                               " ItemName, ItemNameSon, Quantity, Include, Copies)"
                               " VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?6, ?7, ?8, ?9)"),
                &e);
        if (!e && m_rule == QtyPackages)
            m_pack = m_db.prepare(QStringLiteral("INSERT INTO tTempLineMore (WizFileID, Number, HeadNumber, LineNum, Packs)"
                                                 " VALUES (?1, ?2, ?3, ?4, ?5)"),
                                  &e);
        if (e) {
            fail(error, e.message);
            return false;
        }
        return true;
    }

    // A row that exists already (two types on one recipe selecting the same
    // document) is skipped; any other error ends the type.
    bool store(Statement& s, ReadError* error)
    {
        const DbError e = s.run();
        if (!e || e.isDuplicateKey())
            return true;
        fail(error, e.message);
        return false;
    }

    // The header's columns, found once by their aliases (-1: not in this
    // recipe's query).
    void resolveColumns(const ErpRecordset& h)
    {
        // -1 for any alias the recipe's query does not select.
        auto at = [&h](const char* name) { return h.columnIndex(QLatin1String(name)); };
        m_hID = at("ID");
        m_hNumber = at("DocNumber");
        m_hDate = at("ValueDate");
        m_hReference = at("Reference");
        m_hAccountKey = at("AccountKey");
        m_hAccountName = at("AccountName");
        m_hAddress = at("Address");
        m_hPhone = at("Phone");
        m_hDetails = at("DETAILS");
        m_hAssignKey = at("AssignKey");
        m_lStock = m_lines.column("StockID");
        m_lID = m_lines.column("ID");
        m_lLine = m_lines.column("LINE");
        m_lItemKey = m_lines.column("ItemKey");
        m_lItemName = m_lines.column("ItemName");
        m_lQuantity = m_lines.column("Quantity");
        m_lTQuantity = m_lines.column("TQuantity");
        if (m_rule == QtyPackages) {
            m_pStock = m_packs.column("StockID");
            m_pID = m_packs.column("ID");
            m_pLine = m_packs.column("LINE");
            m_pPacks = m_packs.column("Packs");
        }
    }

    static QVariant valueAt(const ErpRecordset& rs, int column)
    {
        return column >= 0 ? rs.value(column) : QVariant();
    }

    bool writeHeader(const ErpRecordset& h, qint64 id, ReadError* error)
    {
        QString key;
        // With the account join, a consolidating account's key wins when there is one; otherwise
        // the document's own account key is used.
        if (m_r.accountJoin())
            key = NullTrim(valueAt(h, m_hAssignKey));
        if (key.isEmpty())
            key = NullTrim(valueAt(h, m_hAccountKey));
        // Account keys keep their double quotes, as the item import and the
        // account editor store them, so a document meets its account's
        // alternate keys, special prices and label file.
        key = trimmedText(key);
        // Set per header and read by storeLine for that header's lines.
        m_headerQty = m_rule == QtyHeaderDetails ? detailsQuantity(valueAt(h, m_hDetails)) : 0;

        m_header.bind(1, m_r.wizFileId);
        m_header.bind(2, id);
        m_header.bind(3, m_r.docType);
        const QVariant number = valueAt(h, m_hNumber);
        m_header.bind(4, number.isNull() ? QVariant() : QVariant(number.toString()));
        m_header.bind(5, ErpToDate(valueAt(h, m_hDate)));
        // An empty key is stored as '?'.
        m_header.bind(6, key.isEmpty() ? QStringLiteral("?") : key);
        if (m_r.accountJoin()) {
            m_header.bind(7, textOrNull(trimmedText(valueAt(h, m_hAccountName))));
            m_header.bind(8, textOrNull(trimmedText(valueAt(h, m_hAddress))));
            m_header.bind(9, textOrNull(NullTrim(valueAt(h, m_hPhone))));
        } else {
            for (int i = 7; i <= 9; ++i)
                m_header.bind(i, QVariant());
        }
        m_header.bind(10, m_headerInclude);
        const QVariant reference = valueAt(h, m_hReference);
        m_header.bind(11, textOrNull(reference.isNull() ? QString() : reference.toString()));
        // OrigAccountKey always holds the document's own account. It is used by the account-key
        // restore after reading and by UpdateDocsAlterKeys.
        m_header.bind(12, textOrNull(trimmedText(valueAt(h, m_hAccountKey))));
        return store(m_header, error);
    }

    // The lines of the header just written.
    bool readLines(qint64 id, ReadError* error)
    {
        QString message;
        if (!m_lines.seek(id, &message)) {
            fail(error, message);
            return false;
        }
        // Stops at the first row of a later document; that row waits for its own header.
        while (m_lines.at(id)) {
            if (!storeLine(error))
                return false;
            if (!m_lines.next(&message)) {
                fail(error, message);
                return false;
            }
        }
        return true;
    }

    bool storeLine(ReadError* error)
    {
        const QString itemKey = localKey(m_lines.value(m_lItemKey));
        // A line without an item key is skipped, not treated as an error.
        if (itemKey.isEmpty())
            return true;
        const QVariant line = m_lines.value(m_lLine);
        double q = NullToDouble(m_lines.value(m_lQuantity));
        // Under the factory-unit rule, QUANT 24 with TQUANT 2.5 gives 2 (half to even); times a
        // factor of 3 that is 6. A TQUANT of 0 keeps 24 × 3 = 72.
        switch (m_rule) {
        case QtyHeaderDetails:
            if (m_headerQty > 0)
                q = m_headerQty;
            break;
        case QtyFactoryUnit: {
            const double t = roundEven(NullToDouble(m_lines.value(m_lTQuantity)));
            if (t > 0)
                q = t;
            break;
        }
        case QtyFixed:
            q = 1;
            break;
        default:
            break;
        }
        q *= m_factor;
        // The stored quantity is taken after the factor but before the first-line override; only
        // the copies use the override.
        const double quantity = q;
        bool include = true;
        if (m_onlyLine0) {
            include = line.toLongLong() == 1;
            // One label of the first line, unless a rule chose the count.
            if (include && (m_rule == QtyLine || m_rule == -1))
                q = 1;
        }
        m_line.bind(1, m_r.wizFileId);
        m_line.bind(2, m_lines.value(m_lID));
        m_line.bind(3, m_lines.value(m_lStock));
        m_line.bind(4, line);
        m_line.bind(5, itemKey);
        m_line.bind(6, textOrNull(ConvertErpText(m_lines.value(m_lItemName), QString())));
        m_line.bind(7, quantity);
        m_line.bind(8, include);
        m_line.bind(9, int(QuantityToCopies(q)));
        return store(m_line, error);
    }

    // The package counts of the header just written.
    bool readPackages(qint64 id, ReadError* error)
    {
        QString message;
        if (!m_packs.seek(id, &message)) {
            fail(error, message);
            return false;
        }
        while (m_packs.at(id)) {
            const QVariant packs = m_packs.value(m_pPacks);
            m_pack.bind(1, m_r.wizFileId);
            m_pack.bind(2, m_packs.value(m_pID));
            m_pack.bind(3, m_packs.value(m_pStock));
            m_pack.bind(4, m_packs.value(m_pLine));
            // Packs are scaled by the factor and rounded half to even: 3 × 1.5 = 4.5 gives 4. A
            // null count stays null.
            m_pack.bind(5, packs.isNull() ? QVariant() : QVariant(qint64(roundEven(NullToDouble(packs) * m_factor))));
            if (!store(m_pack, error))
                return false;
            if (!m_packs.next(&message)) {
                fail(error, message);
                return false;
            }
        }
        return true;
    }

    // Held by reference: the run is created and destroyed inside ReadStockPriority, while the
    // caller's context and recipe are still alive.
    const ErpReadContext& m_ctx;
    const DocTypeRecipe& m_r;
    int m_rule;
    double m_factor;
    bool m_onlyLine0;
    bool m_headerInclude;
    double m_headerQty = 0;
    Database m_db;
    ErpConnection m_erp;
    ErpConnection m_erpLines;
    ErpConnection m_erpPacks;
    // m_lines and m_packs read the results of m_erpLines and m_erpPacks beside the header result
    // of m_erp.
    DocRows m_lines;
    DocRows m_packs;
    int m_hID = -1, m_hNumber = -1, m_hDate = -1, m_hReference = -1, m_hAccountKey = -1, m_hAccountName = -1,
        m_hAddress = -1, m_hPhone = -1, m_hDetails = -1, m_hAssignKey = -1;
    int m_lStock = -1, m_lID = -1, m_lLine = -1, m_lItemKey = -1, m_lItemName = -1, m_lQuantity = -1,
        m_lTQuantity = -1;
    int m_pStock = -1, m_pID = -1, m_pLine = -1, m_pPacks = -1;
    // Prepared once per type by prepareInserts and re-bound for every row.
    Statement m_header;
    Statement m_line;
    Statement m_pack;
};

} // namespace

qint64 ReadStockPriority(const ErpReadContext& ctx, const QString& dbPath, const DocTypeRecipe& rsDT,
                         const QVariant& fromDate, const QVariant& toDate, bool draftDocs,
                         const DocImportOptions& options, DocCriteriaState* state, ReadError* error,
                         QVector<RangeMark>* marks)
{
    if (ctx.progress) {
        ctx.progress->setProgress(0);
        ctx.progress->setMessage(QStringLiteral("קורא מסמכים"));
    }
    qint64 result = 0;
    {
        // The run sits in its own scope, so its rollback and cut-value count happen before
        // progress is reset.
        DocTypeRun run(ctx, rsDT, options);
        result = run.run(dbPath, fromDate, toDate, draftDocs, options, state, error, marks);
    }
    if (ctx.progress)
        ctx.progress->setProgress(0);
    return result;
}

// All marks are written in one transaction, so they move together or not at all. An empty list
// writes nothing.
bool SaveRangeMarks(const QString& dbPath, const QVector<RangeMark>& marks, QString* error)
{
    if (marks.isEmpty())
        return true;
    Database db;
    DbError e = db.open(dbPath);
    if (!e)
        e = db.begin();
    if (!e)
        e = writeRangeMarks(db, marks);
    if (!e)
        e = db.commit();
    if (!e)
        return true;
    if (db.inTransaction())
        db.rollback();
    if (error)
        *error = e.message;
    return false;
}

// Two passes: first by the document's own account, then by the label's account, filling only lines
// still without an alternate number.
bool UpdateDocsAlterKeys(const QString& tempDocsPath, QString* error)
{
    Database db;
    DbError e = db.open(tempDocsPath);
    // The document's own account first; the account the label is for fills
    // what is left.
    for (const char* account : {"OrigAccountKey", "AccountKey"}) {
        // An open error skips both updates and is returned.
        if (e)
            break;
        e = db.exec(QStringLiteral("UPDATE tTempDocLines SET AlterNum = tAlterKeys.AlterNum"
                                   " FROM tTempDocHeaders INNER JOIN tAlterKeys"
                                   " ON tTempDocHeaders.%1 = tAlterKeys.AccountKey"
                                   " WHERE tTempDocHeaders.WizFileID = tTempDocLines.WizFileID"
                                   " AND tTempDocHeaders.Number = tTempDocLines.HeadNumber"
                                   " AND tTempDocLines.ItemKey = tAlterKeys.ItemKey"
                                   " AND (tTempDocLines.AlterNum Is Null Or tTempDocLines.AlterNum = '')")
                        .arg(QLatin1String(account)));
    }
    if (e && error)
        *error = e.message;
    return !e;
}

DocImportResult ImportDocuments(const ErpReadContext& ctx, const DocImportOptions& o, DocCriteriaState* state,
                                const DocItemsStep& itemsStep)
{
    DocImportResult result;
    auto message = [&ctx](const QString& text) {
        if (ctx.progress)
            ctx.progress->setMessage(text);
    };
    auto runFault = [&result](const QString& text) {
        result.errors.push_back({kRunTitle, text});
        return result;
    };
    const QString configPath = QDir(o.dataFolder).filePath(dbfiles::Config);
    const QString itemsPath = QDir(o.dataFolder).filePath(dbfiles::Items);
    const QString tempDocsPath = QDir(o.dataFolder).filePath(o.tempDocsName.isEmpty() ? dbfiles::TempDocs : o.tempDocsName);

    // The dates first: a text that is no date ends the run before anything
    // is replaced or read.
    message(QStringLiteral("בודק את טווח התאריכים"));
    QVariant fromDate, toDate;
    // Both bounds are checked before any file is replaced.
    for (const auto& [text, date] : {std::pair{&o.fromDate, &fromDate}, {&o.toDate, &toDate}}) {
        QString problem;
        if (!DateBoundOf(*text, date, &problem))
            return runFault(problem);
    }

    message(QStringLiteral("מכין את בסיס הנתונים הזמני"));
    DbError e;
    // An empty path signals failure, with e set.
    result.tempDocsPath = CreateTempDocsDB(configPath, itemsPath, tempDocsPath, &e);
    if (result.tempDocsPath.isEmpty())
        return runFault(e.message);

    if (o.readDocItems) {
        message(QStringLiteral("מכין בסיס נתונים זמני לנתוני פריטים"));
        result.tempItemsPath = CreateTempItemsDB(
            QDir(o.dataFolder).filePath(o.tempItemsName.isEmpty() ? dbfiles::TempItems : o.tempItemsName), itemsPath, &e);
        if (result.tempItemsPath.isEmpty())
            return runFault(e.message);
    }

    DocCriteriaState own;
    // A local state is used when the caller passes none, so the runs can always write to one.
    if (!state)
        state = &own;
    QVector<DocTypeRecipe> types;
    {
        Database db;
        e = db.open(result.tempDocsPath);
        if (!e)
            types = ReadDocTypes(db, &e);
        if (e)
            return runFault(e.message);
    }
    // The types' range rows move together once the run ends, however it
    // ends: a run killed on the way leaves them all where they were, and
    // the next run, on a new documents file, reads those documents again
    // instead of passing over documents that only the lost file held.
    QVector<RangeMark> marks;
    // Saves the marks of every type read so far. On failure it records a note that the next scan
    // will read those documents again.
    auto keepMarks = [&]() {
        QString error;
        if (SaveRangeMarks(result.tempDocsPath, marks, &error))
            return true;
        result.errors.push_back({kRunTitle, QStringLiteral("המסמכים נקראו, אך נקודת ההתחלה של הסריקה הבאה לא נשמרה,"
                                                           " ולכן הסריקה הבאה תקרא אותם שוב: %1")
                                                .arg(error)});
        return false;
    };
    // Every exit after reading has begun goes through here, so marks are saved however the run
    // ends.
    auto end = [&]() {
        keepMarks();
        return result;
    };
    for (const DocTypeRecipe& type : types) {
        // Types without Include (those listed only for drafts) and types in leaveOut are skipped.
        if (!type.include || o.leaveOut.contains(type.docType))
            continue;
        ReadError error;
        const qint64 read = ReadStockPriority(ctx, result.tempDocsPath, type, fromDate, toDate, type.includeDraft,
                                              o, state, &error, &marks);
        // 0 means failure; -1 means no documents were found, and the run goes on to the next type.
        if (read == 0) {
            // The run ends with the type that failed (nothing of it is kept);
            // the types read before it stay for the user to see.
            if (error.message.isEmpty())
                error.message = QStringLiteral("קריאת המסמכים נכשלה");
            result.errors.push_back(error);
            return end();
        }
        if (o.readDocItems && itemsStep) {
            message(QStringLiteral("קורא נתוני פריטים קשורים"));
            // The items step returning false ends the run, keeping the types already read.
            if (!itemsStep(type, *state))
                return end();
        }
    }

    if (o.readDocItems && !result.tempItemsPath.isEmpty()) {
        message(QStringLiteral("מעדכן נתוני פריטים בטבלאות ראשיות..."));
        QString error;
        if (!UpdateMainItemTables(result.tempItemsPath, &error)) {
            runFault(error);
            return end();
        }
    }
    message(QStringLiteral("מעדכן מפתחות חליפיים בשורות המסמכים..."));
    QString error;
    if (!UpdateDocsAlterKeys(result.tempDocsPath, &error)) {
        runFault(error);
        return end();
    }
    // If the marks cannot be saved, the result is returned without completed set.
    if (!keepMarks())
        return result;
    // What the log says was printed is shown to the user, not decided on: a
    // log that cannot be read leaves the documents as read. A run with files
    // of its own (the watch) keeps its own account of what it printed.
    if (DbError e = o.tempDocsName.isEmpty() ? MarkPrintedDocuments(result.tempDocsPath, PrintLog::pathIn(o.dataFolder))
                                             : DbError())
        result.errors.push_back({QStringLiteral("שימו לב"), e.message});
    if (ctx.progress)
        ctx.progress->setProgress(1);
    const QString cut = ctx.valuesCut ? ValuesCutNote(*ctx.valuesCut) : QString();
    message(QStringLiteral("קריאת המסמכים הסתיימה") + (cut.isEmpty() ? QString() : QStringLiteral("; ") + cut));
    // Set only here, once every step has succeeded.
    result.completed = true;
    return result;
}

} // namespace tagora
