/*
 * Tests BoundTableModel and BoundGrid against a small SQLite table. init rebuilds grid.db before
 * every case with three rows. load binds six columns, one of each kind, keyed on A and B. Each
 * case then checks one thing through the model, delegate or grid: edits written at once to their
 * row, numbers the column refuses, cell alignment and direction, or shown texts, flags and clicks.
 */
#include "support/dbrows.h"

#include "dialogs/boundgrid.h"
#include "localdb/database.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tagora;

class TestBoundGrid : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Rebuilt by init before each case; dir outlives every case, so the path stays valid.
    QString db;

    // Columns of every kind over t, loaded with sql.
    bool load(BoundTableModel& m, const QString& sql = "SELECT A, B, Mark, Copies, Kind, Name FROM t ORDER BY A, B")
    {
        using K = BoundColumn::Kind;
        // Maps stored 1 and 2 to the shown texts; row ('x', 2) stores 2, so shownTexts expects
        // "two" in column 4.
        BoundColumn kind = boundColumn("Kind", "kind", K::Choice, true);
        kind.choices = {{1, "one"}, {2, "two"}};
        BoundColumn copies = boundColumn("Copies", "copies", K::Number, true);
        // 0..32767 is the SMALLINT range; refusedNumbers expects 32768 and -3 to be turned away at
        // these bounds.
        copies.minimum = 0;
        copies.maximum = 32767;
        // Column indexes follow this list: 0 picture (no field), 1 A, 2 Mark, 3 Copies, 4 Kind, 5
        // Name; A is built without the fourth argument, and shownTexts expects it not editable.
        m.setSource(db, "t", {"A", "B"},
                    {boundColumn({}, {}, K::Picture), boundColumn("A", "a", K::Text), boundColumn("Mark", "mark", K::Check, true),
                     copies, kind, boundColumn("Name", "name", K::Text, true)});
        return m.setQuery(sql);
    }

