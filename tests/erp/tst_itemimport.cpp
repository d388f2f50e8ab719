// The item import against the demo company, read through the SQLite ODBC
// driver as the ERP would be read.
#include "support/cardfixture.h"
#include "support/dbrows.h"
#include "support/erpfixture.h"

#include "erp/connparams.h"
#include "erp/itemimport.h"
#include "erp/textconv.h"
#include "localdb/database.h"
#include "localdb/schema.h"
#include "platform/progress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace tagora;

namespace {
const QString kDsn1 = QStringLiteral("TagoraDemo1");
const QString kDsn2 = QStringLiteral("TagoraDemo2");

QString conn(short type, const QString& dsn = QString())
{
    return BuildConnString(dsn.isEmpty() ? (type == 1 ? kDsn1 : kDsn2) : dsn, "sa", QVariant(), "demo", type);
}

// A trigger that refuses rows once table holds 20, part way through a read.
QString refuseAfter20(const QString& table)
{
    return QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 WHEN (SELECT count(*) FROM %1) >= 20"
                          " BEGIN SELECT RAISE(ABORT, 'refused'); END")
        .arg(table);
}

// Cancels on the third question when asked to; keeps the progress shown.
struct CancelSink : ProgressSink {
    bool cancel = false;
    int asked = 0;
    double last = -1, most = 0;
    void setMessage(const QString&) override {}
    void setProgress(double f) override { last = f, most = std::max(most, f); }
    bool cancelRequested() override { return cancel && ++asked == 3; }
};

} // namespace

class TestItemImport : public QObject {
    Q_OBJECT
    OdbcSandbox odbc;
    QTemporaryDir work;
    QString erp2;
    QString wideLists;
    QString longDes;
    QDate today = QDate::currentDate();
    int fresh = 0;

    QString newItemsDb()
    {
        const QString path = work.filePath(QStringLiteral("items%1.tdb").arg(++fresh));
        DbError e;
        if (CreateItemsDB(path, &e).isEmpty())
            qFatal("%s", qPrintable(e.message));
        return path;
    }

    QString newStaging(const QString& items)
    {
        const QString path = work.filePath(QStringLiteral("staging%1.tmp").arg(++fresh));
        DbError e;
        if (CreateTempItemsDB(path, items, &e).isEmpty())
            qFatal("%s", qPrintable(e.message));
        return path;
    }

    ErpReadContext ctx(short type, const QString& dsn = QString())
    {
        return ErpReadContext{conn(type, dsn), nullptr, QString(), today};
    }

