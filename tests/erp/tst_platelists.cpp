// The ERP's label lists against the demo company: users, definitions and one
// user's lines read into the temporary documents database, and the query
// the label run prints them with.
#include "support/dbrows.h"
#include "support/erpfixture.h"

#include "erp/platelists.h"
#include "erp/textconv.h"
#include "localdb/schema.h"

#include <QtTest>

using namespace tagora;

namespace {
// Builds the ODBC connection string for a demo ERP registered under the given DSN, always as user
// sa with an empty password.
QString connFor(const QString& dsn)
{
    return QStringLiteral("DSN=%1;Uid=sa;pwd=").arg(dsn);
}

// A stored cell-form parameter without its separators and mirroring: the
// characters as the label shows them, one cell after another.
QString fromCells(const QString& cells)
{
    // Turns cell form back into reading order: each separator is dropped and every other character
    // goes through MirrorChar. For a two-letter word stored as separator, second letter,
    // separator, first letter, separator, this yields the second letter then the first.
    QString out;
    for (QChar c : cells)
        if (c != kCellSeparator)
            out += MirrorChar(c);
    return out;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An unopenable file gives an empty array, so a comparison of two such reads still compares
    // equal.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString reversed(QString text)
{
    std::reverse(text.begin(), text.end());
    return text;
}
} // namespace

class TestPlateLists : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Holds the demo ERPs registered for these tests; addDemo gives back the path of each ERP's
    // file.
    OdbcSandbox odbc;
    // Indexed by connection type, so only entries 1 and 2 are filled, by initTestCase.
    QString erpPath[3];
    // Numbers the data folders, so that every call to tempDocs gets a folder of its own: data1,
    // data2 and so on.
    int folders = 0;

    // A fresh temporary documents database in a data folder of its own.
    QString tempDocs()
    {
        const QString folder = dir.filePath(QStringLiteral("data%1").arg(++folders));
        // A true result from PrepareDataFolder is taken as failure and aborts the whole run.
        if (PrepareDataFolder(folder))
            qFatal("data folder");
        DbError e;
        // The three database files are placed in the same fresh folder, and the path of the
        // temporary documents database is returned; an empty path means creation failed and e
        // holds why.
        const QString db = CreateTempDocsDB(folder + "/" + dbfiles::Config, folder + "/" + dbfiles::Items,
                                            folder + "/" + dbfiles::TempDocs, &e);
        if (db.isEmpty())
            qFatal("%s", qPrintable(e.message));
        return db;
    }

    ErpReadContext context(short connType)
    {
        // Sets the global connection type that the readers consult; any type other than 2 is
        // treated as 1.
        setErpConnType(connType == 2 ? 2 : 1);
        ErpReadContext ctx;
        // The DSN follows the naming in initTestCase, so type 1 reads plate1 and type 2 reads
        // plate2.
        ctx.connString = connFor(QStringLiteral("plate%1").arg(connType));
        return ctx;
    }

private slots:
    void initTestCase()
    {
        for (short type : {1, 2}) {
            DemoOptions o;
            o.connType = type;
            // Each demo gets the connection type of its index, so the text in plate1 is stored in
            // visual order and the text in plate2 in logical order.
            erpPath[type] = odbc.addDemo(QStringLiteral("plate%1").arg(type), o);
        }
    }

