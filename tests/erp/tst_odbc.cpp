// Reading values through the ODBC layer the way the readers do, with the
// SQLite ODBC driver standing in for the ERP's server.
#include "support/erpfixture.h"

#include "erp/connparams.h"
#include "erp/itemimport.h"
#include "erp/odbc.h"
#include "localdb/database.h"
#include "localdb/schema.h"

#include <QtTest>

using namespace tagora;

namespace {
// Hebrew, Latin letters and digits, cut to length.
QString longText(int length)
{
    const QString piece = QString::fromUtf8("שורת תאור ארוכה 123 ABC (מידה 20 מ\"מ) ");
    QString t;
    while (t.size() < length)
        t += piece;
    t.truncate(length);
    return t;
}
} // namespace

class TestOdbc : public QObject {
    Q_OBJECT
    OdbcSandbox odbc;
    QString erpPath;
    QString partsPath;
    QString demoPath;
    const QString sqlite = QStringLiteral("SQLite3");

    // The PART rows as the file holds them, read past the ODBC layer.
    QString parts() const
    {
        Database db;
        return db.open(partsPath, Database::OpenMode::ReadOnly)
            ? QStringLiteral("unreadable")
            : db.scalar(QStringLiteral("SELECT group_concat(PARTNAME, ',') FROM PART")).toString();
    }

    // The witness library's trace file, removed, and named for the library to write.
    QString freshTrace() const
    {
        const QString trace = odbc.dir.filePath("trace.txt");
        QFile::remove(trace);
        qputenv("TAGORA_TRACE_FILE", trace.toUtf8());
        return trace;
    }

    // TEXTS holding row 1 alone, with value in both text columns.
    static void storeText(const QString& path, const QVariant& value)
    {
        Database db;
        QVERIFY(!db.open(path));
        QVERIFY(!db.exec("DELETE FROM TEXTS"));
        Statement insert = db.prepare(QStringLiteral("INSERT INTO TEXTS (ID, LONGDES, SHORTDES) VALUES (1, ?1, ?1)"));
        insert.bind(1, value);
        QVERIFY(!insert.run());
    }

private slots:
    void initTestCase()
    {
        erpPath = odbc.dir.filePath(QStringLiteral("texts.sqlite"));
        Database db;
        QVERIFY(!db.open(erpPath, Database::OpenMode::Create));
        // A declared width is no limit in SQLite, so a VARCHAR column carries long text as well.
        QVERIFY(!db.exec(QStringLiteral("CREATE TABLE TEXTS (ID INTEGER PRIMARY KEY, LONGDES TEXT, SHORTDES VARCHAR(16))")));
        odbc.addDsn("TagoraTexts", {{"Driver", sqlite}, {"Database", erpPath}});
        partsPath = odbc.dir.filePath(QStringLiteral("parts.sqlite"));
        Database parts;
        QVERIFY(!parts.open(partsPath, Database::OpenMode::Create));
        QVERIFY(!parts.exec("CREATE TABLE PART (PART INTEGER PRIMARY KEY, PARTNAME TEXT);"
                            "INSERT INTO PART VALUES (1, 'EL-1'), (2, 'EL-2')"));
        odbc.addDsn("TagoraParts", {{"Driver", sqlite}, {"Database", partsPath}});
        odbc.addDsn("TagoraGone", {{"Driver", sqlite}, {"Database", odbc.dir.filePath("gone.sqlite")}});
        demoPath = odbc.addDemo(QStringLiteral("TagoraDemo"), DemoOptions{});
        // The witness works: a text naming the library as a key of its own (as a host may write it) loads it.
        const QString trace = freshTrace();
        QString error;
        openErp(QStringLiteral("DSN=TagoraTexts;LoadExt=") + QStringLiteral(TAGORA_TRACE_EXT), &error, 10);
        QVERIFY(QFileInfo::exists(trace));
    }