    // A copy of a demo company, changed by sql, behind a data source of its own.
    QString addVariant(const QString& dsn, const QString& from, const QString& sql)
    {
        const QString path = odbc.dir.filePath(dsn + QStringLiteral(".sqlite"));
        QFile::remove(path);
        if (!QFile::copy(from, path))
            qFatal("cannot copy %s", qPrintable(from));
        {
            Database d;
            DbError e = d.open(path);
            if (!e)
                e = d.exec(sql);
            if (e)
                qFatal("%s", qPrintable(e.message));
        }
        odbc.addDsn(dsn, {{QStringLiteral("Driver"), QStringLiteral("SQLite3")}, {QStringLiteral("Database"), path}});
        return path;
    }

private slots:
    void initTestCase()
    {
        DemoOptions o;
        o.today = today;
        o.connType = 1;
        const QString erp1 = odbc.addDemo(kDsn1, o);
        o.connType = 2;
        erp2 = odbc.addDemo(kDsn2, o);
        // Dates stored with a time, as an ERP on a date-time column keeps them.
        addVariant("TagoraMorning", erp1, "UPDATE CUSTPARTPRICE SET FROMDATE = FROMDATE || ' 08:30:00',"
                                          " EXPIRYDATE = EXPIRYDATE || ' 08:30:00'");
        // Price lists numbered beyond 16 bits, one price per item; 65537 shares
        // its low 16 bits with list 1.
        wideLists = addVariant(
            "TagoraWideLists", erp2,
            "INSERT INTO PRICELIST (PLIST, PLNAME, PLDES) VALUES (40000, 'W40', 'Wide 40000'), (65537, 'W65', 'Wide 65537');"
            "INSERT INTO PARTPRICE (PART, PLIST, QUANT, PRICE, CURRENCY) SELECT PART, 40000, QUANT, max(PRICE) + 2000,"
            " CURRENCY FROM PARTPRICE WHERE PLIST = 1 AND PART % 2 = 0 GROUP BY PART;"
            "INSERT INTO PARTPRICE (PART, PLIST, QUANT, PRICE, CURRENCY) SELECT PART, 65537, QUANT, max(PRICE) + 1000,"
            " CURRENCY FROM PARTPRICE WHERE PLIST = 1 GROUP BY PART");
        // Each quantity break stored before the price it breaks from.
        addVariant("TagoraBreaksFirst", erp2, "CREATE TABLE PP AS SELECT * FROM PARTPRICE; DELETE FROM PARTPRICE;"
                                              " INSERT INTO PARTPRICE SELECT * FROM PP ORDER BY QUANT DESC; DROP TABLE PP");
        // A price table without quantities: one price per item and list.
        addVariant("TagoraNoBreaks", erp2, "DELETE FROM PARTPRICE WHERE QUANT > 0; ALTER TABLE PARTPRICE DROP COLUMN QUANT");
        // One item (with one price in list 1) described in 3,000,000 characters.
        longDes = addVariant("TagoraLongDes", erp2,
                             "UPDATE PART SET PARTDES = substr(replace(hex(zeroblob(300000)), '00', 'תאור ארוך 12 '),"
                             " 1, 3000000) WHERE PART = 7");
        // Foreign names the item query does not bring as the foreign-name
        // reader finds them: a second description for some items, and keys
        // that become an item's own (a blank, small letters) on items that
        // have no unit, or share its name, sorting before or after it.
        addVariant("TagoraForeignNames", erp2,
                   "CREATE TABLE PD AS SELECT * FROM PARTDES; DROP TABLE PARTDES;"
                   " CREATE TABLE PARTDES (PART INTEGER, EPARTDES VARCHAR(48));"
                   " INSERT INTO PARTDES SELECT * FROM PD; DROP TABLE PD;"
                   " INSERT INTO PARTDES SELECT PART, 'second ' || PART FROM PART WHERE PART % 3 = 0;"
                   " UPDATE PARTDES SET EPARTDES = '' WHERE PART % 4 = 0;"
                   " INSERT INTO PART (PART, PARTNAME, PARTDES, FAMILY, FAMILYNAME, UNIT, BARCODE, TYPE)"
                   "  SELECT PART + 800000, ' ' || PARTNAME, PARTDES, FAMILY, FAMILYNAME, NULL, BARCODE, TYPE FROM PART"
                   "  WHERE PART % 2 = 0 AND PART < 800000;"
                   " INSERT INTO PART (PART, PARTNAME, PARTDES, FAMILY, FAMILYNAME, UNIT, BARCODE, TYPE)"
                   "  SELECT PART + 900000, lower(PARTNAME), PARTDES, FAMILY, FAMILYNAME, NULL, BARCODE, TYPE FROM PART"
                   "  WHERE PART % 5 = 0 AND PART < 800000;"
                   " INSERT INTO PARTDES SELECT PART, 'other ' || PART FROM PART WHERE PART > 800000");
    }

    // Both connection types describe the same company: once converted, the
    // items must come out the same (the cell form alone keeps each type's order).
    void connectionTypesAgree_data()
    {
        QTest::addColumn<int>("priceList");
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<bool>("warehouse");
        QTest::newRow("price list and warehouse") << 1 << false << true;
        QTest::newRow("foreign names in another list") << 2 << true << false;
    }
    void connectionTypesAgree()
    {
        QFETCH(int, priceList);
        QFETCH(bool, foreign);
        QFETCH(bool, warehouse);
        QStringList result[2];
        for (short type : {1, 2}) {
            const QString db = newItemsDb();
            ReadError e;
            QVERIFY2(ReadItemPriority(ctx(type), db, {}, {}, foreign, 3, priceList, false, warehouse, &e),
                     qPrintable(e.title + e.message));
            QVERIFY(ReadItemFName(ctx(type), db, {}, {}, false, &e));
            // Location names are stored as the ERP sends them, so they are left out here.
            result[type - 1] = rows(db, "SELECT ItemKey, ItemName, ItemSort, Unit, BarCode, Price, Coin, Copies, "
                                        "PurPackUN, Local IS NULL, Fname FROM tItems ORDER BY ItemKey");
        }
        QVERIFY(result[1].size() > 10);
        QCOMPARE(result[0], result[1]);
    }

