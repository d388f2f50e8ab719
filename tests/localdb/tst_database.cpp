/*
 * Tests the local database layer against real files in a temporary folder: opening and creating
 * files, binding and reading values, error kinds and messages, the one-statement rule for prepared
 * text, tables linked between files, and the print log's round trip of a job. Most calls here
 * return a DbError that converts to false on success, so a leading ! in a check means the call
 * worked. fresh and create give each row a file of its own with nothing left from an earlier row,
 * and linkedPair builds the two-file setup the link tests share.
 */
#include "localdb/database.h"
#include "localdb/conversions.h"
#include "localdb/printlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace tagora;

class TestDatabase : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString fresh(const QString& name)
    {
        // The temporary folder lives as long as the test object, so without the removal a file of
        // the same name from an earlier row would be opened again.
        const QString path = dir.filePath(name);
        QFile::remove(path);
        return path;
    }

    // A new file at name holding what sql makes.
    bool create(Database& db, const QString& name, const QString& sql)
    {
        // Succeeds only when both the creating open and the SQL report no error; && stops at the
        // first failure.
        return !db.open(fresh(name), Database::OpenMode::Create) && !db.exec(sql);
    }

    // items.db with tItems holding key, and docs.db beside it linking that
    // table, with a stored query reading it.
    static bool linkedPair(const QTemporaryDir& d, const QString& key)
    {
        Database s, db;
        // Each step runs only if the one before succeeded; the link records the path of items.db
        // inside docs.db, which the link tests later move or copy.
        return !s.open(d.filePath("items.db"), Database::OpenMode::Create)
            && !s.exec(QStringLiteral("CREATE TABLE tItems (ItemKey TEXT); INSERT INTO tItems VALUES ('%1')").arg(key))
            && !db.open(d.filePath("docs.db"), Database::OpenMode::Create) && !db.attachTable(d.filePath("items.db"), "tItems")
            && !db.createQuery("qKeys", "SELECT ItemKey FROM tItems");
    }

