// Printing for real from the print button: the marked items through a
// bridge chosen in the settings, out to paper's stand-ins (a PDF, a socket).
#include "support/cardfixture.h"
#include "support/cupsqueue.h"
#include "support/labeldata.h"

#include "labels/glabelsbridge.h"
#include "localdb/printlog.h"
#include "platform/printercatalog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QtTest>

using namespace tagora;

namespace {
// The marked items of the label data, with barcodes a label can carry:
// A1 2 copies, A2 1, B1 3, printed sheets-wise (first to last).
const QString kBarcodes = QStringLiteral("UPDATE tItems SET BarCode = '7290000000022' WHERE ItemKey = 'A2';"
                                         "UPDATE tItems SET BarCode = '7290000000039' WHERE ItemKey = 'B1';"
                                         "UPDATE tItems SET ItemName = 'בורג O''Neil' WHERE ItemKey = 'A1';");

// Why a case cannot run here: a program it needs is missing, or the suite's CUPS server.
QString missing(const QStringList& programs, bool cups = true)
{
    for (const QString& program : programs)
        if (QStandardPaths::findExecutable(program).isEmpty())
            return program + " is not installed";
    return cups ? cupsqueue::unavailable() : QString();
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(program), args);
    return p.waitForFinished(120000) ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

std::unique_ptr<CardFixture> printingCard(const LabelData& data, const QString& label, const QString& automation,
                                          const QStringList& printers = {})
{
    auto f = std::make_unique<CardFixture>(QStringLiteral("[Automation]\n%1\n[GeneralParams]\nDBPath=%2\nLabelName=%3\n"
                                                          "OptOLE0=True\n")
                                               .arg(automation, data.folder, label)
                                               .toUtf8(),
                                           printers);
    f->c<QRadioButton>("OptPrinter(0)")->setChecked(true);
    for (int row : {0, 1, 4, 6})
        f->c<QCheckBox>(QStringLiteral("ChkFldSend(%1)").arg(row))->setChecked(true);
    return f;
}
} // namespace

class TestPrinting : public QObject {
    Q_OBJECT
    QTemporaryDir work;

private slots:
    void init() { qputenv("Temp", work.filePath(QStringLiteral("temp")).toUtf8()); }
    void cleanup() { qunsetenv("Temp"); }

    // A direct job printed again from the history: the same page, from the
    // logged values and design, whatever the items hold since; logged as a
    // reprint of the first.
    void directJobPrintsAgain()
    {
        if (const QString why = missing({"chromium", "pdftotext"}); !why.isEmpty())
            QSKIP(qPrintable(why));
        LabelData data(kBarcodes);
        const auto f = printingCard(data, QString(),
                                    "[DirectLabel]\nPageAutoPrint=-1\nPageRows=6\nPageCols=3\n"
                                    "[LabelDef0]\nUseCell=-1\nFldID=1\nViewType=0\nFontSize=10\n"
                                    "[LabelDef1]\nUseCell=-1\nFldID=4\nViewType=0\nFontSize=10",
                                    {cupsqueue::kPdfQueue});
        f->c<QRadioButton>("OptOLE(3)")->setChecked(true);
        auto* printers = f->c<QComboBox>("cmbPrinter");
        printers->setCurrentIndex(printers->findText(cupsqueue::kPdfQueue));
        cupsqueue::clear(cupsqueue::kPdfQueue);
        f->c<QPushButton>("cmdPrintItmes")->click();
        const QString first = run("pdftotext", {cupsqueue::waitForJob(cupsqueue::kPdfQueue), "-"});
        QVERIFY2(first.contains("Nut"), qPrintable(first));

        QVERIFY(!data.exec("UPDATE tItems SET ItemName = 'changed', Price = 99"));
        cupsqueue::clear(cupsqueue::kPdfQueue);
        f->dialogs->drive = [](QDialog& d) { d.findChild<QPushButton*>("cmdReprintJob")->click(); };
        f->c<QPushButton>("cmdPrintHistory")->click();
        QCOMPARE(f->prompt->criticalCount(), 0);
        QCOMPARE(run("pdftotext", {cupsqueue::waitForJob(cupsqueue::kPdfQueue), "-"}), first);
        PrintLog log;
        QVERIFY(!log.open(PrintLog::pathIn(data.folder)));
        const std::vector<long long> ids = log.jobIds();
        QCOMPARE(ids.size(), size_t(2));
        LoggedJob again;
        QVERIFY(!log.read(ids[0], &again));
        QCOMPARE(again.reprintOf, ids[1]);
        QCOMPARE(int(again.outcome), int(JobOutcome::Printed));
    }

