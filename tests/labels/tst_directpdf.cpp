// Direct labels printed automatically: the page goes to the test server's
// queue as a PDF made by headless Chromium, and is read back from there.
#include "support/cardfixture.h"
#include "support/cupsqueue.h"
#include "support/filelimit.h"
#include "support/labeldata.h"
#include "support/pdfread.h"

#include "labels/directlayout.h"
#include "labels/pagepdf.h"
#include "labels/sheetcatalog.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace tagora;

namespace {
constexpr double kMmPerPt = 25.4 / 72.0;

// Why the printing tests cannot run here, or empty text.
QString missingParts()
{
    if (const QString why = cupsqueue::unavailable(); !why.isEmpty())
        return why;
    if (findHeadlessBrowser().isEmpty())
        return QStringLiteral("chromium is not installed");
    return {};
}

// Items K01, K02, … with one label each, in place of the data's own marks.
QString itemsSql(int count)
{
    QStringList rows;
    for (int i = 1; i <= count; ++i)
        rows << QStringLiteral("('K%1', 'Item', '10', '7290000000015', 'pc', 1, 'ILS', 1, 1)").arg(i, 2, 10, QLatin1Char('0'));
    return QStringLiteral("UPDATE tItems SET PrintLabel = 0;"
                          "INSERT INTO tItems (ItemKey, ItemName, ItemSort, BarCode, Unit, Price, Coin, Copies, PrintLabel)"
                          " VALUES ")
        + rows.join(QLatin1Char(',')) + QLatin1Char(';');
}

// The page settings of a sheet in millimetres, as the designer stores a
// catalogue product.
QString sheetSettings(const SheetProduct& p)
{
    const SheetGeometry& s = p.sheet;
    QString ini = QStringLiteral("PageRows=%1\nPageCols=%2\nSheetProduct=%3\n").arg(s.rows).arg(s.cols).arg(p.name);
    const std::pair<const char*, double> mm[] = {{"PaperWidth", s.paper.width()}, {"PaperHeight", s.paper.height()},
                                                 {"SheetTop", s.top},           {"SheetSide", s.side},
                                                 {"LabelWidth", s.labelWidth},  {"LabelHeight", s.labelHeight},
                                                 {"PitchX", s.pitchX},          {"PitchY", s.pitchY}};
    for (const auto& [key, value] : mm)
        ini += QStringLiteral("%1=%2\n").arg(QLatin1String(key)).arg(value, 0, 'g', 10);
    return ini;
}

// A printer of sheets: labels in the records' order, not a roll's reverse.
const QString kSheets = QStringLiteral("OptPrinter0=True\nOptPrinter1=False\n");

struct Job {
    QString pdf;          // what the queue received, kept in the job's folder; empty when nothing
    QStringList messages; // what the control told the user
    int shown = 0;        // pages opened in the browser
};

// One job through the control's print button with the settings `ini`, on
// printer (none: empty) with its calibration. Its Temp is folder/temp.
Job printJob(const QString& ini, const QString& printer, const LabelData& data, const QString& folder,
             const PrinterCalibration& calibration = {})
{
    QDir().mkpath(folder);
    qputenv("Temp", QDir(folder).filePath(QStringLiteral("temp")).toUtf8());
    CardFixture f(QStringLiteral("[GeneralParams]\nDBPath=%1\nOptOLE3=True\nOptOLE0=False\n%2").arg(data.folder, ini).toUtf8(),
                  {QString::fromLatin1(cupsqueue::kPdfQueue), QString::fromLatin1(cupsqueue::kRejectQueue),
                   QString::fromLatin1(cupsqueue::kA4Queue), QString::fromLatin1(cupsqueue::kLetterQueue)});
    if (!calibration.isNone())
        SaveCalibration(printer, calibration, *f.store);
    auto* printers = f.c<QComboBox>(QStringLiteral("cmbPrinter"));
    printers->setCurrentIndex(printer.isEmpty() ? -1 : printers->findText(printer));
    for (const char* queue : {cupsqueue::kPdfQueue, cupsqueue::kA4Queue, cupsqueue::kLetterQueue})
        cupsqueue::clear(QString::fromLatin1(queue));
    f.card->control<QPushButton>(QStringLiteral("cmdPrintItmes"))->click();
    qunsetenv("Temp");
    directLabelLayout() = DirectLabelLayout{};
    Job job{{}, f.prompt->lines(), int(f.pages->shown.size())};
    if (job.messages.isEmpty() && job.shown == 0) {
        const QString sent = cupsqueue::waitForJob(printer);
        job.pdf = QDir(folder).filePath(QStringLiteral("job.pdf"));
        if (sent.isEmpty() || !QFile::copy(sent, job.pdf))
            job.pdf.clear();
    }
    return job;
}

// The box of everything inked on the PDF's first page, read at 300 dpi.
QRectF inkOnFirstPage(const QString& pdf, const QString& folder)
{
    const QImage page = pdfread::firstPage(pdf, QDir(folder).filePath(QStringLiteral("ink")), 300);
    int left = page.width(), right = -1, top = page.height(), bottom = -1;
    for (int y = 0; y < page.height(); ++y) {
        const uchar* line = page.constScanLine(y);
        for (int x = 0; x < page.width(); ++x) {
            if (line[x] >= 128)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    constexpr double mmPerPixel = 25.4 / 300.0;
    return QRectF(QPointF(left, top) * mmPerPixel, QPointF(right + 1, bottom + 1) * mmPerPixel);
}
} // namespace

class TestDirectPdf : public QObject {
    Q_OBJECT
    QTemporaryDir work;

private slots:
    void initTestCase()
    {
        // Choosing the printer makes it the default destination: kept in a
        // folder of the test's own, never the machine's or the user's.
        qputenv("CUPS_SERVERROOT", work.filePath(QStringLiteral("cupsroot")).toUtf8());
        QDir().mkpath(work.filePath(QStringLiteral("cupsroot")));
        qputenv("HOME", work.path().toUtf8());
    }

    void printsOrShows_data()
    {
        QTest::addColumn<bool>("autoPrint");
        QTest::addColumn<QString>("printer");
        QTest::addColumn<bool>("printed"); // the queue received the PDF
        QTest::addColumn<bool>("shown");   // the browser window opened
        QTest::addColumn<bool>("fault");
        QTest::addColumn<bool>("marked"); // false: no item is marked to print
        QTest::newRow("auto print on a printer") << true << QStringLiteral("tagora-pdf") << true << false << false << true;
        QTest::newRow("printer refuses jobs") << true << QStringLiteral("tagora-reject") << false << false << true << true;
        QTest::newRow("auto print, no printer") << true << QString() << false << true << false << true;
        QTest::newRow("printer, no auto print") << false << QStringLiteral("tagora-pdf") << false << true << false << true;
        QTest::newRow("nothing marked") << true << QStringLiteral("tagora-pdf") << false << false << true << false;
    }

    void printsOrShows()
    {
        if (const QString why = missingParts(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(bool, autoPrint);
        QFETCH(QString, printer);
        QFETCH(bool, printed);
        QFETCH(bool, shown);
        QFETCH(bool, fault);
        QFETCH(bool, marked);
        LabelData data(marked ? QString() : QStringLiteral("UPDATE tItems SET PrintLabel = 0"));
        const QString folder = work.filePath(QStringLiteral("shows-%1").arg(QTest::currentDataTag()));
        const Job job = printJob(QStringLiteral("[LabelDef0]\nUseCell=-1\nFldID=4\nViewType=1\n[LabelDef1]\nUseCell=-1\nFldID=1\n"
                                                "[LabelBar]\nBarType=2\nDimX=0.01\nBarHeight=0.3\nUserResoX=0\nUserResoY=0\n"
                                                "[DirectLabel]\nPageRows=8\nPageCols=2\nPageAutoPrint=%1\n")
                                     .arg(autoPrint ? QStringLiteral("-1") : QStringLiteral("0")),
                                 printer, data, folder);
        QCOMPARE(job.shown, shown ? 1 : 0);
        QCOMPARE(job.messages.size(), fault ? 1 : 0);
        // The PDF the printer did not take stays for the user, named.
        const QString kept = QDir(folder).filePath(QStringLiteral("temp/tgrlab/tgrlab1.pdf"));
        if (fault && marked)
            QVERIFY2(job.messages.first().startsWith(QStringLiteral("תקלה: ")) && job.messages.first().contains(printer)
                         && job.messages.first().contains(kept) && QFileInfo::exists(kept),
                     qPrintable(job.messages.first()));
        QCOMPARE(QFileInfo::exists(cupsqueue::outputFile(cupsqueue::kPdfQueue)), printed);
        if (!printed)
            return;
        // Every label with its copies: Bolt twice, Nut once, Washer (no barcode) three times.
        const QString words = QString::fromUtf8(pdfread::outputOf(QStringLiteral("pdftotext"), {job.pdf, QStringLiteral("-")}));
        QCOMPARE(words.count(QStringLiteral("Bolt")), 2);
        QCOMPARE(words.count(QStringLiteral("Nut")), 1);
        QCOMPARE(words.count(QStringLiteral("Washer")), 3);
    }

    // One sheet to a page on the queue's paper: as many pages as the labels
    // fill, none blank, and every label's text inside its own cell, at the
    // same place in every cell of every page.
    void pagesAndRows_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("product"); // empty: rows x cols dividing the paper
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("labels");
        const QString a4 = QLatin1String(cupsqueue::kA4Queue);
        const QString letter = QLatin1String(cupsqueue::kLetterQueue);
        QTest::newRow("3x2 on A4, a full sheet") << a4 << QString() << 3 << 2 << 6;
        QTest::newRow("3x2 on A4, one over") << a4 << QString() << 3 << 2 << 7;
        QTest::newRow("6x3 on Letter, one under") << letter << QString() << 6 << 3 << 17;
        QTest::newRow("Avery L7160 on A4, one under") << a4 << QStringLiteral("Avery L7160") << 0 << 0 << 20;
    }

    void pagesAndRows()
    {
        if (const QString why = missingParts(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(QString, queue);
        QFETCH(QString, product);
        QFETCH(int, rows);
        QFETCH(int, cols);
        QFETCH(int, labels);
        const QSizeF paper = queue == QLatin1String(cupsqueue::kLetterQueue) ? paperLetter() : paperA4();
        // Where each label belongs: the catalogue's sheet, or the paper less
        // 10 mm all round in equal cells; first column at the right.
        const double width = (paper.width() - 20) / cols, height = (paper.height() - 20) / rows;
        SheetGeometry sheet{paper, 10, 10, width, height, width, height, rows, cols};
        QString page = QStringLiteral("PageRows=%1\nPageCols=%2\n").arg(rows).arg(cols);
        if (!product.isEmpty()) {
            const auto found = FindSheetProduct(product);
            if (!found)
                QSKIP("gLabels' catalogue is not installed (glabels-data)");
            sheet = found->sheet;
            page = sheetSettings(*found);
        }

        LabelData data(itemsSql(labels));
        const Job job = printJob(kSheets + "[LabelDef0]\nUseCell=-1\nFldID=0\nViewType=0\n[DirectLabel]\nPageAutoPrint=-1\n" + page,
                                 queue, data, work.filePath(QStringLiteral("rows-%1").arg(QTest::currentDataTag())));
        QVERIFY2(!job.pdf.isEmpty(), qPrintable(job.messages.join(QLatin1Char('\n'))));

        const int perSheet = sheet.rows * sheet.cols;
        QVector<QSizeF> sizes;
        const QVector<pdfread::Word> words = pdfread::words(job.pdf, &sizes);
        QCOMPARE(sizes.size(), (labels + perSheet - 1) / perSheet);
        for (const QSizeF& size : sizes)
            QVERIFY2(std::abs(size.width() - paper.width()) <= kMmPerPt && std::abs(size.height() - paper.height()) <= kMmPerPt,
                     qPrintable(QStringLiteral("page of %1 x %2 mm").arg(size.width()).arg(size.height())));
        QCOMPARE(words.size(), labels);
        QPointF firstOffset;
        for (int i = 0; i < labels; ++i) {
            const QString key = QStringLiteral("K%1").arg(i + 1, 2, 10, QLatin1Char('0'));
            const auto word = std::find_if(words.begin(), words.end(), [&](const pdfread::Word& w) { return w.text == key; });
            QVERIFY2(word != words.end(), qPrintable(key));
            const int place = i % perSheet;
            const int r = place / sheet.cols, c = place % sheet.cols;
            const QRectF cell(sheet.labelLeft(c), sheet.labelTop(r), sheet.labelWidth, sheet.labelHeight);
            QString where;
            QDebug(&where) << key << "on page" << word->page + 1 << "at" << word->box << "in its cell" << cell;
            QVERIFY2(word->page == i / perSheet && cell.contains(word->box), qPrintable(where));
            // The same place in every cell: the pitch holds across the
            // sheet and from page to page.
            const QPointF offset = word->box.center() - cell.center();
            if (i == 0)
                firstOffset = offset;
            QVERIFY2(std::abs(offset.x() - firstOffset.x()) <= 0.3 && std::abs(offset.y() - firstOffset.y()) <= 0.3,
                     qPrintable(where));
        }
    }

    // The first label of a catalogue sheet lands on the label's corner, moved
    // by the queue's calibration: a barcode as tall as the label is cut by its
    // edges, so its bars span the label's top to bottom, centred across it.
    void firstLabelCorner_data()
    {
        QTest::addColumn<double>("offsetX");
        QTest::addColumn<double>("offsetY");
        QTest::addColumn<double>("scale"); // per mille
        QTest::newRow("no calibration") << 0.0 << 0.0 << 0.0;
        QTest::newRow("offset and +20 per mille") << 3.0 << -2.0 << 20.0;
    }

    void firstLabelCorner()
    {
        if (const QString why = missingParts(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(double, offsetX);
        QFETCH(double, offsetY);
        QFETCH(double, scale);
        const auto product = FindSheetProduct(QStringLiteral("Avery 5160"));
        if (!product)
            QSKIP("gLabels' catalogue is not installed (glabels-data)");
        const SheetGeometry& sheet = product->sheet;
        QCOMPARE(sheet.labelHeight, 25.4); // one inch: 600 rows of the queue's 600 dpi

        LabelData data(itemsSql(1));
        const QString folder = work.filePath(QStringLiteral("corner-%1").arg(QTest::currentDataTag()));
        const Job job = printJob(kSheets + "[LabelDef0]\nUseCell=-1\nFldID=4\nViewType=1\n[LabelBar]\nBarType=2\nDimX=0.01\n"
                                     "BarHeight=1\nUserResoX=0\nUserResoY=0\nShowDesc=0\n[DirectLabel]\nPageAutoPrint=-1\n"
                                     + sheetSettings(*product),
                                 QLatin1String(cupsqueue::kLetterQueue), data, folder, {offsetX, offsetY, scale});
        QVERIFY2(!job.pdf.isEmpty(), qPrintable(job.messages.join(QLatin1Char('\n'))));
        const QRectF ink = inkOnFirstPage(job.pdf, folder);
        QVERIFY(!ink.isEmpty());

        const double w = sheet.paper.width(), s = 1 + scale / 1000;
        const QPointF corner = pdfread::calibrated(w, {sheet.labelLeft(0) + sheet.labelWidth, sheet.labelTop(0)}, offsetX, offsetY, scale);
        const double bottom = pdfread::calibrated(w, {0, sheet.labelTop(0) + sheet.labelHeight}, offsetX, offsetY, scale).y();
        const QPointF measured(ink.center().x() + s * sheet.labelWidth / 2, ink.top());
        QString where;
        QDebug(&where) << "top right corner" << measured << "bottom" << ink.bottom() << "expected" << corner << bottom;
        QVERIFY2(std::abs(measured.x() - corner.x()) <= 0.5 && std::abs(measured.y() - corner.y()) <= 0.5
                     && std::abs(ink.bottom() - bottom) <= 0.5,
                 qPrintable(where));
    }

    // Code 128 read back from the printed page at every narrow bar the designer
    // offers that fits the paper, at 203 and at 600 dots to the inch.
    void barcodesDecode_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("dimX"); // inches
        for (const char* queue : {cupsqueue::kA4Queue, cupsqueue::kLetterQueue}) {
            for (const char* dimX : {"0.0075", "0.01", "0.02", "0.05"})
                QTest::addRow("%s, %s in", queue, dimX) << QString::fromLatin1(queue) << QString::fromLatin1(dimX);
        }
    }

    void barcodesDecode()
    {
        if (const QString why = missingParts(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(QString, queue);
        QFETCH(QString, dimX);
        LabelData data;
        const QString folder = work.filePath(QStringLiteral("bars-%1").arg(QTest::currentDataTag()));
        const Job job = printJob(kSheets + QStringLiteral("[LabelDef0]\nUseCell=-1\nFldID=4\nViewType=1\n[LabelBar]\nBarType=2\n"
                                                          "DimX=%1\nBarHeight=0.3\nUserResoX=0\nUserResoY=0\n"
                                                          "[DirectLabel]\nPageAutoPrint=-1\nPageRows=6\nPageCols=1\n")
                                               .arg(dimX),
                                 queue, data, folder);
        QVERIFY2(!job.pdf.isEmpty(), qPrintable(job.messages.join(QLatin1Char('\n'))));
        QStringList decoded = pdfread::pdfBarcodes(job.pdf, folder);
        decoded.removeDuplicates();
        QCOMPARE(decoded, QStringList({QStringLiteral("CODE-128:7290000000015"), QStringLiteral("CODE-128:72900000000280")}));
    }

    // A disk that fills while the browser writes the PDF stops the job with a
    // message, and nothing reaches the printer. On a small file system the
    // browser ends well and leaves a cut PDF; under a file size limit it writes
    // nothing or stops; a PDF cut before startxref reads as whole to Poppler.
    void cutPdfIsNotSent_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        const QString cut = QStringLiteral("קובץ ה-PDF אינו שלם");
        QTest::newRow("small disk fills") << QStringLiteral("disk") << cut;
        QTest::newRow("file size limit") << QStringLiteral("limit") << QStringLiteral("הדפדפן לא הפיק");
        QTest::newRow("cut before startxref") << QStringLiteral("startxref") << cut;
    }

    void cutPdfIsNotSent()
    {
        if (const QString why = missingParts(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(QString, how);
        QFETCH(QString, message);
        const QString folder = work.filePath(QStringLiteral("cut-%1").arg(how));
        const QString temp = QDir(folder).filePath(QStringLiteral("temp"));
        QVERIFY(QDir().mkpath(temp));
        LabelData data(itemsSql(12));
        const QString queue = QString::fromLatin1(cupsqueue::kPdfQueue);
        QStringList messages;
        const auto print = [&] {
            messages = printJob(kSheets + "[LabelDef0]\nUseCell=-1\nFldID=0\nViewType=0\n"
                                          "[DirectLabel]\nPageAutoPrint=-1\nPageRows=3\nPageCols=2\n",
                                queue, data, folder)
                           .messages;
        };
        if (how == u"disk") {
            // Room for the page, not for its PDF.
            const LimitedRun run = runOnSmallDisk(temp.toLocal8Bit(), 16 * 1024, [&] {
                print();
                return messages.join(QChar(0x1e)).toUtf8();
            });
            if (!run.ready)
                QSKIP("this process may not mount a small file system");
            QVERIFY(run.exited);
            messages = QString::fromUtf8(run.report).split(QChar(0x1e), Qt::SkipEmptyParts);
        } else if (how == u"limit") {
            const ScopedFileLimit full(16 * 1024);
            print();
        } else {
            // The browser itself, its PDF then cut where a disk could have filled.
            QTemporaryDir bin;
            const QString browser = bin.filePath(QStringLiteral("chromium"));
            QFile script(browser);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\n" + findHeadlessBrowser().toUtf8()
                         + " \"$@\" || exit\n"
                           "for a; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; esac; done\n"
                           "truncate -s \"$(grep -abo startxref \"$out\" | tail -n 1 | cut -d: -f1)\" \"$out\"\n");
            script.close();
            QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            const QByteArray path = qgetenv("PATH");
            qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
            print();
            qputenv("PATH", path);
        }
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith(QStringLiteral("תקלה: ")) && messages.first().contains(message),
                 qPrintable(messages.first()));
        QVERIFY(cupsqueue::waitForJob(queue, 3000).isEmpty());
    }
};

QTEST_MAIN(TestDirectPdf)
#include "tst_directpdf.moc"
