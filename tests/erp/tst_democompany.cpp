#include "support/dbrows.h"

#include "erp/democompany.h"
#include "erp/itemimport.h"
#include "erp/odbc.h"
#include "erp/textconv.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace tagora;
using namespace Qt::Literals::StringLiterals;

namespace {

const QDate kToday(2024, 2, 29);

// The rows of a query as the readers send it, with the literals SQLite lacks rewritten.
using Rows = QList<QVariantList>;
Rows query(const Database& db, const QString& erpSql, QString* error)
{
    const QString sql = ErpConnection::rewriteForSqlite(erpSql, {});
    Rows out;
    DbError e;
    Statement s = db.prepare(sql, &e);
    Statement::Step step = Statement::Step::Error;
    while (!e && (step = s.step()) == Statement::Step::Row) {
        out << QVariantList();
        for (int c = 0; c < s.columnCount(); ++c)
            out.last() << s.value(c);
    }
    if (e || step == Statement::Step::Error)
        *error = (e ? e.message : s.error().message) + u" in: "_s + sql;
    return out;
}

QStringList column(const Rows& rows, int c)
{
    QStringList out;
    for (const QVariantList& row : rows)
        out << row.value(c).toString();
    return out;
}

#define QUERY(var, db, sql)                                                                                            \
    QString var##Error;                                                                                                \
    const Rows var = query(db, sql, &var##Error);                                                                      \
    QVERIFY2(var##Error.isEmpty(), qPrintable(var##Error))

} // namespace

class TestDemoCompany : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString demoPath(int connType) const { return m_dir.filePath(u"demo%1.db"_s.arg(connType)); }
    static DemoOptions options(int connType)
    {
        DemoOptions o;
        o.connType = short(connType);
        o.today = kToday;
        return o;
    }
    static void connTypes()
    {
        QTest::addColumn<int>("connType");
        QTest::newRow("visual text, dates") << 1;
        QTest::newRow("logical text, minutes") << 2;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (int t : {1, 2}) {
            const DbError e = CreateDemoErp(demoPath(t), options(t));
            QVERIFY2(!e, qPrintable(e.message));
        }
    }

    // Every R/P item of a company of any size, and no other.
    void itemQuery_data() { connTypes(); }
    void itemQuery()
    {
        QFETCH(int, connType);
        DemoOptions o = options(connType);
        o.items = 500;
        const QString path = m_dir.filePath(u"items%1.db"_s.arg(connType));
        QVERIFY(!CreateDemoErp(path, o));
        Database db;
        QVERIFY(!db.open(path, Database::OpenMode::ReadOnly));
        QUERY(rs, db, itemQuerySql({}, {}, true, 0, true, true, {}).sql);
        QUERY(others, db, u"SELECT PARTNAME FROM PART WHERE TYPE NOT IN ('R', 'P')"_s);
        QVERIFY(!others.isEmpty());
        QCOMPARE(rs.size(), 500);
        const QStringList keys = column(rs, 0);
        for (const QString& other : column(others, 0))
            QVERIFY2(!keys.contains(other), qPrintable(other));
    }

    // A server where USER is a reserved word gets the company without the label lists.
    void withoutLabelLists()
    {
        DemoOptions o = options(2);
        o.labelLists = false;
        const QString path = m_dir.filePath(u"nolabels.db"_s);
        QVERIFY(!CreateDemoErp(path, o));
        Database bare, full;
        QVERIFY(!bare.open(path, Database::OpenMode::ReadOnly));
        QVERIFY(!full.open(demoPath(2), Database::OpenMode::ReadOnly));
        for (const QString& t : {u"USERS"_s, u"LABELSDEF"_s, u"LABELS"_s})
            QVERIFY2(full.hasTable(t) && !bare.hasTable(t), qPrintable(t));
        QCOMPARE(bare.scalar(u"SELECT count(*) FROM PART"_s), full.scalar(u"SELECT count(*) FROM PART"_s));
    }

    // The two connection types hold the same company, and the readers'
    // conversion of the visual text gives the logical text back.
    void connectionTypesAgree()
    {
        Database visual, logical;
        QVERIFY(!visual.open(demoPath(1), Database::OpenMode::ReadOnly));
        QVERIFY(!logical.open(demoPath(2), Database::OpenMode::ReadOnly));
        QCOMPARE(visual.tableNames(), logical.tableNames());
        int hebrew = 0, dates = 0;
        for (const QString& table : logical.tableNames()) {
            QUERY(declared, visual, u"PRAGMA table_info(%1)"_s.arg(table));
            QUERY(v, visual, u"SELECT * FROM %1 ORDER BY rowid"_s.arg(table));
            QUERY(l, logical, u"SELECT * FROM %1 ORDER BY rowid"_s.arg(table));
            QCOMPARE(v.size(), l.size());
            for (int r = 0; r < l.size(); ++r) {
                for (int c = 0; c < l[r].size(); ++c) {
                    const QVariant &a = v[r][c], &b = l[r][c];
                    const QByteArray where = (table + u'.' + declared[c][1].toString() + u' ' + b.toString()).toUtf8();
                    if (a.isNull() || b.isNull()) {
                        QVERIFY2(a.isNull() && b.isNull(), where);
                    } else if (declared[c][2].toString() == "DATE"_L1) {
                        ++dates;
                        QVERIFY2(b.toLongLong() % 1440 == 0, where);
                        QCOMPARE(QDate::fromString(a.toString(), Qt::ISODate), ErpToDate(b, 2).toDate());
                    } else if (HasHebrewLetters(b.toString())) {
                        ++hebrew;
                        QVERIFY2(a != b && VisualToLogical(a.toString(), 1) == b.toString(), where);
                    } else {
                        QVERIFY2(a == b, where);
                    }
                }
            }
        }
        QVERIFY(hebrew > 100 && dates > 50);
    }

    void barcodes()
    {
        Database db;
        QVERIFY(!db.open(demoPath(1), Database::OpenMode::ReadOnly));
        QUERY(codes, db, u"SELECT BARCODE FROM PART"_s);
        static const QRegularExpression ean13(u"^\\d{13}$"_s);
        int valid = 0, missing = 0;
        for (const QString& code : column(codes, 0)) {
            int sum = 0;
            for (int i = 0; i < code.size(); ++i)
                sum += code[i].digitValue() * (i % 2 ? 3 : 1);
            QVERIFY2(code.isEmpty() || (ean13.match(code).hasMatch() && sum % 10 == 0), qPrintable(code));
            ++(code.isEmpty() ? missing : valid);
        }
        QVERIFY(valid > 20 && missing > 0);
        QCOMPARE(db.scalar(u"SELECT count(DISTINCT BARCODE) = count(BARCODE) FROM PART WHERE BARCODE <> ''"_s).toInt(), 1);
    }

    void repeatable()
    {
        const QString again = m_dir.filePath(u"again.db"_s);
        QFile junk(again);
        QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("not a database") > 0);
        junk.close();
        QVERIFY(!CreateDemoErp(again, options(2)));
        QFile a(demoPath(2)), b(again);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QVERIFY(a.readAll() == b.readAll());
        QCOMPARE(DemoErpScript(options(1)), DemoErpScript(options(1)));
    }
};

QTEST_GUILESS_MAIN(TestDemoCompany)
#include "tst_democompany.moc"