    // The import writes each item's foreign name with the item when the
    // foreign-name reader follows; the names it leaves are the ones that
    // reader alone leaves: the last of an item's names, or of the names of
    // the keys that become one, and a name an item had before where the ERP
    // has none.
    void foreignNamesWithItems_data()
    {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<bool>("foreign");
        QTest::newRow("demo") << QString() << false;
        QTest::newRow("several names, keys that meet") << "TagoraForeignNames" << false;
        QTest::newRow("same, foreign-name mode") << "TagoraForeignNames" << true;
    }
    void foreignNamesWithItems()
    {
        QFETCH(QString, dsn);
        QFETCH(bool, foreign);
        QStringList result[2];
        for (const bool withItems : {false, true}) {
            const QString db = newItemsDb();
            QVERIFY(!execOn(db, "INSERT INTO tItems (ItemKey, Fname) VALUES ('EL-1004', 'kept'), ('el-1010', 'kept')"));
            ReadError e;
            QVERIFY2(ReadItemPriority(ctx(2, dsn), db, {}, {}, foreign, 1, 1, false, false, &e, false, withItems)
                         && ReadItemFName(ctx(2, dsn), db, {}, {}, false, &e),
                     qPrintable(e.title + e.message));
            result[withItems] = rows(db, "SELECT * FROM tItems ORDER BY ItemKey");
        }
        QVERIFY(result[0].size() > 10);
        QCOMPARE(result[1], result[0]);
    }

    void itemRules()
    {
        const QString db = newItemsDb();
        ReadError e;
        QVERIFY(ReadItemPriority(ctx(2), db, {}, {}, false, 2, 0, false, false, &e));
        // Every R or P item with a key, and no other.
        const int erpItems = scalar(erp2, "SELECT count(*) FROM PART, FAMILY, UNIT WHERE TYPE IN ('R','P') "
                                          "AND FAMILY.FAMILY = PART.FAMILY AND UNIT.UNIT = PART.UNIT "
                                          "AND trim(PARTNAME) <> ''").toInt();
        QCOMPARE(scalar(db, "SELECT count(*) FROM tItems").toInt(), erpItems);
        QCOMPARE(rows(db, "SELECT DISTINCT Copies || '/' || PurPackUN FROM tItems"), QStringList{"2/1.0"});
        QCOMPARE(scalar(db, "SELECT count(*) FROM tItems WHERE ItemKey LIKE '%\"%' OR ItemKey <> trim(ItemKey)").toInt(), 0);
        QCOMPARE(scalar(db, "SELECT count(*) FROM tItems WHERE ItemKey IN ('AB''12', 'LEAD-7', 'TRAIL-8', 'O''R-5')").toInt(), 4);
        // The cell form of the description.
        const QString cells = scalar(db, "SELECT VNItemName FROM tItems WHERE ItemKey = 'AB''12'").toString();
        QCOMPARE(cells, ReverseForCells(scalar(db, "SELECT ItemName FROM tItems WHERE ItemKey = 'AB''12'").toString(), 2));
    }

    // A second import finds the keys it wrote (quotes included) and keeps the marks.
    void secondImportUpdates()
    {
        const QString db = newItemsDb();
        ReadError e;
        QVERIFY(ReadItemPriority(ctx(2), db, {}, {}, false, 1, 1, false, false, &e));
        const int first = scalar(db, "SELECT count(*) FROM tItems").toInt();
        QVERIFY(!execOn(db, "UPDATE tItems SET PrintLabel = TRUE, Copies = 9, Price = -1 WHERE ItemKey = 'AB''12'"));
        QVERIFY(ReadItemPriority(ctx(2), db, {}, {}, false, 1, 1, false, false, &e));
        QCOMPARE(scalar(db, "SELECT count(*) FROM tItems").toInt(), first);
        QCOMPARE(rows(db, "SELECT PrintLabel, Copies, Price > 0 FROM tItems WHERE ItemKey = 'AB''12'"), QStringList{"1|1|1"});
    }