    // Every road confirms what it did on the status line: the labels and the
    // records, and the printer with the job CUPS holds, or the file; a job
    // that did not print says why and is not confirmed. The print log holds
    // the job with its road, records, copies and CUPS job, or its failure.
    void confirmation_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("queue"); // the printer chosen; empty: none
        QTest::addColumn<QString>("names"); // what the line names besides the counts; empty: the CUPS job
        QTest::addColumn<QString>("road");
        QTest::newRow("gLabels to CUPS") << "[Automation]\nBridge=glabels" << cupsqueue::kPdfQueue << "" << "glabels";
        QTest::newRow("gLabels into a file") << "[Automation]\nBridge=glabels" << "" << "tgrlab-001.pdf" << "glabels";
        QTest::newRow("ZPL to CUPS") << "[Automation]\nBridge=zpl" << cupsqueue::kPdfQueue << "" << "zpl";
        QTest::newRow("journal") << "[Automation]\nJournalFile=%1/j.journal" << "" << "j.journal" << "journal";
        const QString direct = "[DirectLabel]\nPageAutoPrint=%2\nPageRows=6\nPageCols=3\n"
                               "[LabelDef0]\nUseCell=-1\nFldID=1\nViewType=0\nFontSize=10";
        QTest::newRow("direct to CUPS") << QString(direct).replace("%2", "-1") << cupsqueue::kPdfQueue << "" << "direct";
        QTest::newRow("direct to the browser") << QString(direct).replace("%2", "0") << "" << "tgrlab1.htm" << "direct";
        QTest::newRow("refused by CUPS") << "[Automation]\nBridge=glabels" << cupsqueue::kRejectQueue << "-" << "glabels";
    }

    void confirmation()
    {
        QFETCH(QString, settings);
        QFETCH(QString, queue);
        QFETCH(QString, names);
        QFETCH(QString, road);
        if (const QString why = missing({"glabels-3-batch", "chromium"}); !why.isEmpty())
            QSKIP(qPrintable(why));
        LabelData data(kBarcodes);
        QString error;
        const QString label = settings.contains("zpl") ? DemoLabel(work.filePath("labels"), "demo-item.zpl", &error)
                                                       : DemoGlabelsLabel(work.filePath("labels"), &error);
        QVERIFY2(!label.isEmpty(), qPrintable(error));
        QDir(work.filePath("temp/tgrlab")).removeRecursively();
        const auto f = printingCard(data, label, QString(settings).replace("%1", work.path()), {cupsqueue::kPdfQueue, cupsqueue::kRejectQueue});
        if (settings.contains("[DirectLabel]"))
            f->c<QRadioButton>("OptOLE(3)")->setChecked(true);
        auto* printers = f->c<QComboBox>("cmbPrinter");
        printers->setCurrentIndex(queue.isEmpty() ? -1 : printers->findText(queue));
        const int before = queue.isEmpty() ? 0 : cupsqueue::lastJob(queue);
        if (!queue.isEmpty())
            cupsqueue::clear(queue);
        f->c<QPushButton>("cmdPrintItmes")->click();
        const QString line = f->card->message();
        PrintLog log;
        QVERIFY(!log.open(PrintLog::pathIn(data.folder)));
        const std::vector<long long> ids = log.jobIds();
        QCOMPARE(ids.size(), size_t(1));
        LoggedJob logged;
        QVERIFY(!log.read(ids[0], &logged));
        QCOMPARE(logged.road, road);
        QCOMPARE(logged.records.size(), size_t(3));
        long long copies = 0;
        for (const LoggedRecord& r : logged.records)
            copies += r.copies;
        QCOMPARE(copies, 6LL);
        // The first record's values, as sent, sheets-wise: its key and barcode
        // (its name on the direct label's one line).
        QStringList sent;
        for (const auto& [name, value] : logged.records[0].values)
            sent << value;
        QVERIFY2(road == "direct" ? sent.contains(QStringLiteral("בורג O'Neil"))
                                  : sent.contains("A1") && sent.contains("7290000000015"),
                 qPrintable(sent.join('|')));
        if (names == "-") {
            QCOMPARE(f->prompt->criticalCount(), 1);
            QVERIFY2(!line.contains("הודפסו"), qPrintable(line));
            QCOMPARE(int(logged.outcome), int(JobOutcome::Failed));
            QCOMPARE(logged.reached, 0LL);
            QVERIFY(!logged.message.isEmpty());
            return;
        }
        // A page opened in the browser is not known to be printed.
        QCOMPARE(int(logged.outcome), int(names.endsWith(".htm") ? JobOutcome::Shown : JobOutcome::Printed));
        QCOMPARE(f->prompt->criticalCount(), 0);
        QVERIFY2(line.contains("6 מדבקות מתוך 3 רשומות"), qPrintable(line));
        if (!queue.isEmpty()) {
            QVERIFY(!cupsqueue::waitForJob(queue).isEmpty());
            const int job = cupsqueue::lastJob(queue);
            QVERIFY(job > before);
            QVERIFY2(line.contains(queue) && line.contains(QStringLiteral("(עבודה %1)").arg(job)), qPrintable(line));
            QCOMPARE(logged.printer, queue);
            QCOMPARE(logged.cupsJobs, QList<int>{job});
        } else {
            QVERIFY2(line.contains(names), qPrintable(line));
        }
    }

    // A new user's first print on Linux goes somewhere that works: direct
    // labels to the default printer when there is one, else the gLabels
    // sample (written into the data folder) through its bridge.
    void firstPrintWorks_data()
    {
        QTest::addColumn<QString>("defaultPrinter");
        QTest::newRow("default printer") << QString(cupsqueue::kPdfQueue);
        QTest::newRow("no default printer") << QString();
    }

    void firstPrintWorks()
    {
        QFETCH(QString, defaultPrinter);
        if (const QString why = missing({"glabels-3-batch", "chromium", "pdftotext"}); !why.isEmpty())
            QSKIP(qPrintable(why));
        LabelData data(kBarcodes);
        QDir(work.filePath("temp/tgrlab")).removeRecursively();
        QTemporaryDir dir;
        QFile ini(dir.filePath("Tagora.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly) && ini.write(QStringLiteral("[GeneralParams]\nDBPath=%1\n").arg(data.folder).toUtf8()));
        ini.close();
        Services s;
        s.settings = std::make_shared<IniSettingsStore>(ini.fileName());
        auto prompt = std::make_shared<ScriptedPrompt>(nullptr);
        s.prompt = prompt;
        s.dialogs = std::make_shared<TestDialogRunner>();
        s.pages = std::make_shared<RecordingViewer>();
        s.printers = std::make_shared<FixedPrinterCatalog>(QStringList{cupsqueue::kPdfQueue}, defaultPrinter);
        MainCard card(nullptr, s);
        card.resize(1280, 600);
        card.show();
        prompt->clear();
        cupsqueue::clear(cupsqueue::kPdfQueue);
        card.control<QPushButton>("cmdPrintItmes")->click();
        QCOMPARE(prompt->lines(), QStringList());
        QString pdf;
        if (defaultPrinter.isEmpty()) {
            const QStringList kept = QDir(work.filePath("temp/tgrlab")).entryList({"tgrlab-*.pdf"});
            QCOMPARE(kept.size(), 1);
            pdf = work.filePath("temp/tgrlab/" + kept.first());
            QVERIFY(QFileInfo::exists(data.folder + "/labels/demo-item.glabels"));
        } else {
            pdf = cupsqueue::waitForJob(cupsqueue::kPdfQueue);
            QVERIFY(!pdf.isEmpty());
        }
        // The items are on the labels, not blank labels.
        const QString text = run("pdftotext", {pdf, "-"});
        QVERIFY2(text.contains("Nut"), qPrintable(text));
        QVERIFY2(card.message().contains("6 מדבקות מתוך 3 רשומות"), qPrintable(card.message()));
    }
};

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