private slots:
    void init()
    {
        db = dir.filePath("grid.db");
        // Removed so that Create starts from an empty file rather than a previous case's rows.
        QFile::remove(db);
        Database d;
        QVERIFY(!d.open(db, Database::OpenMode::Create));
        // The key "y's" (written 'y''s' in SQL) and the NULL Kind and Name of the third row test
        // quoting and empty cells.
        QVERIFY(!d.exec("CREATE TABLE t (A TEXT NOT NULL, B INTEGER NOT NULL, Mark BOOLEAN, Copies SMALLINT, Kind INTEGER,"
                        " Name TEXT, CONSTRAINT PrimaryKey PRIMARY KEY (A, B));"
                        "INSERT INTO t VALUES ('x', 1, 0, 1, 1, 'first'), ('x', 2, 1, 3, 2, 'second'), ('y''s', 1, 0, 0, NULL, NULL)"));
    }

    // Every edit reaches the row of its own key, at once.
    void edits_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("stored");
        // stored is the whole row joined by '|': ticking Mark on row 0 turns "x|1|0|1|1|first"
        // into "x|1|1|1|1|first".
        QTest::newRow("tick") << 0 << 2 << QVariant(int(Qt::Checked)) << int(Qt::CheckStateRole) << "x|1|1|1|1|first";
        // The blanks around " 7 " are dropped, so 7 is stored.
        QTest::newRow("copies") << 1 << 3 << QVariant(" 7 ") << int(Qt::EditRole) << "x|2|1|7|2|second";
        QTest::newRow("copies at the top") << 1 << 3 << QVariant("32767") << int(Qt::EditRole) << "x|2|1|32767|2|second";
        QTest::newRow("no copies") << 1 << 3 << QVariant("0") << int(Qt::EditRole) << "x|2|1|0|2|second";
        QTest::newRow("choice stores the value") << 0 << 4 << QVariant(2) << int(Qt::EditRole) << "x|1|0|1|2|first";
        QTest::newRow("text with apostrophe") << 2 << 5 << QVariant("it's") << int(Qt::EditRole) << "y's|1|0|0|<null>|it's";
    }
    void edits()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QVariant, value);
        QFETCH(int, role);
        QFETCH(QString, stored);
        BoundTableModel m;
        QVERIFY(load(m));
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        QVERIFY(m.setData(m.index(row, column), value, role));
        QCOMPARE(changed.count(), 1);
        // Doubling the quote keeps the query valid for the key y's.
        const QString key = m.value(row, "A").toString().replace("'", "''");
        QCOMPARE(rows(db, QStringLiteral("SELECT * FROM t WHERE A = '%1' AND B = %2").arg(key).arg(m.value(row, "B").toInt())),
                 QStringList{stored});
        // Still three rows: an edit updates its row and never adds one.
        QCOMPARE(rows(db, "SELECT count(*) FROM t"), QStringList{"3"});
    }

    // A number the column cannot take is refused; the cell and the file keep
    // what they had.
    void refusedNumbers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("not a number") << "abc";
        QTest::newRow("one past the top") << "32768";
        QTest::newRow("negative") << "-3";
        QTest::newRow("a fraction") << "2.5";
    }
    void refusedNumbers()
    {
        QFETCH(QString, typed);
        BoundTableModel m;
        QVERIFY(load(m));
        QSignalSpy failed(&m, &BoundTableModel::writeFailed);
        QVERIFY(!m.setData(m.index(1, 3), typed, Qt::EditRole));
        QCOMPARE(failed.count(), 1);
        // Row 1 had 3 copies before the refused write.
        QCOMPARE(m.data(m.index(1, 3)).toString(), QString("3"));
        // "1,3,0" is every row's Copies as init stored them, so nothing reached the file.
        QCOMPARE(rows(db, "SELECT group_concat(Copies) FROM t"), QStringList{"1,3,0"});
    }

    // Cells read from the side their text starts on, whatever the grid's
    // direction: Hebrew from the right, Latin from the left; numbers line up right.
    void alignmentAndDirection_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("direction");
        // AlignAbsolute makes right mean right whatever the grid's layout direction.
        const int right = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;
        const int left = Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter;
        QTest::newRow("Hebrew text") << 0 << 5 << right << int(Qt::RightToLeft);
        QTest::newRow("Latin text") << 1 << 5 << left << int(Qt::LeftToRight);
        QTest::newRow("number") << 0 << 3 << right << int(Qt::LeftToRight);
        QTest::newRow("check box") << 0 << 2 << int(Qt::AlignCenter) << -1;
    }
    void alignmentAndDirection()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, alignment);
        QFETCH(int, direction);
        BoundTableModel m;
        // Only row 0, ('x', 1), gets the Hebrew name; row 1 gets the Latin one.
        QVERIFY(load(m, "SELECT A, B, Mark, Copies, Kind, CASE WHEN A = 'x' AND B = 1 THEN 'בורג M6'"
                        " ELSE 'Bolt M6' END AS Name FROM t ORDER BY A, B"));
        QCOMPARE(m.data(m.index(row, column), Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::Alignment(alignment));
        if (direction < 0)
            return;
        struct Open : BoundItemDelegate {
            using BoundItemDelegate::initStyleOption;
        } delegate;
        QStyleOptionViewItem option;
        // The option starts with the opposite direction, so the comparison shows that
        // initStyleOption set it.
        option.direction = direction == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft;
        delegate.initStyleOption(&option, m.index(row, column));
        QCOMPARE(int(option.direction), direction);
    }

    void shownTexts()
    {
        BoundTableModel m;
        QVERIFY(load(m));
        BoundGrid grid;
        grid.setBoundModel(&m);
        QCOMPARE(grid.text(1, 4), QString("two"));
        QVERIFY(!(m.flags(m.index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(m.flags(m.index(0, 2)) & Qt::ItemIsUserCheckable);
        QSignalSpy activated(&grid, &BoundGrid::cellActivated);
        grid.resize(400, 200);
        grid.show();
        // The click lands on column 0 of row 1, and the signal's first argument must be that row.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(m.index(1, 0)).center());
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.first().at(0).toInt(), 1);
    }

};

QTEST_MAIN(TestBoundGrid)
#include "tst_boundgrid.moc"