    // Only one statement that reads goes out; whatever else the text hides
    // is refused and the ERP's rows stay as they were.
    void writesRefused_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("delete") << "DELETE FROM PART";
        QTest::newRow("delete after a common table") << "WITH x AS (SELECT 1) DELETE FROM PART";
        QTest::newRow("second statement") << "SELECT 1; DELETE FROM PART";
        QTest::newRow("second statement after a literal ;") << "SELECT ';'; DELETE FROM PART";
        QTest::newRow("second statement after a comment") << "SELECT 1 /* ; */; DELETE FROM PART --";
        QTest::newRow("second statement after a quoted name") << "SELECT 1 AS \"a;\"; DELETE FROM PART";
        QTest::newRow("select into") << "SELECT * INTO PARTCOPY FROM PART";
        QTest::newRow("pragma") << "PRAGMA query_only = OFF";
        QTest::newRow("comment before a write") << "/* SELECT */ DELETE FROM PART";
        QTest::newRow("write in parentheses") << "(DELETE FROM PART)";
        QTest::newRow("backslash read two ways") << "SELECT 'a\\'; DELETE FROM PART; --'";
        QTest::newRow("comment inside a comment") << "SELECT 1 /* /* */ ; DELETE FROM PART; /* */";
        QTest::newRow("unclosed literal") << "SELECT 'a";
    }
    void writesRefused()
    {
        QFETCH(QString, sql);
        const QString before = parts();
        QString error;
        const auto erp = openErp("DSN=TagoraParts", &error);
        QVERIFY2(erp, qPrintable(error));
        QVERIFY(!erp->query(sql, &error));
        QVERIFY(error.contains(QStringLiteral("שאילתות קריאה")));
        QCOMPARE(erp->countRows(sql), -1LL);
        QCOMPARE(parts(), before);
    }

    // Keywords and ";" inside literals, quoted names and comments are text,
    // and a closing ";" ends the one statement. Past the guard, the
    // connection itself refuses writes.
    void readsAccepted_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("closing semicolon") << "SELECT PARTNAME FROM PART ORDER BY PART;  -- done";
        QTest::newRow("keywords in literals and names")
            << "SELECT PARTNAME, 'DELETE; INTO' AS \"UPDATE;\", [INSERT] FROM (SELECT PARTNAME, 1 AS [INSERT] FROM PART)";
        QTest::newRow("common table then select") << "WITH x AS (SELECT PARTNAME FROM PART) SELECT * FROM x";
        QTest::newRow("comments") << "/* labels; DROP */ SELECT PARTNAME -- DELETE\n FROM PART";
    }
    void readsAccepted()
    {
        QFETCH(QString, sql);
        QString error;
        const auto erp = openErp("DSN=TagoraParts", &error);
        QVERIFY2(erp, qPrintable(error));
        QCOMPARE(firstValue(*erp, "SELECT query_only FROM pragma_query_only", &error).toLongLong(), 1LL);
        QVERIFY2(erp->countRows(sql, &error) == 2, qPrintable(error));
        auto rs = erp->query(sql, &error);
        QVERIFY2(rs, qPrintable(error));
        int n = 0;
        while (rs->next())
            ++n;
        QVERIFY2(!rs->failed(), qPrintable(rs->error()));
        QCOMPARE(n, 2);
    }

    // A data source whose file is missing is reported as missing, and the
    // driver is not left to create an empty ERP in its place.
    void missingFileReported()
    {
        const QString gone = odbc.dir.filePath("gone.sqlite");
        QString error;
        QVERIFY(!openErp(BuildConnString("TagoraGone", "sa", QVariant(), "", 2), &error));
        QVERIFY2(error.contains(QStringLiteral("לא נמצא")) && error.contains(gone), qPrintable(error));
        QVERIFY(!QFileInfo::exists(gone));
    }

    // The SQLite driver reads no braces: a value that would need them is
    // refused before connecting, so no key hidden in it takes effect. A data
    // source added while the program runs is judged by its own driver, not by
    // what was read of the ODBC files before.
    void unsafeValuesRefused_data()
    {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("pwd");
        QTest::addColumn<QString>("field");
        const QString ext = QStringLiteral(TAGORA_TRACE_EXT);
        QTest::newRow("library in the password") << "TagoraTexts" << "sa" << "x;LoadExt=" + ext + ";" << "הסיסמה";
        QTest::newRow("other database in the user") << "TagoraTexts" << "sa;Database=" + partsPath << "" << "שם המשתמש";
        QTest::newRow("brace in the password") << "TagoraTexts" << "sa" << "a}b{" << "הסיסמה";
        QTest::newRow("blank at the end of the user") << "TagoraTexts" << "sa " << "" << "שם המשתמש";
        QTest::newRow("source added while running") << "TagoraLate" << "sa" << "x;LoadExt=" + ext << "הסיסמה";
    }
    void unsafeValuesRefused()
    {
        QFETCH(QString, dsn);
        QFETCH(QString, uid);
        QFETCH(QString, pwd);
        QFETCH(QString, field);
        if (dsn == "TagoraLate")
            odbc.addDsn(dsn, {{"Driver", sqlite}, {"Database", erpPath}});
        const QString trace = freshTrace();
        const QString before = parts();
        QString error;
        QVERIFY(!openErp(BuildConnString(dsn, uid, pwd, "", 2), &error, 10));
        QVERIFY2(error.startsWith(field), qPrintable(error));
        QVERIFY(!QFileInfo::exists(trace));
        QCOMPARE(parts(), before);
    }

    // A file locked by another program: the check and a reader end within
    // their own time-out with the driver's message.
    void lockedFileEndsWithMessage()
    {
        Database holder;
        QVERIFY(!holder.open(demoPath));
        QVERIFY(!holder.exec("BEGIN EXCLUSIVE; UPDATE PART SET PARTNAME = PARTNAME WHERE 0"));

        QString error;
        QVERIFY(!openErp("DSN=TagoraDemo", &error, 1));
        QVERIFY2(error.contains(QStringLiteral("locked")), qPrintable(error));

        const QString items = odbc.dir.filePath("items.tdb");
        DbError de;
        QVERIFY2(!CreateItemsDB(items, &de).isEmpty(), qPrintable(de.message));
        ErpReadContext ctx{QStringLiteral("DSN=TagoraDemo")};
        ctx.timeout = 1;
        ReadError re;
        QVERIFY(!ReadItemPriority(ctx, items, {}, {}, false, 1, 1, false, false, &re));
        QVERIFY2(re.message.contains(QStringLiteral("locked")), qPrintable(re.message));
        QVERIFY(!holder.exec(QStringLiteral("ROLLBACK")));
    }

    // The reader takes a long value in pieces; joined, they must give the
    // stored text exactly, whatever falls on a seam, up to the limit. Past it
    // the value is cut, never inside a character beyond 16 bits, and counted;
    // a connection whose time-out ran out does not go on reading one.
    void longValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kept"); // code units read; fewer than the text's: cut
        QTest::addColumn<bool>("late"); // the time-out runs out before the row is read
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        for (const auto& [name, text] : std::initializer_list<std::pair<const char*, QString>>{
                 {"1,023 characters", longText(1023)},
                 {"1,024 characters", longText(1024)},
                 {"no-break mark opening the second piece", longText(1023) + QChar(0xFEFF) + longText(200)},
                 {"character beyond 16 bits across the seam", longText(1022) + emoji + longText(1500)},
                 {"exactly the limit", longText(kLongestErpText)},
                 {"empty", QString("")},
                 {"null", QString()}})
            QTest::newRow(name) << text << int(text.size()) << false;
        QTest::newRow("3,000,000 characters") << longText(3000000) << kLongestErpText << false;
        QTest::newRow("character beyond 16 bits across the limit")
            << longText(kLongestErpText - 1) + emoji + longText(10) << kLongestErpText - 1 << false;
        QTest::newRow("time-out runs out before a long value") << longText(3000000) << 0 << true;
    }
    void longValues()
    {
        QFETCH(QString, text);
        QFETCH(int, kept);
        QFETCH(bool, late);
        storeText(erpPath, text.isNull() ? QVariant() : QVariant(text));
        QString error;
        const auto erp = openErp("DSN=TagoraTexts", &error, late ? 1 : 30);
        QVERIFY2(erp, qPrintable(error));
        auto rs = erp->query(QStringLiteral("SELECT ID, LONGDES, SHORTDES FROM TEXTS"), &error);
        QVERIFY2(rs, qPrintable(error));
        if (late) {
            QTest::qSleep(1100); // past the connection's one second
            QVERIFY(!rs->next());
            QVERIFY2(rs->error().contains(QStringLiteral("זמן ההמתנה")), qPrintable(rs->error()));
            return;
        }
        QVERIFY2(rs->next(), qPrintable(rs->error()));
        for (const char* column : {"LONGDES", "SHORTDES"}) {
            const QVariant value = rs->value(QLatin1String(column));
            QCOMPARE(value.isNull(), text.isNull());
            QVERIFY(value.toString() == text.left(kept)); // no QCOMPARE: it would print megabytes
        }
        QVERIFY(!rs->next());
        QVERIFY(!rs->failed());
        QCOMPARE(erp->valuesCut(), kept < text.size() ? 2 : 0);
    }
};

QTEST_GUILESS_MAIN(TestOdbc)
#include "tst_odbc.moc"
