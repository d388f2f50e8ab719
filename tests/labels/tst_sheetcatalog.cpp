// gLabels' catalogue read as sheets in millimetres whose first label is
// measured from the paper's right edge: real products of the installed
// catalogue, and a small catalogue of our own for units, equivalents,
// aliases and what is left out.
#include "labels/sheetcatalog.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace tagora;

class TstSheetCatalog : public QObject {
    Q_OBJECT
    QString m_mine;

private slots:
    void initTestCase()
    {
        m_mine = QFINDTESTDATA("data/sheetcatalog");
        QVERIFY(!m_mine.isEmpty());
    }

    void product_data()
    {
        QTest::addColumn<QString>("folder"); // empty: the installed catalogue
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expectedName");
        // paper width, height, top, side, label width, height, pitch across, down, rows, cols
        QTest::addColumn<QList<double>>("mm");

        // avery-iso-templates.xml: 25.4 × 10 at x0 5, y0 13, pitch 28.5 × 10.14,
        // 7 × 27 on A4: side = 210 − (5 + 6 × 28.5 + 25.4) = 8.6.
        const QList<double> avery8658 {210, 297, 13, 8.6, 25.4, 10, 28.5, 10.14, 27, 7};
        QTest::newRow("A4 in mm") << QString() << "Avery 8658" << "Avery 8658" << avery8658;
        QTest::newRow("equivalent part") << QString() << "Avery J8658" << "Avery J8658" << avery8658;
        // avery-us-templates.xml: 1.75in × 0.5in at x0 0.5in, y0 0.3in, pitch
        // 2.05in × 0.5in, 4 × 20 on US Letter: side = 215.9 − (12.7 + 3 × 52.07 + 44.45) = 2.54.
        QTest::newRow("US Letter in inches, any case") << QString() << "avery LSK-5" << "Avery LSK-5"
                                                       << QList<double> {215.9, 279.4, 7.62, 2.54, 44.45, 12.7, 52.07, 12.7, 20, 4};

        // side = 210 − (10 + 2 × 50.8 + 50.8) = 47.6; 3pc = 36pt = 12.7.
        QTest::newRow("units") << m_mine << "test mixed" << "Test Mixed" << QList<double> {210, 297, 12.7, 47.6, 50.8, 12.7, 50.8, 38.1, 4, 3};
        QTest::newRow("paper of its own, pitch 0")
            << m_mine << "Test Roll" << "Test Roll" << QList<double> {62, 100, 2, 3, 58, 96, 58, 96, 1, 1};
    }

    void product()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        std::optional<SheetProduct> p;
        if (folder.isEmpty()) {
            if (!QDir(QString::fromLatin1(kSheetCatalogFolder)).exists(QStringLiteral("paper-sizes.xml")))
                QSKIP("gLabels' catalogue is not installed (glabels-data)");
            p = FindSheetProduct(name);
        } else {
            for (const SheetProduct& each : ReadSheetCatalog(folder))
                if (each.name.compare(name, Qt::CaseInsensitive) == 0)
                    p = each;
        }
        QVERIFY2(p, qPrintable(name));
        QTEST(p->name, "expectedName");
        QFETCH(QList<double>, mm);
        const SheetGeometry& s = p->sheet;
        const QList<double> got {s.paper.width(), s.paper.height(), s.top, s.side, s.labelWidth, s.labelHeight,
                                 s.pitchX, s.pitchY, double(s.rows), double(s.cols)};
        for (qsizetype i = 0; i < mm.size(); ++i)
            QVERIFY2(qAbs(got[i] - mm[i]) < 0.001, qPrintable(QStringLiteral("value %1: %2, expected %3").arg(i).arg(got[i]).arg(mm[i])));
    }

    // Only sheets one grid can place on its paper are offered, once each, in
    // name order; a folder without a catalogue offers none.
    void leavesOut()
    {
        QStringList names;
        for (const SheetProduct& p : ReadSheetCatalog(m_mine))
            names << p.name;
        QCOMPARE(names, (QStringList {"Other M1", "Test Mixed", "Test Roll", "Test Same"}));
        QVERIFY(ReadSheetCatalog(m_mine + QStringLiteral("/none")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstSheetCatalog)
#include "tst_sheetcatalog.moc"
