/*
 * Tests how the data folder's files are built, completed, upgraded and cleaned. initTestCase
 * prepares one shared folder, and create picks the builder for the documents, staging or items
 * file by the name it is given. The slots check that builds start empty and repeat the same way,
 * that keys ignore case, what the staged item merges do, that an older items file is rebuilt with
 * caseless keys, that a failed build leaves the existing file, and that RepairDataFolder completes
 * half-made files and removes stale build leftovers.
 */
#include "support/dbrows.h"
#include "support/oldlayout.h"

#include "localdb/database.h"
#include "localdb/schema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace tagora;

namespace {
QStringList columnsOf(const Database& db, const QString& table, bool keyOnly = false)
{
    QStringList out;
    // table_info gives pk positions 1..n for key columns.
    Statement s = db.prepare(QStringLiteral("SELECT name, pk FROM pragma_table_info('%1') %2")
                                 .arg(table, keyOnly ? QStringLiteral("WHERE pk > 0 ORDER BY pk") : QString()));
    while (s.step() == Statement::Step::Row)
        out << s.value(0).toString();
    return out;
}

QStringList linkNames(const Database& db)
{
    QStringList out;
    // Only the link names are kept; each entry also carries its source.
    for (const auto& [name, source] : db.links())
        out << name;
    return out;
}
} // namespace

class TestSchema : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // The shared data folder, prepared once and read by the slots that build from its config and
    // items files.
    QString folder;

    QString path(const QString& name) const { return QDir(folder).filePath(name); }

    // A new file of the kind named: documents, staging, or else items.
    DbError create(const QString& kind, const QString& target) const
    {
        DbError e;
        // Documents build from the folder's config and items files, staging links the folder's
        // items file, and any other name, such as items-copy.tdb, makes a new items database; the
        // builder's own result is ignored and only its reported error comes back.
        if (kind == dbfiles::TempDocs)
            CreateTempDocsDB(path(dbfiles::Config), path(dbfiles::Items), target, &e);
        else if (kind == dbfiles::TempItems)
            CreateTempItemsDB(target, path(dbfiles::Items), &e);
        else
            CreateItemsDB(target, &e);
        return e;
    }

