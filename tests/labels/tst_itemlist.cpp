// The item list: the page the list buttons write and show.
#include "support/cardfixture.h"
#include "support/columns.h"
#include "support/labeldata.h"

#include "labels/itemlist.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QStringDecoder>
#include <QtTest>

using namespace tagora;

namespace {
// Rows of the label field table sent (ticked) or grey, by number.
using Ticks = QList<QPair<int, Qt::CheckState>>;
} // namespace

// Each test builds a LabelData database, makes a CardFixture on it, ticks send boxes and clicks a
// list button, then reads the page written under that test's own Temp folder inside work.
class TestItemList : public QObject {
    Q_OBJECT
    QTemporaryDir work;

    // A control on data's folder with its job folder under temp; not a new
    // user, so the send boxes are only those the test ticks.
    static std::unique_ptr<CardFixture> listCard(const LabelData& data, const QString& temp)
    {
        // Temp is set before the fixture is made, so the job folder the control uses falls under
        // temp; cleanup clears it again.
        qputenv("Temp", temp.toUtf8());
        return std::make_unique<CardFixture>(QStringLiteral("[GeneralParams]\nDBPath=%1\nOptOLE0=True\n").arg(data.folder).toUtf8());
    }

private slots:
    // Qt runs cleanup after every test function and data row, so no later test inherits an earlier
    // test's Temp.
    void cleanup() { qunsetenv("Temp"); }

    void cells_data()
    {
        // The rows show the kinds: "2" formats with the "0.00" pattern, "3" turns a stored date
        // into day/month/year, and "1" writes a plain number.
        addColumns<QVariant, QString, QString>({"value", "kind", "expected"});
        QTest::newRow("price") << QVariant(12) << "2" << "12.00";
        QTest::newRow("price as text") << QVariant("12.5") << "2" << "12.50";
        QTest::newRow("no price") << QVariant() << "2" << "";
        QTest::newRow("date as stored") << QVariant("2026-03-05 14:30:00") << "3" << "05/03/26";
        QTest::newRow("text that is no date") << QVariant("soon") << "3" << "soon";
        QTest::newRow("round number") << QVariant(100000.0) << "1" << "100000";
        // 0.1 * 3 is 0.30000000000000004 as a double, yet the cell reads "0.3"; 100000.0 likewise
        // stays "100000" with no exponent.
        QTest::newRow("sum of tenths") << QVariant(0.1 * 3) << "1" << "0.3";
    }
    void cells()
    {
        QFETCH(QVariant, value); QFETCH(QString, kind); QFETCH(QString, expected);
        QCOMPARE(ItemListCell(value, kind, "0.00"), expected);
    }