    // With foreign names, an item takes its foreign name; one without keeps
    // the name it had, and a new one gets none.
    void foreignNameMode()
    {
        const QString db = newItemsDb(), fresh = newItemsDb();
        ReadError e;
        QVERIFY(ReadItemPriority(ctx(2), db, {}, {}, false, 1, 0, false, false, &e));
        const QStringList before = rows(db, "SELECT ItemKey, ItemName FROM tItems ORDER BY 1");
        QVERIFY(ReadItemPriority(ctx(2), db, {}, {}, true, 1, 0, false, false, &e));
        QVERIFY(ReadItemPriority(ctx(2), fresh, {}, {}, true, 1, 0, false, false, &e));
        QMap<QString, QString> foreign;
        for (const QString& r : rows(erp2, "SELECT trim(replace(PARTNAME, '\"', '''')), coalesce(trim(EPARTDES), '') FROM PART"
                                           " JOIN PARTDES USING (PART) WHERE TYPE IN ('R','P') AND trim(PARTNAME) <> ''"))
            foreign[r.section('|', 0, 0)] = r.section('|', 1);
        const auto without = std::count(foreign.cbegin(), foreign.cend(), QString());
        QVERIFY(without > 0 && without < foreign.size());
        QStringList kept, made;
        for (const QString& r : before) {
            const QString key = r.section('|', 0, 0), name = foreign.value(key);
            kept << key + '|' + (name.isEmpty() ? r.section('|', 1) : name);
            made << key + '|' + (name.isEmpty() ? QString("<null>") : name);
        }
        QCOMPARE(rows(db, "SELECT ItemKey, ItemName FROM tItems ORDER BY 1"), kept);
        QCOMPARE(rows(fresh, "SELECT ItemKey, ItemName FROM tItems ORDER BY 1"), made);
    }