    void users()
    {
        QString error;
        setErpConnType(1);
        const QVector<ErpUser> users = ReadErpUsers(connFor("plate1"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList seen;
        for (const ErpUser& u : users)
            seen << QStringLiteral("%1:%2").arg(u.user).arg(u.login);
        // Above 0, with a login; a Hebrew login in reading order.
        QCOMPARE(seen, QStringList({"1:admin", "2:avi", QString::fromUtf8("3:דנה"), "4:moshe.k", "6:warehouse"}));
    }

    void definitions_data()
    {
        QTest::addColumn<int>("labelDef");
        QTest::addColumn<bool>("ownFile");
        QTest::newRow("file on this computer") << 1 << true;
        QTest::newRow("empty path") << 2 << false;
        QTest::newRow("file not here") << 4 << false;
    }
    void definitions()
    {
        QFETCH(int, labelDef);
        QFETCH(bool, ownFile);
        const QString own = dir.filePath("shelf.lbl");
        QFile f(own);
        // A one-byte file is enough, since the reader checks only that the definition's file
        // exists on this computer.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("x") == 1);
        f.close();
        // Points definition 1 of the type-2 ERP at the file just written. execOn's false result is
        // taken as success here and throughout.
        QVERIFY(!execOn(erpPath[2], QStringLiteral("UPDATE LABELSDEF SET LABELPATH = '%1' WHERE LABELDEF = 1").arg(own)));
        const QString db = tempDocs();
        ReadError e;
        QVERIFY2(ReadLabelDefPriority(context(2), db, "/default.lbl", &e), qPrintable(e.message));
        // All five definitions are copied, whether their file is found or not.
        QCOMPARE(scalar(db, "SELECT count(*) FROM tPLabDef").toInt(), 5);
        // Definitions whose path is empty or names no existing file get the default path passed to
        // the reader.
        QCOMPARE(scalar(db, QStringLiteral("SELECT LabelPath FROM tPLabDef WHERE LabelID = %1").arg(labelDef)).toString(),
                 ownFile ? own : QStringLiteral("/default.lbl"));
    }

    void parameters_data()
    {
        QTest::addColumn<short>("connType");
        QTest::newRow("visual order (type 1)") << short(1);
        QTest::newRow("logical order (type 2)") << short(2);
    }
    void parameters()
    {
        QFETCH(short, connType);
        const QString db = tempDocs();
        ReadError e;
        QVERIFY2(ReadLabelDataPriority(context(connType), db, 6, &e), qPrintable(e.message));
        // Rows come back as "KLINE|PAR2", and both lists are ordered by line number, so entry i of
        // each list describes the same line.
        const QStringList erp = rows(erpPath[connType], "SELECT KLINE, PAR2 FROM LABELS WHERE USER = 6 ORDER BY KLINE");
        QCOMPARE(scalar(db, "SELECT count(*) FROM tPLabData").toInt(), erp.size());
        // Null and empty parameters stay empty.
        QCOMPARE(scalar(db, "SELECT count(*) FROM tPLabData WHERE Par6 IS NOT NULL OR Par7 IS NOT NULL").toInt(), 0);
        // Hebrew in visual order goes to the label in cell form, whole
        // however long (the long one takes 2n + 1 > 100 characters); text
        // in logical order, or without Hebrew, as it stands.
        const QString longText = QString::fromUtf8("מדבקה עם תאור ארוך במיוחד שאינו נכנס בשדה של מאה תווים");
        const QStringList stored = rows(db, "SELECT Par2 FROM tPLabData ORDER BY KLine");
        // The long text belongs to the highest line number, so it is the last row in both lists.
        QCOMPARE(connType == 2 ? stored.last() : fromCells(stored.last()), longText);
        for (qsizetype i = 0; i < stored.size(); ++i) {
            // Takes the part after the first '|', which is PAR2 as the ERP stores it.
            const QString raw = erp[i].section('|', 1);
            if (connType == 2 || !HasHebrewLetters(raw)) {
                QCOMPARE(stored[i], raw);
            } else {
                // Each Hebrew character takes one separator before it, plus a closing separator,
                // so a raw value of n characters becomes 2n + 1.
                QCOMPARE(stored[i].size(), 2 * raw.size() + 1);
                QCOMPARE(fromCells(stored[i]), reversed(raw));
            }
        }
    }

    // Copies are bounded as the selection bounds them; a line beyond is
    // refused by its number and nothing of the list is kept.
    void copiesBounded_data()
    {
        QTest::addColumn<qint64>("copies");
        QTest::addColumn<bool>("taken");
        QTest::newRow("most a line holds") << qint64(32767) << true;
        QTest::newRow("one more") << qint64(32768) << false;
        QTest::newRow("negative") << qint64(-1) << false;
    }
    void copiesBounded()
    {
        QFETCH(qint64, copies);
        QFETCH(bool, taken);
        const QString erp = erpPath[2];
        // Uses the user's first line, and remembers its quantity so the ERP can be put back
        // afterwards.
        const QString kline = scalar(erp, "SELECT min(KLINE) FROM LABELS WHERE USER = 6").toString();
        const QString before = scalar(erp, "SELECT LABELQUANT FROM LABELS WHERE KLINE = " + kline).toString();
        // 32767 is the largest value a short holds; 32768 and -1 both fall outside that range.
        QVERIFY(!execOn(erp, QStringLiteral("UPDATE LABELS SET LABELQUANT = %1 WHERE KLINE = %2").arg(copies).arg(kline)));
        const QString db = tempDocs();
        ReadError e;
        const bool read = ReadLabelDataPriority(context(2), db, 6, &e);
        // The old quantity is restored before any comparison, since a failed QCOMPARE returns at
        // once and would otherwise leave the changed value for later tests.
        QVERIFY(!execOn(erp, QStringLiteral("UPDATE LABELS SET LABELQUANT = %1 WHERE KLINE = %2").arg(before, kline)));
        QCOMPARE(read, taken);
        if (taken) {
            QCOMPARE(scalar(db, "SELECT Copies FROM tPLabData WHERE KLine = " + kline).toLongLong(), copies);
        } else {
            QVERIFY2(e.message.contains(QStringLiteral("שורה %1 ").arg(kline)), qPrintable(e.message));
            // A refused line empties the whole list, not just that line.
            QCOMPARE(scalar(db, "SELECT count(*) FROM tPLabData").toInt(), 0);
        }
    }

    // An ERP without one of the tables: the reader fails with the ERP's
    // message naming it, keeps nothing and leaves the ERP's file as it was.
    void missingTable_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("LABELSDEF") << "LABELSDEF";
        QTest::newRow("LABELS") << "LABELS";
    }
    void missingTable()
    {
        QFETCH(QString, table);
        const QString name = "bare" + table;
        // Each table gets a demo ERP of its own, so dropping a table here leaves the ERPs of the
        // other tests whole.
        const QString path = odbc.addDemo(name, DemoOptions{});
        QVERIFY(!execOn(path, "DROP TABLE " + table));
        // The file's bytes are taken after the drop, so the final comparison checks only what the
        // readers do.
        const QByteArray before = readFile(path);
        setErpConnType(2);
        ErpReadContext ctx;
        ctx.connString = connFor(name);
        const QString db = tempDocs();
        ReadError e;
        // Because of &&, the data reader runs only when the definitions were read, so e holds the
        // message of whichever reader failed first.
        QVERIFY(!(ReadLabelDefPriority(ctx, db, "/d.lbl", &e) && ReadLabelDataPriority(ctx, db, 1, &e)));
        QVERIFY2(e.message.contains(table, Qt::CaseInsensitive), qPrintable(e.message));
        QCOMPARE(scalar(db, table == "LABELS" ? "SELECT count(*) FROM tPLabData" : "SELECT count(*) FROM tPLabDef").toInt(), 0);
        QVERIFY(readFile(path) == before);
    }

    void queryColumns_data()
    {
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("column");
        // The caption is trimmed before it is read as a number, so " 3 " selects Par3.
        QTest::newRow("sent with a number") << true << " 3 " << true;
        QTest::newRow("sent without a number") << true << "" << false;
        QTest::newRow("number not sent") << false << "3" << false;
        QTest::newRow("beyond the parameters") << true << "21" << false;
    }
    void queryColumns()
    {
        QFETCH(bool, sent);
        QFETCH(QString, caption);
        QFETCH(bool, column);
        const QString db = tempDocs();
        QVERIFY(!execOn(db, "INSERT INTO tPLabDef (LabelID, LabelName, LabelPath) VALUES (1, 'a', 'a.lbl');"
                            "INSERT INTO tPLabData (KLine, Copies, LabelID, LineSort, Par3) VALUES (1, 2, 1, 1, 'p3')"));
        // The apostrophe in the name checks that the value is quoted properly in the SQL. The
        // second column is never sent, so it adds nothing to the row.
        const QString sql = PlateItemQuery("O'R", {{sent, caption, "ItemKey"}, {false, "", "ItemName"}}, 1);
        // A row holds the copies, the label path and the name, then one value for each column that
        // is sent with a valid parameter number.
        QCOMPARE(rows(db, sql), QStringList{column ? "2|a.lbl|O'R|p3" : "2|a.lbl|O'R"});
    }

    void queryOrder_data()
    {
        QTest::addColumn<int>("orderBy");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("ascending") << 1 << QStringList({"3", "1", "4", "2"});
        QTest::newRow("descending, both keys") << 2 << QStringList({"2", "4", "1", "3"});
    }
    void queryOrder()
    {
        QFETCH(int, orderBy);
        QFETCH(QStringList, lines);
        const QString db = tempDocs();
        QVERIFY(!execOn(db, "INSERT INTO tPLabDef (LabelID, LabelName, LabelPath) VALUES (1, 'a', 'a.lbl');"
                            "INSERT INTO tPLabData (KLine, Copies, LabelID, LineSort, Par1) VALUES"
                            " (1, 1, 1, 1, '1'), (2, 1, 1, 2, '2'), (3, 1, 1, 0, '3'), (4, 1, 1, 1, '4')"));
        QStringList got;
        // Sends only Par1, so the fourth field of each row, at index 3, is that line's own number.
        for (const QString& row : rows(db, PlateItemQuery("", {{true, "1", "Line"}}, uchar(orderBy))))
            got << row.section('|', 3);
        QCOMPARE(got, lines);
    }
};

QTEST_MAIN(TestPlateLists)
#include "tst_platelists.moc"
