/*
 * Checks FormatNumber, which turns a query value and a number pattern into label text. format
 * compares each format_data row's text exactly, while patternsInTurn reuses three patterns over
 * several values, so no pattern's sections or scaling may carry into the next call.
 */
#include "labels/numberformat.h"

#include <QtTest>
#include <limits>

using namespace tagora;

class TestNumberFormat : public QObject {
    Q_OBJECT
private slots:
    void format_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::newRow("two places") << QVariant(5) << "0.00" << "5.00";
        // Half away from zero: 2.345 goes up to 2.35 and -2.345 down to -2.35, not to the even
        // digit.
        QTest::newRow("half away from zero") << QVariant(2.345) << "0.00" << "2.35";
        QTest::newRow("negative half") << QVariant(-2.345) << "0.00" << "-2.35";
        QTest::newRow("grouping") << QVariant(1234567.891) << "#,##0.00" << "1,234,567.89";
        QTest::newRow("no integer digit") << QVariant(0.5) << "#.##" << ".5";
        QTest::newRow("carry") << QVariant(9.999) << "0.00" << "10.00";
        QTest::newRow("literals") << QVariant(3) << "\"NIS \"0.00" << "NIS 3.00";
        QTest::newRow("percent") << QVariant(0.256) << "0%" << "26%";
        QTest::newRow("negative section") << QVariant(-4) << "0.00;(0.00)" << "(4.00)";
        // With three sections a zero value takes the third, here the literal '-'.
        QTest::newRow("zero section") << QVariant(0) << "0.00;(0.00);-" << "-";
        QTest::newRow("named standard") << QVariant(1000) << "Standard" << "1,000.00";
        QTest::newRow("null") << QVariant() << "0.00" << "";
        QTest::newRow("not a number") << QVariant("N/A") << "0.00" << "N/A";
        // The double nearest 1.005 lies just below it, yet 1.01 is expected, so rounding goes by
        // the value's decimal digits.
        QTest::newRow("binary fraction") << QVariant(1.005) << "0.00" << "1.01";
        // Values of the types a query hands back, and patterns of every
        // shape, as the formatter has always written them.
        QTest::newRow("integer beyond doubles") << QVariant(qlonglong(9007199254740993LL)) << "0" << "9007199254740992";
        QTest::newRow("negative zero") << QVariant(-0.0) << "0.00" << "0.00";
        QTest::newRow("negative rounding to zero") << QVariant(-0.004) << "0.00" << "0.00";
        // The section is picked by the value before rounding: -0.004 takes the negative section
        // and rounds inside it to (0.00).
        QTest::newRow("negative rounding to zero, sections") << QVariant(-0.004) << "0.00;(0.00);\"zero\"" << "(0.00)";
        // An empty section falls back to the first one, keeping the minus sign when the negative
        // section is empty.
        QTest::newRow("empty zero section") << QVariant(0.0) << "0.00;(0.00);" << "0.00";
        QTest::newRow("empty negative section") << QVariant(-3.5) << "0.00;;-" << "-3.50";
        QTest::newRow("quoted semicolon") << QVariant(2.5) << "\"a;b\"0.0" << "a;b2.5";
        QTest::newRow("escaped semicolon") << QVariant(2.5) << "0.0\\;" << "2.5;";
        QTest::newRow("no placeholders") << QVariant(7) << "\"n/a\"" << "n/a";
        QTest::newRow("general number") << QVariant(1.0 / 3) << "General Number" << "0.333333333333333";
        QTest::newRow("beyond 15 digits") << QVariant(1e17) << "#,##0.00" << "100,000,000,000,000,000.00";
        QTest::newRow("text with spaces") << QVariant(" 3.456 ") << "0.00" << "3.46";
        QTest::newRow("boolean") << QVariant(true) << "0.00" << "true";
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << "0.00" << "inf";
        QTest::newRow("single precision") << QVariant(float(0.1f)) << "0.0000000000" << "0.1000000015";
        // Optional fraction digits that come out empty still leave the decimal point, so zero is
        // written as '0.'.
        QTest::newRow("zero, optional digits") << QVariant(0) << "#,##0.##" << "0.";
    }
    void format()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QCOMPARE(FormatNumber(value, pattern), text);
    }

    // Patterns used one after another, as a run's fields alternate them:
    // each value is written by its own pattern, not the one before.
    void patternsInTurn()
    {
        // Each entry is a value and its three texts, joined by '|', under the patterns below in
        // order.
        const std::pair<double, const char*> values[] = {{-2.25, "-2.25|(2.25)|-225%"}, {0.0, "0.00|-|0%"}, {2.25, "2.25|2.25|225%"}};
        for (const auto& [value, texts] : values) {
            QStringList out;
            for (const char* p : {"0.00", "0.00;(0.00);-", "0%"})
                out << FormatNumber(value, QString::fromLatin1(p));
            QCOMPARE(out.join('|'), QString::fromLatin1(texts));
        }
    }
};

QTEST_GUILESS_MAIN(TestNumberFormat)
#include "tst_numberformat.moc"
