/*
 * Table-driven tests of the ERP text helpers. They cover reordering Hebrew from visual to logical
 * order, the cell form of label parameters, ERP dates and literals in both connection types, blank
 * trimming, connection strings and rewriting ERP SQL for SQLite. Several helpers read global
 * state, namely the connection type set by setErpConnType and the dialect held by erpDialect. For
 * that reason init resets the type to 1 before every test, and tests that depend on either set it
 * themselves first.
 */
#include "erp/connparams.h"
#include "erp/odbc.h"
#include "erp/textconv.h"

#include <QtTest>

using namespace tagora;

namespace {
// Writes a text given as its characters in reading order (א = alef ...).
QString chars(const char* utf8)
{
    return QString::fromUtf8(utf8);
}
// Short name for the cell separator, used to write the expected cell forms.
const QChar S = kCellSeparator;
} // namespace

class TestTextConv : public QObject {
    Q_OBJECT
private slots:
    void init() { setErpConnType(1); }

    void visualToLogical_data()
    {
        QTest::addColumn<QString>("visual");
        QTest::addColumn<QString>("logical");
        QTest::newRow("hebrew then digits") << chars("םולש 123") << chars("123 שלום");
        QTest::newRow("run with joiner and brackets") << chars("ב(12-34)א") << chars("א(12-34)ב");
        QTest::newRow("decimal number") << chars("ח\"ש 12.50") << chars("12.50 ש\"ח");
        QTest::newRow("empty") << QString() << QString();
        // A character beyond the basic plane moves whole.
        QTest::newRow("emoji") << chars("םולש 😀") << chars("😀 שלום");
        QTest::newRow("math letter after a run") << chars("AB𝐀 א") << chars("א 𝐀AB");
    }
    void visualToLogical()
    {
        QFETCH(QString, visual);
        QFETCH(QString, logical);
        QCOMPARE(VisualToLogical(visual, 1), logical);
        // Types 0 and 1 both reorder, while type 2 already holds logical order and returns the
        // text unchanged.
        QCOMPARE(VisualToLogical(visual, 0), logical);
        QCOMPARE(VisualToLogical(visual, 2), visual);
    }

