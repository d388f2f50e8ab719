// The page of the demo company's labels as a browser shows it: rendered by
// headless Chromium, and every barcode on it read back by a barcode reader.
#include "support/cardfixture.h"
#include "support/dbrows.h"
#include "support/erpfixture.h"
#include "support/pdfread.h"

#include "erp/connparams.h"
#include "erp/itemimport.h"
#include "labels/directlayout.h"
#include "localdb/schema.h"
#include "platform/pageviewer.h"

#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace tagora;

// Runs the whole print job against a demo database, has a headless browser screenshot the page,
// and requires every barcode read from the screenshot to match the items' barcodes.
class TestDirectBrowser : public QObject {
    Q_OBJECT
    OdbcSandbox odbc;
    // Holds the data folder, the job's temp folder, the browser profile and the screenshot for
    // this one test.
    QTemporaryDir work;

private slots:
    void barcodesReadBackFromTheRenderedPage()
    {
        const QString chromium = QStandardPaths::findExecutable("chromium");
        const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
        // A missing program fails the test rather than skipping it.
        QVERIFY2(!chromium.isEmpty() && !zbarimg.isEmpty(), "chromium and zbarimg are installed by the setup");

        odbc.addDemo("TagoraPage", DemoOptions{});
        const QString data = work.filePath("data");
        // The check expects a false or empty result when the folder is ready.
        QVERIFY(!PrepareDataFolder(data));
        ReadError e;
        const ErpReadContext ctx{BuildConnString("TagoraPage", "sa", QVariant(), "", 2)};
        QVERIFY(ReadItemPriority(ctx, data + "/" + dbfiles::Items, {}, {}, false, 1, 1, false, false, &e));
        DbError de;
        QVERIFY(!CreateTempDocsDB(data + "/" + dbfiles::Config, data + "/" + dbfiles::Items, data + "/" + dbfiles::TempDocs, &de).isEmpty());
        // Every item is marked for printing with one copy, so each barcode should appear once on
        // the page, one row each in the expected list.
        QVERIFY(!execOn(data + "/" + dbfiles::Items, "UPDATE tItems SET PrintLabel = 1, Copies = 1"));
        // Items with an empty barcode get no picture and are left out; the list is sorted, so the
        // last comparison needs the reader's list in that same order.
        const QStringList expected = rows(data + "/" + dbfiles::Items,
                                          "SELECT 'CODE-128:' || BarCode FROM tItems WHERE BarCode <> '' ORDER BY 1");
        QVERIFY(expected.size() > 10);

        // One page with a cell for every label: a barcode, the name, the price.
        const QString temp = work.filePath("temp");
        // Sends the job folder under the test's own work folder.
        qputenv("Temp", temp.toUtf8());
        // The bar type must draw CODE-128, or the reader's symbology will not match the expected
        // prefix.
        CardFixture f(QStringLiteral("[GeneralParams]\nDBPath=%1\nOptOLE3=True\nOptOLE0=False\n"
                                     "[LabelDef0]\nUseCell=-1\nFldID=1\n"
                                     "[LabelDef1]\nUseCell=-1\nFldID=4\nViewType=1\n"
                                     "[LabelDef2]\nUseCell=-1\nFldID=6\nPrefix=מחיר:\n"
                                     "[LabelBar]\nBarType=2\nDimX=0.01\nBarHeight=0.3\nUserResoX=0\nUserResoY=0\nShowDesc=-1\n"
                                     "[DirectLabel]\nPageRows=14\nPageCols=3\n").arg(data).toUtf8());
        f.c<QPushButton>("cmdPrintItmes")->click();
        QVERIFY2(f.prompt->lines().isEmpty(), qPrintable(f.prompt->lines().join('\n')));
        QCOMPARE(f.pages->shown.size(), 1);
        qunsetenv("Temp");
        // The click leaves the shared layout filled in; reset it so nothing later in the process
        // inherits it.
        directLabelLayout() = DirectLabelLayout{};

        const QString png = work.filePath("page.png");
        QProcess browser;
        browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                 "--hide-scrollbars", "--user-data-dir=" + work.filePath("profile"),
                                 // The A4 page at the printer's 300 dpi, as the pictures were drawn.
                                 "--window-size=794,1123", "--force-device-scale-factor=3.125", "--screenshot=" + png,
                                 QUrl::fromLocalFile(f.pages->shown.first()).toString()});
        QVERIFY(browser.waitForFinished(120000));
        // Without a screenshot, the tail of the browser's error output explains why.
        QVERIFY2(QFile::exists(png), browser.readAllStandardError().right(800).constData());

        const QStringList decoded = pdfread::barcodes({png});
        QCOMPARE(decoded, expected);
    }
};

QTEST_MAIN(TestDirectBrowser)
#include "tst_directbrowser.moc"