    // The list as the items tab's button shows it, in the job folder.
    void listPage_data()
    {
        // expression: of row 33, shown as a date
        // tab: the list button's tab, 0 by documents, 1 by items
        addColumns<QString, Ticks, QString, QStringList, QStringList, int>(
            {"sql", "ticks", "expression", "expected", "absent", "tab"});
        // With no item marked, the page stops right after the BODY tag, with no table, paragraph
        // or closing tags.
        QTest::newRow("no record") << "UPDATE tItems SET PrintLabel = 0" << Ticks{{0, Qt::Checked}} << QString()
                                   << QStringList{} << QStringList{"<table", "<p ", "</BODY>"} << 1;
        // Ticking rows 0 and 6 gives each line the key, price and copies cells; the unmarked item
        // C9 stays off the page.
        QTest::newRow("price and copies")
            << "UPDATE tItems SET Price = 12 WHERE ItemKey = 'A1'" << Ticks{{0, Qt::Checked}, {6, Qt::Checked}}
            << QString()
            << QStringList{" <tr>\r\n  <td>A1</td>\r\n  <td>12.00</td>\r\n  <td>2</td>\r\n </tr>",
                           "</table>\r\n</BODY>\r\n</HTML>\r\n"}
            << QStringList{"C9"} << 1;
        // A grey (partially checked) box still sends its row, but the unticked price row keeps
        // 5.00 off the page.
        QTest::newRow("grey row sent") << QString() << Ticks{{0, Qt::Checked}, {1, Qt::PartiallyChecked}} << QString()
                                       << QStringList{"  <td>Bolt</td>"} << QStringList{"  <td>5.00</td>"} << 1;
        // Names are HTML-escaped, and a character windows-1255 lacks becomes a numeric reference,
        // never a "?".
        QTest::newRow("values as typed")
            << "UPDATE tItems SET ItemName = CASE ItemKey WHEN 'A1' THEN '<b>' WHEN 'A2' THEN 'A&B ''x''' ELSE 'snow ☃' END"
            << Ticks{{1, Qt::Checked}} << QString()
            << QStringList{"  <td>&lt;b&gt;</td>", "  <td>A&amp;B &#39;x&#39;</td>", "  <td>snow &#9731;</td>"}
            << QStringList{"<b>", "?"} << 1;
        // The expression gives a stored date; Tag "3" on the row's label makes it show like kind
        // "3": 2026-03-05 becomes 05/03/26.
        QTest::newRow("date field") << QString() << Ticks{{33, Qt::Checked}} << "'2026-03-05 00:00:00'"
                                    << QStringList{"  <td>05/03/26</td>"} << QStringList{"2026"} << 1;
        // By documents: the lines of the included documents, with their copies.
        QTest::newRow("by documents") << QString() << Ticks{{0, Qt::Checked}} << QString() << QStringList{"  <td>4</td>"}
                                      << QStringList{"  <td>9</td>"} << 0;
    }
    void listPage()
    {
        QFETCH(QString, sql); QFETCH(Ticks, ticks); QFETCH(QString, expression); QFETCH(QStringList, expected);
        QFETCH(QStringList, absent); QFETCH(int, tab);
        // The SQL runs against the seeded data before the test, so a statement needs its closing
        // ";".
        LabelData data(sql.isEmpty() ? QString() : sql + ";");
        // A folder per data tag keeps one row's page from being read by the next.
        const QString temp = work.filePath(QTest::currentDataTag());
        const auto f = listCard(data, temp);
        for (const auto& [row, state] : ticks)
            f->c<QCheckBox>(QStringLiteral("ChkFldSend(%1)").arg(row))->setCheckState(state);
        if (!expression.isEmpty()) {
            f->c<QLineEdit>("txtFldExpr(33)")->setText(expression);
            f->c<QLabel>("LblFldName(33)")->setProperty("Tag", "3");
        }
        f->c<QAbstractButton>(QStringLiteral("cmdPreview(%1)").arg(tab))->click();
        // The prompt's lines list what was shown to the user; a good run shows nothing.
        QVERIFY2(f->prompt->lines().isEmpty(), qPrintable(f->prompt->lines().join('\n')));
        const QString page = temp + "/tgrlab/tgrlab2.htm";
        QCOMPARE(f->pages->shown, QStringList{page});
        QFile file(page);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The page is written in windows-1255, so it is decoded from that to compare Hebrew and
        // entities.
        const QString html = QStringDecoder("windows-1255").decode(bytes);
        // Every line ends in CRLF: a lone newline would make the counts differ.
        QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
        if (expected.isEmpty())
            QVERIFY(html.endsWith("<BODY BGCOLOR='#FFFFFF'>\r\n"));
        for (const QString& e : expected)
            QVERIFY2(html.contains(e), qPrintable(e + "\n---\n" + html));
        for (const QString& a : absent)
            QVERIFY2(!html.contains(a), qPrintable(a));
        // Only the list page is left in the job folder; no work files stay behind.
        QCOMPARE(QDir(temp + "/tgrlab").entryList(QDir::Files), QStringList{"tgrlab2.htm"});
    }

    // A failure opens no window, tells the user, and leaves the earlier list in place.
    void failureShowsFault()
    {
        LabelData data;
        const QString temp = work.filePath("temp-fault");
        const auto f = listCard(data, temp);
        f->c<QCheckBox>("ChkFldSend(33)")->setChecked(true);
        // A column the database lacks makes the query fail when the list is built.
        f->c<QLineEdit>("txtFldExpr(33)")->setText("NoSuchColumn");
        f->c<QAbstractButton>("cmdPreview(1)")->click();
        QCOMPARE(f->prompt->criticalCount(), 1);
        QVERIFY(f->pages->shown.isEmpty());
        QVERIFY(!QFile::exists(temp + "/tgrlab/tgrlab2.htm"));
    }
};

QTEST_MAIN(TestItemList)
#include "tst_itemlist.moc"
