// gLabels' catalogue read as sheets in millimetres whose first label is
// measured from the paper's right edge: real products of the installed
// catalogue, and a small catalogue of our own for units, equivalents,
// aliases and what is left out.
#include "labels/sheetcatalog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tagora;

namespace {

const char kPapers[] = R"(<Glabels-paper-sizes>
  <Paper-size id="A4" _name="A4" width="210mm" height="297mm"/>
</Glabels-paper-sizes>
)";

// Mixed: 3 × 4 labels of 2in × 3pc, x0 1cm, y0 36 (points), pitch 144pt × 1.5in.
// Roll: one label on a paper of its own, pitch written as 0.
const char kTemplates[] = R"(<Glabels-templates>
  <Template brand="Test" part="Mixed" size="A4" _description="Mixed units">
    <Label-rectangle id="0" width="2in" height="3pc" round="0">
      <Markup-margin size="1mm"/>
      <Layout nx="3" ny="4" x0="1cm" y0="36" dx="144pt" dy="1.5in"/>
    </Label-rectangle>
    <Alias brand="Other" part="M1"/>
  </Template>
  <Template brand="Test" part="Same" equiv="Mixed"/>
  <Template brand="Test" part="Roll" size="Other" width="62mm" height="100mm" description="One label">
    <Label-rectangle id="0" width="58mm" height="96mm"><Layout nx="1" ny="1" x0="1mm" y0="2mm" dx="0" dy="0"/></Label-rectangle>
  </Template>
  <Template brand="Test" part="Round" size="A4" _description="Left out: round">
    <Label-round id="0" radius="10mm"><Layout nx="2" ny="2" x0="10mm" y0="10mm" dx="30mm" dy="30mm"/></Label-round>
  </Template>
  <Template brand="Test" part="Two" size="A4" _description="Left out: two layouts">
    <Label-rectangle id="0" width="50mm" height="20mm">
      <Layout nx="1" ny="1" x0="10mm" y0="10mm"/><Layout nx="1" ny="1" x0="100mm" y0="100mm"/>
    </Label-rectangle>
  </Template>
  <Template brand="Test" part="Tape" size="roll" width="62mm" _description="Left out: no paper length">
    <Label-rectangle id="0" width="58mm" height="30mm"><Layout nx="1" ny="1" x0="2mm" y0="0"/></Label-rectangle>
  </Template>
  <Template brand="Test" part="Wide" size="A4" _description="Left out: past the paper">
    <Label-rectangle id="0" width="80mm" height="20mm"><Layout nx="3" ny="1" x0="0" y0="0" dx="80mm"/></Label-rectangle>
  </Template>
</Glabels-templates>
)";

bool writeFile(const QString& path, const char* text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == qint64(qstrlen(text));
}

} // namespace

class TstSheetCatalog : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(writeFile(m_dir.filePath(QStringLiteral("paper-sizes.xml")), kPapers));
        QVERIFY(writeFile(m_dir.filePath(QStringLiteral("test-templates.xml")), kTemplates));
    }

    void product_data()
    {
        QTest::addColumn<QString>("folder"); // empty: the installed catalogue
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("description");
        // paper width, height, top, side, label width, height, pitch across, down, rows, cols
        QTest::addColumn<QList<double>>("mm");

        // avery-iso-templates.xml: 25.4 × 10 at x0 5, y0 13, pitch 28.5 × 10.14,
        // 7 × 27 on A4: side = 210 − (5 + 6 × 28.5 + 25.4) = 8.6.
        const QList<double> avery8658 {210, 297, 13, 8.6, 25.4, 10, 28.5, 10.14, 27, 7};
        QTest::newRow("A4 in mm") << QString() << "Avery 8658" << "Avery 8658" << "Identification Labels" << avery8658;
        QTest::newRow("equivalent part") << QString() << "Avery J8658" << "Avery J8658" << "Identification Labels"
                                         << avery8658;
        // avery-us-templates.xml: 1.75in × 0.5in at x0 0.5in, y0 0.3in, pitch
        // 2.05in × 0.5in, 4 × 20 on US Letter: side = 215.9 − (12.7 + 3 × 52.07 + 44.45) = 2.54.
        QTest::newRow("US Letter in inches, any case")
            << QString() << "avery LSK-5" << "Avery LSK-5" << "Divider Labels"
            << QList<double> {215.9, 279.4, 7.62, 2.54, 44.45, 12.7, 52.07, 12.7, 20, 4};

        // side = 210 − (10 + 2 × 50.8 + 50.8) = 47.6; 3pc = 36pt = 12.7.
        const QString mine = m_dir.path();
        QTest::newRow("units") << mine << "test mixed" << "Test Mixed" << "Mixed units"
                               << QList<double> {210, 297, 12.7, 47.6, 50.8, 12.7, 50.8, 38.1, 4, 3};
        QTest::newRow("paper of its own, pitch 0")
            << mine << "Test Roll" << "Test Roll" << "One label" << QList<double> {62, 100, 2, 3, 58, 96, 58, 96, 1, 1};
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
        QTEST(p->description, "description");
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
        for (const SheetProduct& p : ReadSheetCatalog(m_dir.path()))
            names << p.name;
        QCOMPARE(names, (QStringList {"Other M1", "Test Mixed", "Test Roll", "Test Same"}));
        QVERIFY(ReadSheetCatalog(m_dir.filePath(QStringLiteral("none"))).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstSheetCatalog)
#include "tst_sheetcatalog.moc"