    // Special prices valid today: the days a price starts and ends are in,
    // whether or not the ERP keeps a time with its dates; the day before a price starts is not.
    void specialPriceWindow_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("dsn");
        QTest::newRow("dates as dates") << 1 << QString();
        QTest::newRow("dates with a time of day") << 1 << "TagoraMorning";
        QTest::newRow("dates as minutes") << 2 << QString();
    }
    void specialPriceWindow()
    {
        QFETCH(int, type);
        QFETCH(QString, dsn);
        const QString staging = newStaging(newItemsDb());
        ReadError e;
        QVERIFY2(ReadAlterPricePRIORITY(ctx(short(type), dsn), staging, false, "tTempAlterPrices", &e),
                 qPrintable(e.message));
        const int todayMinutes = int(QDate(1988, 1, 1).daysTo(today)) * 1440;
        const QString window = QStringLiteral("FROMDATE <= %1 AND EXPIRYDATE >= %1").arg(todayMinutes);
        // A repeated account and item is staged once.
        const QStringList expected = rows(erp2, "SELECT DISTINCT trim(CUSTNAME) || '|' || replace(trim(PARTNAME), '\"', '''') FROM CUSTPARTPRICE "
                                                "JOIN CUSTOMERS USING (CUST) JOIN PART USING (PART) WHERE " + window +
                                                " ORDER BY 1");
        QCOMPARE(rows(staging, "SELECT AccountKey || '|' || ItemKey FROM tTempAlterPrices ORDER BY 1"), expected);
        // The item key takes an apostrophe for its double quote, as in tItems, so the price is found for it.
        QVERIFY(expected.contains("CH-100|AB'12"));
        QVERIFY(scalar(erp2, QStringLiteral("SELECT count(*) FROM CUSTPARTPRICE WHERE EXPIRYDATE = %1").arg(todayMinutes)).toInt() > 0);
        QVERIFY(scalar(erp2, QStringLiteral("SELECT count(*) FROM CUSTPARTPRICE WHERE FROMDATE = %1").arg(todayMinutes)).toInt() > 0);
        QVERIFY(scalar(erp2, QStringLiteral("SELECT count(*) FROM CUSTPARTPRICE WHERE FROMDATE = %1").arg(todayMinutes + 1440)).toInt() > 0);
    }

    void alternateKeysAndPriceLists()
    {
        const QString items = newItemsDb();
        const QString staging = newStaging(items);
        ReadError e;
        QVERIFY(ReadAlterKeyPRIORITY(ctx(2), staging, false, "tTempAlterKeys", &e));
        QVERIFY(ReadAlterKeySupPRIORITY(ctx(2), staging, false, "tTempAlterKeys", &e));
        QVERIFY(ReadPriceListPriority(ctx(2), staging, {}, {}, false, "tTempPriceList", &e));
        // A repeated account and item keeps its first row; an empty part number becomes "?".
        QVERIFY(scalar(staging, "SELECT count(*) FROM tTempAlterKeys WHERE AlterNum = '?'").toInt() > 0);
        // Account keys keep their double quotes; only item keys trade them for apostrophes.
        QVERIFY(scalar(staging, "SELECT count(*) FROM tTempAlterKeys WHERE AccountKey = 'A\"B-2'").toInt() > 0);
        QCOMPARE(scalar(staging, "SELECT count(*) FROM tTempAlterKeys WHERE ItemKey LIKE '%\"%'").toInt(), 0);
        QCOMPARE(scalar(staging, "SELECT count(*) FROM tTempPriceList WHERE PriceList = 0").toInt(), 0);
        QVERIFY(scalar(staging, "SELECT count(*) FROM tTempPriceList WHERE Currency = '?'").toInt() > 0);
        QVERIFY(scalar(staging, "SELECT count(*) FROM tTempPriceList WHERE PriceList = -50").toInt() > 0);
    }

    // A list that prices an item from several quantities on gives the item
    // the price from the smallest quantity, in the item and price-list
    // readers alike, in whatever order the ERP stores its rows.
    void quantityBreaks_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("dsn");
        QTest::newRow("visual order") << 1 << QString();
        QTest::newRow("breaks stored first") << 2 << "TagoraBreaksFirst";
        QTest::newRow("no quantity column") << 2 << "TagoraNoBreaks";
    }
    void quantityBreaks()
    {
        QFETCH(int, type);
        QFETCH(QString, dsn);
        const QString items = newItemsDb();
        const QString staging = newStaging(items);
        ReadError e;
        QVERIFY2(ReadItemPriority(ctx(short(type), dsn), items, {}, {}, false, 1, 1, false, false, &e)
                     && ReadPriceListPriority(ctx(short(type), dsn), staging, {}, {}, false, "tTempPriceList", &e),
                 qPrintable(e.title + e.message));
        const QString smallest = "SELECT replace(trim(PARTNAME), '\"', ''''), PLIST, coalesce(PRICE, 0)"
                                 " FROM PART JOIN FAMILY USING (FAMILY) JOIN PARTPRICE p USING (PART)"
                                 " JOIN CURRENCIES USING (CURRENCY) WHERE TYPE IN ('R','P') AND trim(PARTNAME) <> ''"
                                 " AND PLIST <> 0 AND QUANT = (SELECT min(QUANT) FROM PARTPRICE q"
                                 " WHERE q.PART = p.PART AND q.PLIST = p.PLIST)";
        QCOMPARE(rows(items, "SELECT ItemKey, 1, Price FROM tItems ORDER BY 1 COLLATE BINARY"),
                 rows(erp2, smallest + " AND PLIST = 1 ORDER BY 1 COLLATE BINARY"));
        QCOMPARE(rows(staging, "SELECT ItemKey, PriceList, Price FROM tTempPriceList ORDER BY 1 COLLATE BINARY, 2"),
                 rows(erp2, smallest + " ORDER BY 1 COLLATE BINARY, 2"));
    }

    // The list chosen on the tab is the list read, whatever its number.
    void wideListNumbers_data()
    {
        QTest::addColumn<int>("priceList");
        QTest::newRow("40000") << 40000;
        QTest::newRow("65537") << 65537;
    }
    void wideListNumbers()
    {
        QFETCH(int, priceList);
        const QString data = work.filePath(QStringLiteral("data%1").arg(++fresh));
        QVERIFY(!PrepareDataFolder(data));
        CardFixture f(QStringLiteral("[Params]\nConnServer=TagoraWideLists\nConnType=1\n[GeneralParams]\nDBPath=%1\n")
                          .arg(data)
                          .toUtf8());
        QVERIFY2(f.showMessages.isEmpty(), qPrintable(f.showMessages.join('\n')));
        auto* list = f.c<QComboBox>("cmbPriceField");
        QVERIFY(list->findData(priceList) >= 0);
        list->setCurrentIndex(list->findData(priceList));
        f.c<QPushButton>("CmdImportItems")->click();
        QVERIFY2(f.prompt->criticalCount() == 0, qPrintable(f.prompt->lines().join('\n')));
        const QStringList expected = rows(
            wideLists,
            QStringLiteral("SELECT replace(trim(PARTNAME), '\"', ''''), PRICE FROM PART, FAMILY, UNIT, PARTPRICE, CURRENCIES"
                           " WHERE TYPE IN ('R','P') AND FAMILY.FAMILY = PART.FAMILY AND UNIT.UNIT = PART.UNIT"
                           " AND PARTPRICE.PART = PART.PART AND PARTPRICE.PLIST = %1"
                           " AND CURRENCIES.CURRENCY = PARTPRICE.CURRENCY AND trim(PARTNAME) <> '' ORDER BY 1")
                .arg(priceList));
        QVERIFY(expected.size() > 5);
        QCOMPARE(rows(data + "/" + dbfiles::Items, "SELECT ItemKey, Price FROM tItems ORDER BY 1"), expected);
    }

    // A clean import that cannot read the ERP, or that Esc cancels on the
    // screen, has emptied nothing: the items and their marks are as they were.
    void failedCleanImportKeepsItems_data()
    {
        QTest::addColumn<QString>("dsn");
        QTest::newRow("ERP unreachable") << "NoSuchSource";
        QTest::newRow("Esc pressed") << kDsn2;
    }
    void failedCleanImportKeepsItems()
    {
        QFETCH(QString, dsn);
        const QString data = work.filePath(QStringLiteral("data%1").arg(++fresh));
        QVERIFY(!PrepareDataFolder(data));
        const QString items = data + "/" + dbfiles::Items;
        QVERIFY(!execOn(items, "INSERT INTO tItems (ItemKey, PrintLabel, Copies) VALUES ('KEPT', TRUE, 4)"));
        CardFixture f(QStringLiteral("[Params]\nConnServer=%1\nConnType=2\n[GeneralParams]\nDBPath=%2\n").arg(dsn, data).toUtf8());
        f.c<QCheckBox>("ChkClean")->setChecked(true);
        if (dsn == kDsn2)
            QCoreApplication::postEvent(f.card.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        const int shown = f.prompt->criticalCount();
        f.c<QPushButton>("CmdImportItems")->click();
        QCOMPARE(f.prompt->criticalCount(), shown + 1);
        QCOMPARE(rows(items, "SELECT ItemKey, PrintLabel, Copies FROM tItems"), QStringList{"KEPT|1|4"});
    }

    // An item import stopped half way, by the user or by a row the local
    // table refuses, keeps nothing of its rows: the table is as it was
    // before. (The price lists' stops are rows of mergedPriceLists.)
    void interruptedImportKeepsTable_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("row refused") << false;
        QTest::newRow("cancelled") << true;
    }
    void interruptedImportKeepsTable()
    {
        QFETCH(bool, cancel);
        const QString db = newItemsDb();
        QVERIFY(!execOn(db, "INSERT INTO tItems (ItemKey, PrintLabel, Copies) VALUES ('KEPT', TRUE, 4)"));
        if (!cancel)
            QVERIFY(!execOn(db, refuseAfter20("tItems")));
        const QStringList before = rows(db, "SELECT * FROM tItems");
        CancelSink sink;
        sink.cancel = cancel;
        ErpReadContext c = ctx(2);
        c.progress = &sink;
        ReadError e;
        QVERIFY(!ReadItemPriority(c, db, {}, {}, false, 1, 1, false, false, &e));
        QCOMPARE(rows(db, "SELECT * FROM tItems"), before);
        QCOMPARE(e.message.contains("refused"), !cancel);
        QVERIFY(sink.most > 0);
        QCOMPARE(sink.last, 0.0);
    }

    // The price lists read with the merge leave the tables the reader and the
    // merge apart leave, row for row and in the same order, into an empty
    // price table (where the rows go straight in) as into one with rows; and
    // they keep all of it or nothing: a price row refused, a cancel, or a
    // merge refused leaves every main table (the alternate keys merged before
    // the first price row among them) as it was.
    void mergedPriceLists_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("refuse");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("title");
        QTest::newRow("into rows") << false << "" << false << "";
        QTest::newRow("into an empty table") << true << "" << false << "";
        QTest::newRow("price row refused") << false << "tTempPriceList" << false << "Error with price list: ";
        QTest::newRow("cancelled") << false << "" << true << "Error with price list: ";
        QTest::newRow("cancelled, empty table") << true << "" << true << "Error with price list: ";
        QTest::newRow("alternate keys' merge refused") << false << "tAlterKeys" << false << QString::fromUtf8("שגיאה");
        QTest::newRow("price lists' merge refused") << false << "tPriceList" << false << QString::fromUtf8("שגיאה");
    }
    void mergedPriceLists()
    {
        QFETCH(bool, empty);
        QFETCH(QString, refuse);
        QFETCH(bool, cancel);
        QFETCH(QString, title);
        // Two pairs of files alike: one for the reader with the merge, one for the two apart.
        QString items[2], staging[2];
        ReadError e;
        for (int i = 0; i < 2; ++i) {
            items[i] = newItemsDb();
            staging[i] = newStaging(items[i]);
            QVERIFY(!execOn(items[i], "INSERT INTO tAlterKeys (AccountKey, ItemKey, AlterNum) VALUES ('GONE', 'KEPT', 'X')"));
            if (!empty)
                QVERIFY(!execOn(items[i], "INSERT INTO tPriceList (ItemKey, PriceList, Price) VALUES ('KEPT', 7, 1.5),"
                                          " ('el-1001', 1, 9.5)"));
            QVERIFY(ReadAlterKeyPRIORITY(ctx(2), staging[i], false, "tTempAlterKeys", &e));
        }
        if (!refuse.isEmpty())
            QVERIFY(!execOn(refuse.startsWith("tTemp") ? staging[0] : items[0], refuseAfter20(refuse)));
        // Every row as it sits in the file, so an order changed shows too.
        auto tables = [](const QString& db) {
            return rows(db, "SELECT * FROM tPriceList") + QStringList{"=="} + rows(db, "SELECT * FROM tAlterKeys");
        };
        const QStringList before = tables(items[0]);
        CancelSink sink;
        sink.cancel = cancel;
        ErpReadContext c = ctx(2);
        c.progress = &sink;
        const bool ok = ReadPriceListsAndMerge(c, staging[0], {}, {}, {"tAlterKeys"}, &e);
        QCOMPARE(ok, title.isEmpty());
        if (!ok) {
            QVERIFY2(e.title.startsWith(title), qPrintable(e.title));
            QCOMPARE(tables(items[0]), before);
            QCOMPARE(scalar(staging[0], "SELECT count(*) FROM tTempPriceList").toInt(), 0);
            return;
        }
        QString mergeError;
        QVERIFY(ReadPriceListPriority(ctx(2), staging[1], {}, {}, false, "tTempPriceList", &e));
        QVERIFY(UpdateMainItemTables(staging[1], &mergeError, {"tAlterKeys"}));
        QVERIFY(scalar(items[1], "SELECT count(*) FROM tPriceList").toInt() > 100);
        QCOMPARE(tables(items[0]), tables(items[1]));
    }

    // The first connection of a session fills the ERP's lists at once, with
    // their stored positions, so the save buttons work again; a cancelled
    // dialog leaves them empty and a save keeps nothing.
    void connectingFillsErpLists_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("OK") << "cmdOK";
        QTest::newRow("cancelled") << "cmdCancel";
    }
    void connectingFillsErpLists()
    {
        QFETCH(QString, button);
        const bool ok = button == "cmdOK";
        CardFixture f("[ImportItems]\nPriceField=2\n[GeneralParams]\nDefPrinter=Zebra\n", {"Office", "Zebra"});
        auto* prices = f.c<QComboBox>("cmbPriceField");
        QCOMPARE(prices->count(), 0);
        f.dialogs->drive = [&](QDialog& logon) {
            logon.findChild<QLineEdit*>("txtConnServer")->setText(kDsn2);
            logon.findChild<QComboBox*>("CmbConnType")->setCurrentIndex(1);
            logon.findChild<QPushButton*>(button)->click();
        };
        f.c<QPushButton>("CmdConnect")->click();
        QCOMPARE(prices->count() > 2, ok);
        QCOMPARE(prices->currentIndex(), ok ? 2 : -1);
        QCOMPARE(f.c<QComboBox>("cmbPrinter")->currentText(), QString("Zebra"));
        f.c<QLineEdit>("txtCopies")->setText("4");
        f.c<QPushButton>("cmdSaveDef2")->click();
        f.store->flush();
        QCOMPARE(f.store->value("Tagora", "ImportItems", "Copies").value_or("-"), QString(ok ? "4" : "-"));
        QCOMPARE(f.store->value("Tagora", "ImportItems", "PriceField").value_or("-"), QString("2"));
    }

    // The whole command, as a user runs it from the tab.
    void importCommand_data()
    {
        QTest::addColumn<bool>("cleanItems");
        QTest::addColumn<bool>("cleanAlter");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("definitionsKept");
        QTest::addColumn<QString>("dsn");
        QTest::newRow("plain") << false << false << true << true << kDsn2;
        QTest::newRow("clean items") << true << false << true << true << kDsn2;
        QTest::newRow("clean alternate keys") << false << true << true << true << kDsn2;
        QTest::newRow("both cleans rebuild") << true << true << true << false << kDsn2;
        QTest::newRow("declined") << true << true << false << true << kDsn2;
        // The description is kept up to the limit, and the run says it cut one.
        QTest::newRow("description past the limit") << false << false << true << true << "TagoraLongDes";
    }
    void importCommand()
    {
        QFETCH(bool, cleanItems);
        QFETCH(bool, cleanAlter);
        QFETCH(bool, answer);
        QFETCH(bool, definitionsKept);
        QFETCH(QString, dsn);
        const QString data = work.filePath(QStringLiteral("data%1").arg(++fresh));
        QVERIFY(!PrepareDataFolder(data));
        const QString items = data + "/" + dbfiles::Items;
        QVERIFY(!execOn(items, "INSERT INTO tAccountDef (AccountKey, LabelName) VALUES ('C1', 'x.lbl');"
                        "INSERT INTO tItems (ItemKey) VALUES ('GONE-FROM-ERP');"
                        "INSERT INTO tAlterKeys (AccountKey, ItemKey, AlterNum) VALUES ('GONE', 'GONE-FROM-ERP', 'X')"));
        const QByteArray ini = QStringLiteral("[Params]\nConnServer=%1\nConnType=1\n[GeneralParams]\nDBPath=%2\n"
                                              "[ImportItems]\nPriceField=1\nImportAlterKeys=1\nReadPriceList=1\n")
                                   .arg(dsn, data).toUtf8();
        CardFixture f(ini);
        QVERIFY2(f.showMessages.isEmpty(), qPrintable(f.showMessages.join('\n')));
        QVERIFY(f.c<QComboBox>("cmbPriceField")->count() > 2);
        f.prompt->queueAnswer(answer);
        f.c<QCheckBox>("ChkClean")->setChecked(cleanItems);
        f.c<QCheckBox>("ChkCleanAlterKeys")->setChecked(cleanAlter);
        f.c<QPushButton>("CmdImportItems")->click();
        QVERIFY2(f.prompt->criticalCount() == 0, qPrintable(f.prompt->lines().join('\n')));
        QCOMPARE(scalar(items, "SELECT count(*) FROM tAccountDef").toInt(), definitionsKept ? 1 : 0);
        if (!answer) {
            QCOMPARE(scalar(items, "SELECT count(*) FROM tItems").toInt(), 1);
            return;
        }
        QCOMPARE(scalar(items, "SELECT count(*) FROM tAlterKeys WHERE AccountKey = 'GONE'").toInt(), cleanAlter ? 0 : 1);
        const bool cut = dsn == "TagoraLongDes";
        QCOMPARE(f.card->message(), QString::fromUtf8(cut ? "הייבוא הסתיים בהצלחה; ערך אחד ארוך מ־65,536 תווים קוצר"
                                                          : "הייבוא הסתיים בהצלחה"));
        if (cut) {
            const QString des = "SELECT ItemName FROM tItems ORDER BY length(ItemName) DESC LIMIT 1";
            QVERIFY(scalar(items, des) == scalar(longDes, "SELECT substr(PARTDES, 1, 65536) FROM PART WHERE PART = 7"));
        }
        QCOMPARE(f.card->progress(), 1.0);
        QCOMPARE(scalar(items, "SELECT count(*) FROM tItems WHERE ItemKey = 'GONE-FROM-ERP'").toInt(), cleanItems ? 0 : 1);
        QVERIFY(scalar(items, "SELECT count(*) FROM tAlterKeys").toInt() > 0);
        QVERIFY(scalar(items, "SELECT count(*) FROM tItems WHERE Price > 0 AND Coin <> '$'").toInt() > 0);
        QVERIFY(scalar(data + "/" + dbfiles::TempDocs, "SELECT count(*) FROM tPLName").toInt() > 0);
        QCOMPARE(scalar(items, "SELECT count(*) FROM tAccountDef WHERE Label2Name IS NULL").toInt(), definitionsKept ? 1 : 0);
    }
};

QTEST_MAIN(TestItemImport)
#include "tst_itemimport.moc"