private slots:
    void initTestCase()
    {
        Database::setBusyTimeout(100);
        folder = dir.filePath("data");
        // A failure here fails the whole test case, since every slot relies on this folder.
        QVERIFY2(!PrepareDataFolder(folder), "data folder");
    }

    void preparingAgainTouchesNothing()
    {
        // The row shows whether preparing an already prepared folder rebuilds the items file.
        QVERIFY(!execOn(path(dbfiles::Items), "INSERT INTO tItems (ItemKey) VALUES ('KEEP')"));
        QVERIFY(!PrepareDataFolder(folder));
        QCOMPARE(rows(path(dbfiles::Items), "SELECT ItemKey FROM tItems"), QStringList{"KEEP"});
        // The row is removed so later slots that use the shared items file find it empty.
        QVERIFY(!execOn(path(dbfiles::Items), "DELETE FROM tItems"));
    }

    // Each creation starts from nothing: built twice, the file holds the same
    // tables, links and queries, no rows, and every stored select runs.
    void recreation_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("documents") << dbfiles::TempDocs;
        QTest::newRow("items") << "items-copy.tdb";
        QTest::newRow("staging") << dbfiles::TempItems;
    }
    void recreation()
    {
        QFETCH(QString, file);
        const QString target = path(file);
        QStringList made[2];
        // Round 0 puts a row into every table and round 1 builds over the same path, so an empty
        // table in round 1 proves the rebuild kept none of the earlier file's rows.
        for (int round = 0; round < 2; ++round) {
            const DbError e = create(file, target);
            QVERIFY2(!e, qPrintable(e.message));
            Database db;
            QVERIFY(!db.open(target));
            const QStringList tables = db.tableNames();
            QVERIFY(!tables.isEmpty());
            made[round] = tables + linkNames(db) + db.queryNames();
            for (const QString& t : tables) {
                if (round == 0) {
                    const QStringList key = columnsOf(db, t, true);
                    // Only the key columns get a value, each 1, so every table made here must have
                    // a primary key and take a row with only its key set.
                    QVERIFY(!db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                         .arg(t, key.join(','), QStringList(key.size(), "1").join(','))));
                } else {
                    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(t)).toInt(), 0);
                }
            }
            for (const QString& q : db.queryNames())
                if (db.querySql(q).startsWith("SELECT"))
                    QVERIFY2(db.prepare(QStringLiteral("SELECT * FROM %1").arg(q)).isValid(), qPrintable(q));
        }
        QCOMPARE(made[1], made[0]);
    }

    // Numbers given to account definitions since deleted are not given again,
    // in a new file or in one rebuilt from an earlier version.
    void definitionNumbersNotReused_data()
    {
        QTest::addColumn<bool>("older");
        QTest::newRow("new file") << false;
        QTest::newRow("upgraded file") << true;
    }
    void definitionNumbersNotReused()
    {
        QFETCH(bool, older);
        const QString items = path(older ? "older-defs.tdb" : "new-defs.tdb");
        // C1 to C3 get numbers 1 to 3; after C3 is deleted, C4 must get 4, not 3.
        const QString sql = "INSERT INTO tAccountDef (AccountKey) VALUES ('C1'), ('C2'), ('C3');"
                             "DELETE FROM tAccountDef WHERE AccountKey = 'C3'";
        DbError e;
        if (older)
            QVERIFY(!makeOldItemsDb(items, sql) && !UpgradeCaselessKeys(items));
        else
            QVERIFY(!CreateItemsDB(items, &e).isEmpty() && !execOn(items, sql));
        Database db;
        QVERIFY(!db.open(items));
        QVERIFY(!db.exec("INSERT INTO tAccountDef (AccountKey) VALUES ('C4')"));
        QCOMPARE(db.scalar("SELECT DefID FROM tAccountDef WHERE AccountKey = 'C4'").toInt(), 4);
    }

    // What the item import's merge does to the main tables.
    void merges_data()
    {
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("staged");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("expected");
        // Each row seeds main and staged tables through the staging file, runs one merge query,
        // and compares one line of text built from the main table. Here the staged barcode
        // 'ignored' is dropped, the stored barcode stays and the number is replaced.
        QTest::newRow("alternate barcode kept, number updated")
            << "INSERT INTO tAlterKeys VALUES ('C1', 'I1', 'old', 'BAR-7')"
            << "INSERT INTO tTempAlterKeys VALUES ('C1', 'I1', 'new', 'ignored')" << "qAddUpdateAlterKeys"
            << "SELECT AlterNum || '/' || AlterBar FROM tAlterKeys WHERE AccountKey='C1'" << "new/BAR-7";
        // The staged key differs only in case, so it matches the stored row, which keeps its
        // stored spelling and takes the new number; the NULL barcode leaves the old one.
        QTest::newRow("staged key in another case updates the stored row")
            << "INSERT INTO tAlterKeys VALUES ('AB''12', 'EL-1019', 'old', 'BAR-7')"
            << "INSERT INTO tTempAlterKeys VALUES ('ab''12', 'el-1019', 'new', NULL)" << "qAddUpdateAlterKeys"
            << "SELECT group_concat(AccountKey || '/' || ItemKey || '=' || AlterNum || '/' || AlterBar) FROM tAlterKeys"
            << "AB'12/EL-1019=new/BAR-7";
        // C1's price becomes 7 and C9, absent from staging, keeps 5; prices read back as reals, so
        // 7 shows as 7.0.
        QTest::newRow("special price updated, absent main row stays")
            << "INSERT INTO tAlterPrices VALUES ('C9', 'I9', 5, 'EUR'), ('C1', 'I1', 5, 'EUR')"
            << "INSERT INTO tTempAlterPrices VALUES ('C1', 'I1', 7, '$')" << "qAddUpdateAlterPrices"
            << "SELECT group_concat(AccountKey || '=' || Price, ';') FROM (SELECT * FROM tAlterPrices ORDER BY AccountKey)"
            << "C1=7.0;C9=5.0";
        // Staged list 0 is skipped, the existing list 1 price becomes 11, and item I2 on list 3 is
        // added.
        QTest::newRow("price list 0 is not merged")
            << "INSERT INTO tPriceList VALUES ('I1', 1, 10, 'ILS')"
            << "INSERT INTO tTempPriceList VALUES ('I1', 0, 99, 'ILS'); INSERT INTO tTempPriceList VALUES ('I1', 1, 11, 'ILS');"
               "INSERT INTO tTempPriceList VALUES ('I2', 3, 30, 'USD')"
            << "qAddUpdatePriceList"
            << "SELECT group_concat(ItemKey || ':' || PriceList || '=' || Price, ';') FROM (SELECT * FROM tPriceList ORDER BY 1, 2)"
            << "I1:1=11.0;I2:3=30.0";
    }
    void merges()
    {
        QFETCH(QString, main);
        QFETCH(QString, staged);
        QFETCH(QString, query);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        const QString items = path("merge-items.tdb");
        const QString staging = path("merge-staging.tmp");
        DbError e;
        QVERIFY(!CreateItemsDB(items, &e).isEmpty());
        // The staging file links the items file just made, so main and staged tables are reached
        // through one connection.
        QVERIFY(!CreateTempItemsDB(staging, items, &e).isEmpty());
        Database db;
        QVERIFY(!db.open(staging));
        QVERIFY(!db.exec(main));
        QVERIFY(!db.exec(staged));
        // The assignment keeps the error so its message can be shown if the merge fails.
        QVERIFY2(!(e = db.runQuery(query)), qPrintable(e.message));
        // Running it again changes nothing more.
        QVERIFY(!db.runQuery(query));
        QCOMPARE(db.scalar(check).toString(), expected);
    }

    // Keys that differ only in case are one key, in every file made now.
    void keysIgnoreCase_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // Each row inserts a key and then the same key in another case; the second must be refused
        // as a duplicate key.
        QTest::newRow("items") << dbfiles::Items << "INSERT INTO tItems (ItemKey) VALUES ('AB''12')"
                               << "INSERT INTO tItems (ItemKey) VALUES ('ab''12')";
        QTest::newRow("alternate keys") << dbfiles::Items << "INSERT INTO tAlterKeys (AccountKey, ItemKey) VALUES ('C1', 'EL-1')"
                                        << "INSERT INTO tAlterKeys (AccountKey, ItemKey) VALUES ('c1', 'el-1')";
        QTest::newRow("staged price lists") << dbfiles::TempItems
                                            << "INSERT INTO tTempPriceList (ItemKey, PriceList) VALUES ('EL-1', 2)"
                                            << "INSERT INTO tTempPriceList (ItemKey, PriceList) VALUES ('el-1', 2)";
    }
    void keysIgnoreCase()
    {
        QFETCH(QString, file);
        QFETCH(QString, first);
        QFETCH(QString, second);
        // The prefix keeps these files apart from the shared folder's own; create still chooses
        // the builder by the unprefixed name.
        const QString target = path("case-" + file);
        const DbError e = create(file, target);
        QVERIFY2(!e, qPrintable(e.message));
        Database db;
        QVERIFY(!db.open(target));
        QVERIFY(!db.exec(first));
        QVERIFY(db.exec(second).isDuplicateKey());
    }

    // A file of an earlier version gets caseless keys without losing a row:
    // of keys that become one, the first stored stays and the others move
    // whole into the table's side table.
    void upgradeOlderFile_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("setAside");
        // rows seeds the older file; kept and setAside are the expected rows of the table and of
        // its CaseDup side table, in rowid order, with column values joined by '|'.
        QTest::newRow("items")
            << "INSERT INTO tItems (ItemKey, ItemName, PrintLabel) VALUES ('ab''12', 'first', 1), ('X1', 'other', 0),"
               " ('AB''12', 'second', 1)"
            << "tItems" << "ItemKey, ItemName, PrintLabel" << QStringList{"ab'12|first|1", "X1|other|0"}
            << QStringList{"AB'12|second|1"};
        // Price lists are keyed by item and list: I1 on list 2 is a separate key, while I1 on list
        // 1 collides with i1 on list 1 and is moved aside.
        QTest::newRow("price lists: another list is another key")
            << "INSERT INTO tPriceList VALUES ('i1', 1, 10, 'ILS'), ('I1', 2, 20, 'ILS'), ('I1', 1, 11, 'USD')"
            << "tPriceList" << "ItemKey, PriceList, Price" << QStringList{"i1|1|10", "I1|2|20"} << QStringList{"I1|1|11"};
        // Account definitions lose no rows: C1 and c1 both stay with their numbers and no side
        // table is made.
        QTest::newRow("account definitions keep every row")
            << "INSERT INTO tAccountDef (AccountKey, LabelName) VALUES ('C1', 'a.lbl'), ('c1', 'b.lbl')" << "tAccountDef"
            << "DefID, AccountKey, LabelName" << QStringList{"1|C1|a.lbl", "2|c1|b.lbl"} << QStringList{};
    }
    void upgradeOlderFile()
    {
        QFETCH(QString, rows);
        QFETCH(QString, table);
        QFETCH(QString, columns);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, setAside);
        const QString items = path("older.tdb");
        DbError e = makeOldItemsDb(items, rows);
        QVERIFY2(!e, qPrintable(e.message));
        auto read = [&](const QString& from) {
            // ::rows reaches the namespace-level helper, since the fetched QString named rows
            // hides it inside this function.
            return ::rows(items, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(columns, from));
        };
        CaselessKeysReport report;
        QVERIFY2(!(e = UpgradeCaselessKeys(items, &report)), qPrintable(e.message));
        // All five tables are rebuilt in this order whichever one had collisions, and a side table
        // is reported only when rows were set aside.
        QCOMPARE(report.rebuilt, QStringList({"tItems", "tAlterKeys", "tAlterPrices", "tAccountDef", "tPriceList"}));
        QCOMPARE(report.setAside, int(setAside.size()));
        QCOMPARE(report.sideTables, setAside.isEmpty() ? QStringList() : QStringList{table + "CaseDup"});
        QCOMPARE(read(table), kept);
        QCOMPARE(read(table + "CaseDup"), setAside);

        Database db;
        QVERIFY(!db.open(items));
        // The table now holds keys the way a new file does, and the stored query still reads it.
        QCOMPARE(db.scalar("SELECT count(*) FROM tItems WHERE ItemKey = 'x1'").toInt(), rows.contains("'X1'") ? 1 : 0);
        QVERIFY(db.exec("INSERT INTO tAlterKeys (AccountKey, ItemKey) VALUES ('K', 'I'), ('k', 'i')").isDuplicateKey());
        QVERIFY(db.prepare("SELECT * FROM qSelectItems").isValid());
        QCOMPARE(columnsOf(db, "tAccountDef").size(), 8);
        db.close();

        // Done once: a second run finds nothing to do and changes nothing.
        QVERIFY(!UpgradeCaselessKeys(items, &report));
        QCOMPARE(report.rebuilt, QStringList());
        QCOMPARE(read(table), kept);
    }

    // A creation that fails half way leaves nothing of itself: the file
    // already at the name stays as it was, and nothing is left aside.
    void missingLinkSourceStopsAtThatLink()
    {
        const QString config = path("partial-config.tdb");
        {
            Database c;
            QVERIFY(!c.open(config, Database::OpenMode::Create));
            // No tCurrencies: the third link fails.
            QVERIFY(!c.exec("CREATE TABLE tDocTypes (DocType); CREATE TABLE tCSTable (a); CREATE TABLE tWizFiles (a);"
                            "CREATE TABLE tWizFileRanges (a)"));
        }
        QTemporaryDir other;
        const QString target = other.filePath(dbfiles::TempDocs);
        DbError e;
        // A complete documents file is first built in a separate folder from the shared config and
        // given a row, so the later failed build has something to preserve.
        QVERIFY(!CreateTempDocsDB(path(dbfiles::Config), path(dbfiles::Items), target, &e).isEmpty());
        QVERIFY(!execOn(target, "INSERT INTO tAgents (AgentID, AgentName) VALUES (1, 'earlier')"));
        // The rebuild from the partial config must fail, with an empty result and a NotFound error
        // naming the missing table.
        QVERIFY(CreateTempDocsDB(config, path(dbfiles::Items), target, &e).isEmpty());
        QCOMPARE(e.kind, DbError::Kind::NotFound);
        QVERIFY(e.message.contains("tCurrencies"));
        // Only the documents file may remain in the folder, hidden files included, so no
        // half-built copy is left behind.
        QCOMPARE(QDir(other.path()).entryList(QDir::Files | QDir::Hidden), QStringList{dbfiles::TempDocs});
        QCOMPARE(rows(target, "SELECT AgentName FROM tAgents"), QStringList{"earlier"});
        QVERIFY(MissingObjects(target).isEmpty());
    }

    // An items database an earlier version left half made (a run killed
    // while creating it) is completed where it lies, with its rows.
    void incompleteItemsDatabaseCompleted_data()
    {
        QTest::addColumn<QString>("made");
        // A file holding only tItems in the older layout, given one row with PrintLabel set, or a
        // zero-length file; both must first be reported incomplete.
        QTest::newRow("items table only") << "CREATE TABLE tItems (ItemKey TEXT(25) COLLATE NOCASE NOT NULL, ItemName TEXT(100),"
                                             " Copies SMALLINT, PrintLabel BOOLEAN, CONSTRAINT PrimaryKey PRIMARY KEY (ItemKey))";
        QTest::newRow("empty file") << "";
    }
    void incompleteItemsDatabaseCompleted()
    {
        QFETCH(QString, made);
        QTemporaryDir data;
        const QString items = data.filePath(dbfiles::Items);
        {
            Database db;
            QVERIFY(!db.open(items, Database::OpenMode::Create));
            if (!made.isEmpty())
                QVERIFY(!db.exec(made + ";INSERT INTO tItems (ItemKey, ItemName, Copies, PrintLabel) VALUES ('K1', 'Kept', 2, TRUE)"));
        }
        QVERIFY(!MissingObjects(items).isEmpty());
        const DbError e = PrepareDataFolder(data.path());
        QVERIFY2(!e, qPrintable(e.message));
        QVERIFY(MissingObjects(items).isEmpty());
        // K1 has PrintLabel set, so it shows in qSelectMarkedItems with its copy count 2; the
        // empty-file row yields no rows.
        QCOMPARE(rows(items, "SELECT ItemKey, Copies FROM qSelectMarkedItems"), made.isEmpty() ? QStringList() : QStringList{"K1|2"});
        // The columns added to tAccountDef must exist for this query to run, and the counts are 0
        // since the table holds no values in them.
        QCOMPARE(rows(items, "SELECT count(FldID), count(FldMaxLen), count(Label2Name) FROM tAccountDef"), QStringList{"0|0|0"});
    }

    // A documents database whose creation stopped before its links is built
    // again, linked to the folder's files; one with its links keeps its rows.
    void incompleteDocumentsDatabaseCompleted_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::newRow("no links") << false;
        QTest::newRow("queries missing") << true;
    }
    void incompleteDocumentsDatabaseCompleted()
    {
        QFETCH(bool, linked);
        const QString docs = path(dbfiles::TempDocs);
        DbError e;
        QVERIFY(!CreateTempDocsDB(path(dbfiles::Config), path(dbfiles::Items), docs, &e).isEmpty());
        // Rows of tgrObjects are deleted, all of them or all but those of Kind 'link'; either way
        // the repair must then treat the file as incomplete.
        QVERIFY(!execOn(docs, QStringLiteral("INSERT INTO tAgents (AgentID, AgentName) VALUES (1, 'A'); DELETE FROM tgrObjects%1")
                                  .arg(linked ? " WHERE Kind <> 'link'" : "")));
        QStringList repaired;
        QVERIFY(!(e = RepairDataFolder(folder, &repaired)));
        QCOMPARE(repaired, QStringList{dbfiles::TempDocs});
        QVERIFY(MissingObjects(docs).isEmpty());
        // Without links the file is built again and its agent row is lost; with links it is
        // completed in place and keeps it.
        QCOMPARE(rows(docs, "SELECT AgentName FROM tAgents"), linked ? QStringList{"A"} : QStringList());
        QVERIFY(!rows(docs, "SELECT HeadTable FROM qDocTypes").isEmpty());
    }

    // Files a killed build left are removed on the next run; a build of a
    // running process, one of another machine and every other file stay.
    void leftoverBuildsRemoved()
    {
        QTemporaryDir data;
        QProcess gone;
        // Starting and waiting out a short process gives a process id that no longer belongs to a
        // running process.
        gone.start("true");
        QVERIFY(gone.waitForStarted());
        const qint64 deadPid = gone.processId();
        QVERIFY(gone.waitForFinished());
        const QString mine = BuildingPath(data.filePath(dbfiles::TempDocs));
        QString dead = BuildingPath(data.filePath(dbfiles::Items));
        // BuildingPath ends with this process's id; swapping it for the ended id names a build
        // left by a process that is gone.
        dead.chop(QString::number(QCoreApplication::applicationPid()).size());
        dead += QString::number(deadPid);
        const QString deadName = QFileInfo(dead).fileName();
        const QString mineName = QFileInfo(mine).fileName();
        const QStringList planted{deadName, deadName + "-journal", mineName, "tgrmitm.tdb.building-elsewhere-1",
                                  "notes.building-x-1", "tagora.tdb.new", "tgrmitm.tdb.bak"};
        for (const QString& name : planted)
            QVERIFY(QFile(data.filePath(name)).open(QIODevice::WriteOnly));
        QVERIFY(!RepairDataFolder(data.path()));
        // Sorted by name after the repair: the dead build, its journal and tagora.tdb.new are
        // gone, while this process's build and the other three files remain.
        QCOMPARE(QDir(data.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({"notes.building-x-1", "tgrmitm.tdb.bak", "tgrmitm.tdb.building-elsewhere-1", mineName}));
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
