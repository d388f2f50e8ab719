// Sheets on paper: the preview of a job's PDF with the labels' outlines over
// it, and the calibration page, both read back with Poppler (and Chromium for
// the page) and measured in millimetres.
#include "labels/calibration.h"
#include "labels/pagepdf.h"
#include "labels/sheetpreview.h"

#include "support/pdfread.h"

#include <QPainter>
#include <QPdfWriter>
#include <QtTest>

using namespace tagora;

namespace {

// A pixel within one of the point in mm that passes the test.
template <typename Test>
bool near(const QImage& image, QPointF mm, int dpi, Test test)
{
    const int x = int(std::lround(mm.x() * dpi / 25.4)), y = int(std::lround(mm.y() * dpi / 25.4));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.valid(x + dx, y + dy) && test(image.pixel(x + dx, y + dy)))
                return true;
    return false;
}

// The middle of a ruler's number: along the top, the highest of that text;
// along the right edge, the rightmost.
QPointF rulerNumber(const QVector<pdfread::Word>& words, int number, bool top)
{
    QPointF best(-1000, -1000);
    for (const pdfread::Word& w : words) {
        const QPointF middle = w.box.center();
        if (w.text == QString::number(number) && (best.x() < -999 || (top ? middle.y() < best.y() : middle.x() > best.x())))
            best = middle;
    }
    return best;
}

} // namespace

class TestSheetPreview : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    QString pdf;

    // Two rows of two labels on A4; the test page's square lies in the
    // bottom left one.
    static SheetGeometry twoByTwo() { return {paperA4(), 20, 15, 80, 60, 90, 70, 2, 2}; }

private slots:
    void initTestCase()
    {
        // A page as the job's PDF would be: A4, a blue square 20 mm wide at
        // 50 mm from the left and 100 mm from the top.
        pdf = work.filePath(QStringLiteral("job.pdf"));
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        writer.setResolution(720);
        QPainter painter(&writer);
        const double k = 720 / 25.4;
        painter.fillRect(QRectF(50 * k, 100 * k, 20 * k, 20 * k), Qt::blue);
    }

    void preview_data()
    {
        QTest::addColumn<double>("offX");
        QTest::addColumn<double>("offY");
        QTest::addColumn<double>("perMille");
        QTest::newRow("as laid out") << 0.0 << 0.0 << 0.0;
        QTest::newRow("3 mm right, 2 mm up") << 3.0 << -2.0 << 0.0;
        QTest::newRow("5% larger, about the top right") << 0.0 << 0.0 << 50.0;
    }

    // The page is drawn as it is, the outlines where the corrected labels are.
    void preview()
    {
        QFETCH(double, offX);
        QFETCH(double, offY);
        QFETCH(double, perMille);
        constexpr int dpi = 100;
        const SheetGeometry sheet = twoByTwo();
        const QString png = work.filePath(QStringLiteral("preview-%1.png").arg(QTest::currentDataTag()));
        QCOMPARE(RenderSheetPreview(pdf, png, sheet, dpi, {offX, offY, perMille}), QString());
        const QImage image(png);
        QVERIFY(qAbs(image.width() - 210 * dpi / 25.4) <= 1 && qAbs(image.height() - 297 * dpi / 25.4) <= 1);
        const auto at = [&image](double x, double y) { return image.pixel(int(x * dpi / 25.4), int(y * dpi / 25.4)); };
        const auto corrected = [&](double x, double y) { return pdfread::calibrated(210, {x, y}, offX, offY, perMille); };
        QCOMPARE(at(60, 110), qRgb(0, 0, 255));
        QCOMPARE(at(45, 110), qRgb(255, 255, 255));
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                const double left = 210 - 15 - c * 90 - 80, top = 20 + r * 70;
                for (const double x : {left, left + 80})
                    for (const double y : {top, top + 60})
                        QVERIFY2(near(image, corrected(x, y), dpi,
                                      [](QRgb p) { return p == kSheetOutline; }),
                                 qPrintable(QStringLiteral("label %1,%2 corner %3,%4").arg(r).arg(c).arg(x).arg(y)));
            }
    }

    void calibrationPage_data()
    {
        QTest::addColumn<QSizeF>("paper");
        QTest::addColumn<double>("offX");
        QTest::addColumn<double>("offY");
        QTest::addColumn<double>("perMille");
        QTest::newRow("Letter") << paperLetter() << 0.0 << 0.0 << 0.0;
        QTest::newRow("A4, 3 mm right, 2 mm up") << paperA4() << 3.0 << -2.0 << 0.0;
        QTest::newRow("A4, 2% larger") << paperA4() << 0.0 << 0.0 << 20.0;
    }

    // One page of the paper; the ruler's numbers and a label's crop marks
    // where the corrected page puts them.
    void calibrationPage()
    {
        if (findHeadlessBrowser().isEmpty())
            QSKIP("chromium is not installed");
        QFETCH(QSizeF, paper);
        QFETCH(double, offX);
        QFETCH(double, offY);
        QFETCH(double, perMille);
        const SheetGeometry sheet{paper, 12, 10, 60, 40, 63, 45, 5, 3};
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).remove(QRegularExpression(QStringLiteral("\\W")));
        const QString page = work.filePath(tag + QStringLiteral(".htm"));
        const QString out = work.filePath(tag + QStringLiteral(".pdf"));
        QCOMPARE(WriteCalibrationPage(page, sheet, {offX, offY, perMille}, QStringLiteral("lab <pdf> & 'x'")), QString());
        QCOMPARE(RenderPageToPdf(page, out, 120), QString());

        QVector<QSizeF> pages;
        const QVector<pdfread::Word> words = pdfread::words(out, &pages);
        QCOMPARE(pages.size(), 1);
        QVERIFY2(qAbs(pages[0].width() - paper.width()) < 0.5 && qAbs(pages[0].height() - paper.height()) < 0.5,
                 qPrintable(QStringLiteral("%1 × %2 mm").arg(pages[0].width()).arg(pages[0].height())));
        const double w = paper.width();
        const auto corrected = [&](double x, double y) { return pdfread::calibrated(w, {x, y}, offX, offY, perMille); };
        for (const int d : {10, 200}) {
            const double x = rulerNumber(words, d, true).x(), y = rulerNumber(words, d, false).y();
            QVERIFY2(qAbs(x - corrected(w - d, 0).x()) < 0.5,
                     qPrintable(QStringLiteral("top %1 at %2 mm from the left").arg(d).arg(x)));
            QVERIFY2(qAbs(y - corrected(0, d).y()) < 0.5,
                     qPrintable(QStringLiteral("right %1 at %2 mm from the top").arg(d).arg(y)));
        }
        // The crop marks outside the top left corner of the middle label of
        // the second row; any ink, as a line thinner than a pixel is grey.
        const QImage gray = pdfread::firstPage(out, work.filePath(tag), 150);
        const auto ink = [](QRgb p) { return qGray(p) < 224; };
        const double left = sheet.labelLeft(1), top = sheet.labelTop(1);
        QVERIFY(near(gray, corrected(left - 2.5, top), 150, ink));
        QVERIFY(near(gray, corrected(left, top - 2.5), 150, ink));
        QVERIFY(!near(gray, corrected(left - 2.5, top + 1), 150, ink));
    }
};

QTEST_MAIN(TestSheetPreview)
#include "tst_sheetpreview.moc"