private slots:
    // A short wait on a busy file keeps the locked-file case failing quickly instead of blocking
    // the run.
    void initTestCase() { Database::setBusyTimeout(100); }

    // The print log gives back each record's values as they were sent, names
    // and order kept, whatever the text holds; a record with names of its
    // own keeps them.
    void printLogKeepsValues_data()
    {
        QTest::addColumn<QStringList>("second"); // the second record's name=value pairs
        QTest::addColumn<bool>("utf8"); // written as a run writes them: UTF-8 lines under the job's names
        QTest::newRow("plain") << QStringList{"Key=B1", "Price=0.25"} << false;
        QTest::newRow("line end and backslashes") << QStringList{"Key=a\\nb\n\\", "Price="} << false;
        QTest::newRow("as UTF-8") << QStringList{"Key=a\\nb\n\\ שקל", "Price="} << true;
        QTest::newRow("names of its own") << QStringList{"Head=x", "Key=\n"} << false;
        QTest::newRow("no values") << QStringList{} << false;
    }
    void printLogKeepsValues()
    {
        QFETCH(QStringList, second);
        QFETCH(bool, utf8);
        LoggedJob job;
        job.road = "journal";
        job.records.resize(2);
        job.records[0].values = {{"Key", "A1"}, {"Price", "5.00"}};
        job.records[0].copies = 2;
        for (const QString& pair : second)
            job.records[1].values.emplace_back(pair.section('=', 0, 0), pair.section('=', 1));
        job.records[1].docNumber = 7;
        job.records[1].lineNum = 0;
        if (utf8) {
            job.names = QStringList{"Key", "Price"};
            for (LoggedRecord& r : job.records) {
                // In this mode each record also carries its values as UTF-8 bytes built by
                // AppendLogValue, with the job's names set, as a run writes them; the read-back
                // below must still give the original strings.
                r.encoded = r.utf8 = true;
                for (size_t i = 0; i < r.values.size(); ++i)
                    AppendLogValue(r.valueUtf8, r.values[i].second.toUtf8(), i == 0);
            }
        }
        PrintLog log;
        // A new log file per row; begin records the job and read fetches it again by the job's id.
        QVERIFY(!log.open(fresh("tgrplog.tdb")));
        QVERIFY(!log.begin(job));
        LoggedJob back;
        QVERIFY(!log.read(job.id, &back));
        // A job that has only been begun reads back as HandingOff.
        QCOMPARE(int(back.outcome), int(JobOutcome::HandingOff));
        QCOMPARE(back.records.size(), size_t(2));
        for (size_t i = 0; i < 2; ++i) {
            QCOMPARE(back.records[i].values, job.records[i].values);
            QCOMPARE(back.records[i].copies, job.records[i].copies);
            QCOMPARE(back.records[i].docNumber, job.records[i].docNumber);
            QCOMPARE(back.records[i].lineNum, job.records[i].lineNum);
        }
    }

    void valuesRoundTrip_data()
    {
        QTest::addColumn<QVariant>("in");
        QTest::addColumn<QVariant>("out");
        QTest::newRow("null") << QVariant() << QVariant();
        // The stored form comes back, not the bound type: true as the integer 1, a date as ISO
        // text, and a date-time as ISO text with a space before the time.
        QTest::newRow("true") << QVariant(true) << QVariant(qlonglong(1));
        QTest::newRow("double") << QVariant(12.75) << QVariant(12.75);
        QTest::newRow("date") << QVariant(QDate(2024, 2, 29)) << QVariant(QString("2024-02-29"));
        QTest::newRow("date time") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9))) << QVariant(QString("2024-02-29 13:05:09"));
    }
    void valuesRoundTrip()
    {
        QFETCH(QVariant, in);
        QFETCH(QVariant, out);
        Database db;
        QVERIFY(create(db, "values.db", "CREATE TABLE t (k TEXT(5) NOT NULL, v, CONSTRAINT PrimaryKey PRIMARY KEY (k))"));
        Statement ins = db.prepare("INSERT INTO t (k, v) VALUES (:k, :v)");
        QVERIFY(ins.bind(":k", "a"));
        QVERIFY(ins.bind(":v", in));
        QVERIFY(!ins.run());
        Statement sel = db.prepare("SELECT v AS Value FROM t");
        QCOMPARE(sel.step(), Statement::Step::Row);
        // Column lookup by name ignores case: the alias is Value and the lookup asks for VALUE.
        QCOMPARE(sel.value("VALUE"), out);
        // isNull agrees with the expected value, so only the null row reads as null.
        QCOMPARE(sel.isNull(0), !out.isValid());
        QCOMPARE(sel.columnIndex("nothing"), -1);
    }

    void keyViolations_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("duplicate");
        // A repeated primary key and a repeated value under the unique index both count as
        // duplicate keys; a NULL into a NOT NULL column is an error of another kind. Each error
        // must carry a message.
        QTest::newRow("same key") << "INSERT INTO t VALUES ('a', 'b', 2)" << true;
        QTest::newRow("unique index") << "INSERT INTO t VALUES ('z', 'b', 1)" << true;
        QTest::newRow("null key") << "INSERT INTO t VALUES (NULL, 'c', 3)" << false;
    }
    void keyViolations()
    {
        QFETCH(QString, second);
        QFETCH(bool, duplicate);
        Database db;
        QVERIFY(create(db, "keys.db", "CREATE TABLE t (a TEXT NOT NULL, b TEXT NOT NULL, n, CONSTRAINT PrimaryKey PRIMARY KEY (a, b));"
                                      "CREATE UNIQUE INDEX tn ON t (n); INSERT INTO t VALUES ('a', 'b', 1)"));
        const DbError e = db.exec(second);
        QVERIFY(e.isError());
        QCOMPARE(e.isDuplicateKey(), duplicate);
        QVERIFY(!e.message.isEmpty());
    }

    // A file that cannot be opened is named once, in words the user can act
    // on, and left as it was; a locked one fails instead of hanging.
    void openFailures_data()
    {
        QTest::addColumn<QByteArray>("content"); // "locked": held by another connection
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("notFound");
        QTest::addColumn<QString>("says");
        // A missing file is NotFound; its empty expected text makes the endsWith check below pass
        // for any message.
        QTest::newRow("missing") << QByteArray() << false << true << "";
        // The engine's English after a Hebrew sentence, in an isolate of its own.
        QTest::newRow("not a database") << QByteArray("just some text, long enough to look like a file header......")
                                        << true << false << QString(QChar(0x2068)) + "file is not a database" + QChar(0x2069);
        // QFile writes nothing for empty content, leaving a zero-length file at the path.
        QTest::newRow("empty file is a new database") << QByteArray() << true << false << "";
        QTest::newRow("locked") << QByteArray("locked") << true << false << QString::fromUtf8("תפוס");
    }
    void openFailures()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(bool, notFound);
        QFETCH(QString, says);
        const QString path = fresh("open.db");
        Database holder;
        if (content == "locked") {
            QVERIFY(!holder.open(path, Database::OpenMode::Create));
            // The exclusive transaction stays open while holder lives, to the end of this
            // function, so the second connection meets a locked file.
            QVERIFY(!holder.exec("CREATE TABLE t (a); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1)"));
        } else if (exists) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        Database db;
        const DbError e = db.open(path);
        // A zero-length file opens as a new database, so this row ends here.
        if (exists && content.isEmpty()) {
            QVERIFY(!e);
            return;
        }
        QVERIFY(e.isError());
        QCOMPARE(e.kind == DbError::Kind::NotFound, notFound);
        // The file's absolute path in native separators must appear exactly once in the message.
        QCOMPARE(e.message.count(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())), 1);
        // The message must open with a Hebrew character.
        QVERIFY2(e.message.at(0).script() == QChar::Script_Hebrew, qPrintable(e.message));
        // For a locked file the Hebrew word may sit anywhere; otherwise the message must end with
        // the expected text.
        QVERIFY2(content == "locked" ? e.message.contains(says) : e.message.endsWith(says), qPrintable(e.message));
        QVERIFY(!db.isOpen());
        // A failed open must not rewrite the file: its bytes are read back unchanged.
        if (exists && content != "locked") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content);
        }
    }

    // A prepared text is one statement: what follows its ';' would be dropped
    // without a word, so it is refused; blanks, comments and empty statements
    // may follow.
    void oneStatementPrepared_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("refused");
        QTest::newRow("second statement") << "SELECT count(*) FROM t; DELETE FROM t" << true;
        QTest::newRow("statement after a comment") << "SELECT count(*) FROM t; -- then\nDELETE FROM t" << true;
        QTest::newRow("closing semicolon") << "SELECT count(*) FROM t;" << false;
        QTest::newRow("empty statements and a comment") << "SELECT count(*) FROM t; ; -- done" << false;
        QTest::newRow("semicolon in a literal") << "SELECT count(*) FROM t WHERE a <> 'x;y'" << false;
    }
    void oneStatementPrepared()
    {
        QFETCH(QString, sql);
        QFETCH(bool, refused);
        Database db;
        QVERIFY(create(db, "one.db", "CREATE TABLE t (a); INSERT INTO t VALUES (1)"));
        DbError e;
        // prepare reports through the out parameter; a refused text gives an invalid Statement
        // whose step returns Error rather than running anything.
        Statement s = db.prepare(sql, &e);
        QCOMPARE(e.isError(), refused);
        QCOMPARE(s.isValid(), !refused);
        if (refused) {
            QVERIFY2(e.message.contains(QString::fromUtf8("יותר מפקודה אחת")), qPrintable(e.message));
            QCOMPARE(s.step(), Statement::Step::Error);
        } else {
            QCOMPARE(s.step(), Statement::Step::Row);
            // t holds one row, so count(*) gives 1.
            QCOMPARE(s.value(0).toInt(), 1);
        }
    }

    // A piece of SQL for the inside of a statement: only a ';' the engine
    // reads as an end counts.
    void statementEndInPiece_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<bool>("ends");
        // A ';' after brackets close counts as an end, as does one after a lowercase CREATE
        // TRIGGER head; one inside a doubled-apostrophe literal, a double-quoted or bracketed
        // name, or a block or line comment does not.
        QTest::newRow("after a closing bracket") << "1) FROM t; SELECT (1" << true;
        QTest::newRow("trigger words") << "create trigger x; select 1" << true;
        QTest::newRow("literal with a doubled apostrophe") << "'it''s;' || a" << false;
        QTest::newRow("quoted name") << "\"a;b\" + [c;d]" << false;
        QTest::newRow("comments") << "a /* ; */ -- ;" << false;
    }
    void statementEndInPiece()
    {
        QFETCH(QString, piece);
        QFETCH(bool, ends);
        QCOMPARE(HoldsStatementEnd(piece), ends);
    }

    // A link reads the file of its name beside the linking file, so a data
    // folder moved or copied elsewhere reads its own files; the recorded path
    // serves only when nothing of that name is beside it.
    void linkPrefersItsOwnFolder_data()
    {
        QTest::addColumn<bool>("copyItems");
        QTest::addColumn<bool>("moveItems");
        QTest::addColumn<QString>("read");
        // copyItems and moveItems decide what sits beside the copied docs.db in b: the moved
        // original, an altered copy, or nothing, in which case the link falls back to the items.db
        // in a.
        QTest::newRow("folder moved") << false << true << "original";
        QTest::newRow("folder copied") << true << false << "copy";
        QTest::newRow("linking file alone copied") << false << false << "original";
    }
    void linkPrefersItsOwnFolder()
    {
        QFETCH(bool, copyItems);
        QFETCH(bool, moveItems);
        QFETCH(QString, read);
        QTemporaryDir a, b;
        QVERIFY(linkedPair(a, "original"));
        // Only the linking file is copied first; what the link then reads shows which items.db it
        // chose.
        QVERIFY(QFile::copy(a.filePath("docs.db"), b.filePath("docs.db")));
        if (moveItems)
            QVERIFY(QFile::rename(a.filePath("items.db"), b.filePath("items.db")));
        if (copyItems) {
            QVERIFY(QFile::copy(a.filePath("items.db"), b.filePath("items.db")));
            Database copy;
            QVERIFY(!copy.open(b.filePath("items.db")));
            // The copy's key is changed so a read from it can be told apart from the original.
            QVERIFY(!copy.exec("UPDATE tItems SET ItemKey = 'copy'"));
        }
        Database db;
        QVERIFY(!db.open(b.filePath("docs.db")));
        QCOMPARE(db.scalar("SELECT ItemKey FROM tItems").toString(), read);
    }

    // A linked file that cannot serve: the file still opens, and what uses the
    // table is told which file is wrong and how, directly or through a query.
    void brokenLinkNamesItsFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // of items.db; empty: no such file
        QTest::addColumn<bool>("notFound");
        QTest::addColumn<QString>("says");
        QTest::newRow("missing") << QByteArray() << true << QString::fromUtf8("אינו נמצא");
        QTest::newRow("not a database") << QByteArray(4096, 'x') << false
                                        << QString::fromUtf8("אינו קובץ בסיס נתונים או שהוא פגום");
        QTest::newRow("damaged") << QByteArray("damaged") << false
                                 << QString::fromUtf8("אינו קובץ בסיס נתונים או שהוא פגום");
        QTest::newRow("without the table") << QByteArray("other table") << true << QString::fromUtf8("אין טבלה");
    }
    void brokenLinkNamesItsFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, notFound);
        QFETCH(QString, says);
        QTemporaryDir d;
        const QString items = d.filePath("items.db");
        QVERIFY(linkedPair(d, "A"));
        if (content == "damaged") {
            // A sound header over a schema page that is not one.
            QFile f(items);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The first 100 bytes are the engine's file header; everything after it is overwritten
            // with 0xff bytes.
            QVERIFY(f.seek(100));
            f.write(QByteArray(int(f.size()) - 100, '\xff'));
        } else if (content == "other table") {
            Database s;
            QVERIFY(!s.open(items));
            // The file stays a valid database but without tItems, which must be reported as
            // NotFound.
            QVERIFY(!s.exec("DROP TABLE tItems; CREATE TABLE tOther (a)"));
        } else {
            QVERIFY(QFile::remove(items));
            // The missing row leaves the file removed; the not-a-database row replaces it with
            // 4096 bytes of 'x'.
            if (!content.isEmpty()) {
                QFile f(items);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(content);
            }
        }
        Database db;
        QVERIFY(!db.open(d.filePath("docs.db")));
        // Both the direct select and the stored query qKeys must name the linked file's path and
        // the reason, with the same error kind.
        for (const char* sql : {"SELECT ItemKey FROM tItems", "SELECT * FROM qKeys"}) {
            DbError e;
            db.scalar(sql, &e);
            QVERIFY(e.isError());
            QVERIFY2(e.message.contains(QDir::toNativeSeparators(items)), qPrintable(e.message));
            QVERIFY2(e.message.contains(says), qPrintable(e.message));
            QCOMPARE(e.kind == DbError::Kind::NotFound, notFound);
        }
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