    void convertErpText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        // A null or an empty value gives the default, whatever the connection type.
        QTest::newRow("null gives default") << 1 << QVariant() << "?";
        QTest::newRow("empty gives default") << 2 << QVariant(QString()) << "?";
        // Text without Hebrew letters is left exactly as it came, even under type 1, and its
        // brackets are not mirrored.
        QTest::newRow("no hebrew unchanged") << 1 << QVariant(QString("(A1) [x]")) << "(A1) [x]";
        QTest::newRow("type 1 converted") << 1 << QVariant(chars("םולש")) << chars("שלום");
        QTest::newRow("type 2 as it comes") << 2 << QVariant(chars("שלום")) << chars("שלום");
    }
    void convertErpText()
    {
        QFETCH(int, type);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        setErpConnType(short(type));
        QCOMPARE(ConvertErpText(value, "?"), expected);
    }

    void reverseForCells_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cells");
        QTest::newRow("type 1") << 1 << chars("אב") << QString(S) + chars("ב") + S + chars("א") + S;
        // Type 1 reverses the characters and mirrors each one: "(<" becomes "<(" and then ">)".
        QTest::newRow("mirrored") << 1 << QString("(<") << QString(S) + '>' + S + ')' + S;
        // Type 2 mirrors each character but keeps their order, so "(<" becomes ")>".
        QTest::newRow("type 2 keeps mirror") << 2 << QString("(<") << QString(S) + ')' + S + '>' + S;
        // Even an empty text gets the closing separator.
        QTest::newRow("empty") << 1 << QString() << QString(S);
        QTest::newRow("type 1, emoji whole") << 1 << chars("א😀") << QString(S) + chars("😀") + S + chars("א") + S;
    }
    void reverseForCells()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QString, cells);
        QCOMPARE(ReverseForCells(text, short(type)), cells);
        // A separator before each character and one at the end.
        QCOMPARE(cells.size(), text.size() + CharCount(text) + 1);
    }

    void erpDates_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("erp");
        QTest::addColumn<QVariant>("date");
        // Type 2 stores minutes from the start of 1988 in UTC: 10 days of 1440 minutes plus 90
        // minutes gives 11 January 1988 at 01:30.
        QTest::newRow("with time") << 2 << QVariant(1440 * 10 + 90)
                                   << QVariant(QDateTime(QDate(1988, 1, 11), QTime(1, 30), Qt::UTC));
        QTest::newRow("null") << 2 << QVariant() << QVariant();
        QTest::newRow("type 1 unchanged") << 1 << QVariant(QDate(2024, 3, 5)) << QVariant(QDate(2024, 3, 5));
    }
    void erpDates()
    {
        QFETCH(int, type);
        QFETCH(QVariant, erp);
        QFETCH(QVariant, date);
        QCOMPARE(ErpToDate(erp, short(type)), date);
    }

    void dateToErp_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("date");
        QTest::addColumn<QString>("literal");
        // Type 2 literals are rounded to whole days. At 13:00 on 2 January the date is past noon,
        // so it becomes day 2, that is 2880 minutes; at 09:00 it stays day 1, 1440.
        QTest::newRow("afternoon moves to next day") << 2 << QVariant(QDateTime(QDate(1988, 1, 2), QTime(13, 0))) << "2880";
        QTest::newRow("morning stays") << 2 << QVariant(QDateTime(QDate(1988, 1, 2), QTime(9, 0))) << "1440";
        // Type 1 writes the date between hashes as day/month/year, with two digits for the day and
        // for the month.
        QTest::newRow("hash literal") << 1 << QVariant(QDate(2024, 3, 5)) << "#05/03/2024#";
        QTest::newRow("null") << 2 << QVariant() << "";
    }
    void dateToErp()
    {
        QFETCH(int, type);
        QFETCH(QVariant, date);
        QFETCH(QString, literal);
        QCOMPARE(DateToErpLiteral(date, short(type)), literal);
    }

    // Blanks go, at both ends only; other white space is part of the value.
    void nullTrim_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("null") << QVariant() << "";
        QTest::newRow("blanks at both ends") << QVariant("  a b  ") << "a b";
        QTest::newRow("tab kept") << QVariant("\tA1 ") << "\tA1";
        QTest::newRow("line break kept") << QVariant(" A1\r\n") << "A1\r\n";
        QTest::newRow("no-break space kept") << QVariant(QString(" A1") + QChar(0x00A0)) << QString("A1") + QChar(0x00A0);
        // The blank inside, between the two tabs that frame the value, is not at an end once the
        // outer blanks go... The leading and trailing blanks go and the tab, being no blank,
        // stays.
        QTest::newRow("blank inside a tab") << QVariant(" \t ") << "\t";
    }
    void nullTrim()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, trimmed);
        QCOMPARE(NullTrim(value), trimmed);
    }

    void connString_data()
    {
        QTest::addColumn<QVariant>("pwdValue");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QVariant("secret") << 1 << "DSN=erp;Uid=sa;pwd=secret";
        QTest::newRow("semicolon quoted") << QVariant("a;b") << 2 << "DSN=erp;Uid=sa;pwd={a;b}";
        // Inside braces a closing brace is written twice, so "x}y" becomes {x}}y}.
        QTest::newRow("brace doubled") << QVariant("x}y") << 2 << "DSN=erp;Uid=sa;pwd={x}}y}";
        // A type other than 1 or 2 gives no connection string at all.
        QTest::newRow("unknown type") << QVariant("x") << 3 << "";
    }
    void connString()
    {
        QFETCH(QVariant, pwdValue);
        QFETCH(int, type);
        QFETCH(QString, expected);
        erpDialect() = ErpDialect{};
        // This first call sets the type-2 dialect, so each row starts from a known last good
        // dialect.
        BuildConnString("erp", "sa", QVariant("warm"), "db", 2);
        QCOMPARE(erpDialect().likeWildcard, QString("%"));
        QCOMPARE(BuildConnString("erp", "sa", pwdValue, "db", short(type)), expected);
        // An unknown type leaves the dialect of the last good one.
        const bool typeTwo = type != 1;
        QCOMPARE(erpDialect().likeWildcard, typeTwo ? QString("%") : QString("*"));
        QCOMPARE(erpDialect().dateDelimiter, typeTwo ? QString("'") : QString("#"));
    }

    // SQLite stands in for the ERP's server; only its missing literal forms
    // change, and a column compared with a date value is taken to its day.
    void sqliteRewrite_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("sent");
        const QVariantList none;
        QTest::newRow("unicode literal") << "WHERE A = N'שלום'" << none << "WHERE A = 'שלום'";
        // A stored time must not put a date after the literal of its own day.
        QTest::newRow("date literal, column by its day")
            << "T.D >= #05/03/2024# AND D<=#5/3/2024#" << none << "date(T.D) >= '2024-03-05' AND date(D)<='2024-03-05'";
        // The column is wrapped on whichever side of the literal it stands.
        QTest::newRow("column after the literal") << "WHERE #05/03/2024# <> T.D" << none << "WHERE '2024-03-05' <> date(T.D)";
        // Only a plain column is wrapped in date(); a function call such as f(X) is left as
        // written.
        QTest::newRow("no column to compare") << "SELECT #05/03/2024#, f(X) >= #05/03/2024#" << none
                                              << "SELECT '2024-03-05', f(X) >= '2024-03-05'";
        QTest::newRow("inside a string untouched") << "WHERE A = 'N''#05/03/2024#'" << none << "WHERE A = 'N''#05/03/2024#'";
        // The N before the quote belongs to the identifier PARTN, so it is not a Unicode prefix
        // and is kept.
        QTest::newRow("identifier ending in N") << "SELECT PARTN'x'" << none << "SELECT PARTN'x'";
        // Only the markers whose values are dates touch their columns; a
        // question mark inside a string is no marker.
        QTest::newRow("date values among others")
            << "WHERE A = ? AND T.D >= ? AND B = '?' AND ? <= T.E AND C = ?"
            << QVariantList{QString("x"), QDate(2024, 3, 5), QDateTime(QDate(2024, 3, 5), QTime(8, 0)), 7}
            << "WHERE A = ? AND date(T.D) >= ? AND B = '?' AND ? <= date(T.E) AND C = ?";
        // A whole number of minutes is not a date value, so the column compared with it is left as
        // written.
        QTest::newRow("minutes are no date") << "WHERE T.D >= ?" << QVariantList{19353600} << "WHERE T.D >= ?";
    }
    void sqliteRewrite()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, values);
        QFETCH(QString, sent);
        QCOMPARE(ErpConnection::rewriteForSqlite(sql, values), sent);
    }
};

QTEST_GUILESS_MAIN(TestTextConv)
#include "tst_textconv.moc"
