/*
 * Data-driven Qt tests that pin down the conversion helpers: each _data slot fills a table of
 * inputs and expected results, and its paired slot fetches one row at a time and compares the
 * helper's answer. Dates are read day first, quantities become a copy count, doubles become short
 * text, and quote characters are stripped from text.
 */
#include "localdb/conversions.h"

#include <QtTest>

using namespace tagora;

class TestConversions : public QObject {
    Q_OBJECT
private slots:
    void parseDayMonthYear_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        // Two-digit years from 80 to 99 fall in the 1900s and 00 to 79 in the 2000s, as the two
        // window-edge rows show.
        QTest::newRow("short year 1900s") << "05/03/98" << QDate(1998, 3, 5);
        QTest::newRow("window edge 80") << "1/1/80" << QDate(1980, 1, 1);
        QTest::newRow("window edge 79") << "1/1/79" << QDate(2079, 1, 1);
        QTest::newRow("full year") << "5/3/2007" << QDate(2007, 3, 5);
        // Out-of-range parts carry over instead of failing: 31 February 2005 is 28 days plus 3, so
        // 3 March; month 13 of 2005 is January 2006.
        QTest::newRow("day rolls over") << "31/02/05" << QDate(2005, 3, 3);
        QTest::newRow("month rolls over") << "1/13/05" << QDate(2006, 1, 1);
        QTest::newRow("letters") << "aa/bb/cc" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void parseDayMonthYear()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        const auto parsed = ParseDayMonthYear(text);
        // An invalid expected date stands for no result, so the row passes only when the parse
        // returns nothing.
        QCOMPARE(parsed.has_value(), date.isValid());
        if (parsed)
            QCOMPARE(*parsed, date);
    }

    void quantityToCopies_data()
    {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<int>("copies");
        // Halves round to the even neighbour and the sign is dropped; 1000, -1000 and not-a-number
        // all give the cap of 999.
        QTest::newRow("half to even down") << 2.5 << 2;
        QTest::newRow("half to even up") << 3.5 << 4;
        QTest::newRow("negative") << -12.0 << 12;
        QTest::newRow("just under cap") << 999.4 << 999;
        QTest::newRow("cap") << 1000.0 << 999;
        QTest::newRow("negative cap") << -1000.0 << 999;
        QTest::newRow("zero") << 0.0 << 0;
        QTest::newRow("not a number") << std::nan("") << 999;
    }
    void quantityToCopies()
    {
        QFETCH(double, quantity);
        QFETCH(int, copies);
        QCOMPARE(int(QuantityToCopies(quantity)), copies);
    }

    void numberToText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("round hundred thousand") << 100000.0 << "100000";
        // 0.1 * 3 is 0.30000000000000004 in binary, so text of at most 15 significant digits shows
        // 0.3; the sixteen-digit and rounding rows check the same limit, and exponent form starts
        // at 1e15.
        QTest::newRow("sum of tenths") << 0.1 * 3 << "0.3";
        QTest::newRow("trailing zero") << 2.50 << "2.5";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("small") << 1e-7 << "0.0000001";
        QTest::newRow("sixteen digits") << 1234567890.1234567 << "1234567890.12346";
        QTest::newRow("rounds up to next power") << 99999.99999999999 << "100000";
        QTest::newRow("largest plain") << 999999999999999.0 << "999999999999999";
        QTest::newRow("exponent from 10^15") << 1e15 << "1e+15";
    }
    void numberToText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(NumberToText(value), text);
    }

    void textHelpers()
    {
        QCOMPARE(StripQuoteChars(QVariant()), QString());
        // Apostrophes, commas and double quotes are removed while spaces stay; a null variant
        // gives an empty string.
        QCOMPARE(StripQuoteChars(QString("a'b,c\"d")), QString("abcd"));
        QCOMPARE(StripQuoteChars(QString::fromUtf8("מק\"ט, 'חדש'")), QString::fromUtf8("מקט חדש"));
        QCOMPARE(NullToText(QVariant(), "?"), QString("?"));
        QCOMPARE(NullToText(QVariant(12), "?"), QString("12"));
        QCOMPARE(NullToText(QVariant(5e5), "?"), QString("500000"));
    }
};

QTEST_GUILESS_MAIN(TestConversions)
#include "tst_conversions.moc"
