// A logged job sent again: the same calls and labels as the first for the
// records chosen, whatever the data holds now; and the history's filters.
#include "support/cupsqueue.h"
#include "support/labeldata.h"

#include "labels/bridges.h"
#include "labels/glabelsbridge.h"
#include "labels/itemquery.h"
#include "labels/labelprograms.h"
#include "labels/labelrun.h"
#include "labels/programautomation.h"
#include "labels/reprint.h"
#include "localdb/printhistory.h"
#include "localdb/printlog.h"

#include <QtTest>

using namespace tagora;

Q_DECLARE_METATYPE(std::vector<long long>)

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    return p.waitForFinished(60000) ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

LoggedJob readJob(const QString& logPath, long long id)
{
    PrintLog log;
    LoggedJob job;
    if (log.open(logPath) || log.read(id, &job))
        return {};
    return job;
}
} // namespace

class TestReprint : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    int outputs = 0;

    // By documents with header labels: a header, A1 on its account's label,
    // A2 on the long-barcode label; a header, B1 on the default label.
    LabelRunRequest documents(const LabelData& data)
    {
        LabelRunRequest r;
        r.defaultLabel = QStringLiteral("/l/a.lbl");
        r.programCode = 5;
        r.dbPath = data.docs;
        r.sql = BuildItemQuery(LabelQuerySettings(), QueryByDocuments, OrderAscending);
        r.printHeader = true;
        r.headerLabel = QStringLiteral("/l/head.lbl");
        r.priceFormat = QStringLiteral("0.00");
        r.fields = {{"ItemKey", "ItemKey", false}, {"Price", "Price", true}};
        r.log.logPath = PrintLog::pathIn(data.folder);
        r.log.user = QStringLiteral("dana");
        r.road = QStringLiteral("journal");
        return r;
    }

    // A fresh journal for each job, so the label ids it answers with compare.
    QByteArray runToJournal(const LabelRunRequest& r, LabelRunResult* result)
    {
        const QString path = work.filePath(QStringLiteral("journal%1.txt").arg(++outputs));
        AutomationRegistry registry;
        registry.setFallback(std::make_shared<JournalProvider>(path));
        *result = RunLabelProgram(r, registry, nullptr, {});
        return readAll(path);
    }

private slots:
    // The reprint makes the calls a run of exactly the chosen records, with
    // the copies asked for, would make; the prices changed since in the data
    // are not read. Header labels go only where chosen.
    void throughJournal_data()
    {
        QTest::addColumn<std::vector<long long>>("copies");
        QTest::addColumn<QString>("onlyChosen"); // makes the data hold just the chosen records
        QTest::newRow("whole job") << std::vector<long long>() << QString();
        QTest::newRow("second document") << std::vector<long long>{0, 0, 0, 1, 2}
                                         << "UPDATE tTempDocHeaders SET Include = 0 WHERE Number = 100";
        QTest::newRow("chosen copies") << std::vector<long long>{1, 5, 0, 0, 0}
                                       << "UPDATE tTempDocHeaders SET Include = 0 WHERE Number = 101;"
                                          "UPDATE tTempDocLines SET Include = 0 WHERE HeadNumber = 100 AND LineNum = 2;"
                                          "UPDATE tTempDocLines SET Copies = 5 WHERE HeadNumber = 100 AND LineNum = 1";
    }
    void throughJournal()
    {
        QFETCH(std::vector<long long>, copies);
        QFETCH(QString, onlyChosen);
        LabelData data(QStringLiteral("UPDATE tAccountDef SET LabelName = '/l/own.lbl', FldID = 2, FldMaxLen = 13,"
                                      " Label2Name = '/l/long.lbl'"));
        const LabelRunRequest r = documents(data);
        LabelRunResult first;
        runToJournal(r, &first);
        QCOMPARE(int(first.status), int(LabelRunResult::Status::Done));
        if (!onlyChosen.isEmpty())
            QVERIFY(!data.exec(onlyChosen));
        LabelRunResult expectedRun;
        const QByteArray expected = runToJournal(r, &expectedRun);
        QVERIFY(!expected.isEmpty());
        QVERIFY(!data.exec(QStringLiteral("UPDATE tItems SET Price = 99")));

        ReprintRequest rr;
        rr.copies = copies;
        rr.programCode = r.programCode;
        rr.log = r.log;
        rr.road = QStringLiteral("journal");
        const QString path = work.filePath(QStringLiteral("journal%1.txt").arg(++outputs));
        AutomationRegistry registry;
        registry.setFallback(std::make_shared<JournalProvider>(path));
        const LoggedJob logged = readJob(r.log.logPath, first.jobId);
        QCOMPARE(logged.records.size(), size_t(5));
        const LabelRunResult again = ReprintJob(logged, rr, registry);
        QVERIFY2(again.status == LabelRunResult::Status::Done, qPrintable(again.message));
        QCOMPARE(QString::fromUtf8(readAll(path)).split(QLatin1Char('\n')), QString::fromUtf8(expected).split(QLatin1Char('\n')));

        const LoggedJob reprint = readJob(r.log.logPath, again.jobId);
        QCOMPARE(reprint.reprintOf, first.jobId);
        QCOMPARE(int(reprint.outcome), int(JobOutcome::Printed));
        QCOMPARE(reprint.labelCount, expectedRun.receipt.labels);
        QCOMPARE(reprint.recordCount, expectedRun.receipt.records);
    }

    // Through the gLabels bridge into the private queue: the reprint's PDF
    // reads as a first print of the chosen records does.
    void throughGlabels_data()
    {
        QTest::addColumn<std::vector<long long>>("copies");
        QTest::addColumn<QString>("onlyChosen");
        QTest::newRow("whole job") << std::vector<long long>() << QString();
        QTest::newRow("chosen copies") << std::vector<long long>{0, 3} << "UPDATE tItems SET Copies = 3 WHERE ItemKey = 'A2'";
    }
    void throughGlabels()
    {
        QFETCH(std::vector<long long>, copies);
        QFETCH(QString, onlyChosen);
        if (const QString why = cupsqueue::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        for (const char* tool : {"glabels-3-batch", "pdftotext"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP("glabels-3-batch or poppler-utils is not installed");
        LabelData data;
        QString error;
        const QString label = DemoGlabelsLabel(work.path(), &error);
        QVERIFY2(!label.isEmpty(), qPrintable(error));
        QTemporaryDir jobs;
        const QString queue = QString::fromLatin1(cupsqueue::kPdfQueue);
        auto print = [&](const std::function<LabelRunResult(const AutomationRegistry&, std::shared_ptr<PrintReceipt>)>& job) {
            auto receipt = std::make_shared<PrintReceipt>();
            BridgeOptions options;
            options.printer = queue;
            options.jobFolder = jobs.path();
            options.receipt = receipt;
            AutomationRegistry registry;
            registry.setFallback(MakeBridgeProvider(QStringLiteral("glabels"), options));
            cupsqueue::clear(queue);
            const LabelRunResult result = job(registry, receipt);
            const QString out = result.status == LabelRunResult::Status::Done ? cupsqueue::waitForJob(queue) : QString();
            return std::make_pair(result, out.isEmpty() ? QString() : pdfText(out));
        };

        LabelQuerySettings q;
        q.itemRangeCriteria = QStringLiteral(" And ItemKey <= 'A2'");
        LabelRunRequest r;
        r.defaultLabel = label;
        r.programCode = 5;
        r.dbPath = data.docs;
        r.sql = BuildItemQuery(q, QueryByItems, OrderAscending);
        r.priceFormat = QStringLiteral("0.00");
        r.fields = {{"ItemKey", "ItemKey", false}, {"ItemName", "ItemName", false}, {"Price", "Price", true}};
        r.log.logPath = PrintLog::pathIn(data.folder);
        r.road = QStringLiteral("glabels");
        auto run = [&](const AutomationRegistry& registry, std::shared_ptr<PrintReceipt> receipt) {
            LabelRunRequest withReceipt = r;
            withReceipt.receipt = receipt;
            return RunLabelProgram(withReceipt, registry, nullptr, {});
        };
        const auto [first, firstText] = print(run);
        QVERIFY2(first.status == LabelRunResult::Status::Done, qPrintable(first.message));
        if (!onlyChosen.isEmpty()) {
            QVERIFY(!data.exec(onlyChosen));
            q.itemRangeCriteria = QStringLiteral(" And ItemKey = 'A2'");
            r.sql = BuildItemQuery(q, QueryByItems, OrderAscending);
        }
        const auto [expectedRun, expected] = onlyChosen.isEmpty() ? std::make_pair(first, firstText) : print(run);
        QVERIFY(!expected.isEmpty());
        QVERIFY(!data.exec(QStringLiteral("UPDATE tItems SET Price = 99, ItemName = 'Changed'")));

        const LoggedJob logged = readJob(r.log.logPath, first.jobId);
        const auto [again, text] = print([&](const AutomationRegistry& registry, std::shared_ptr<PrintReceipt> receipt) {
            ReprintRequest rr;
            rr.copies = copies;
            rr.programCode = 5;
            rr.receipt = receipt;
            rr.log = r.log;
            rr.road = QStringLiteral("glabels");
            return ReprintJob(logged, rr, registry);
        });
        QVERIFY2(again.status == LabelRunResult::Status::Done, qPrintable(again.message));
        QCOMPARE(text, expected);
        const LoggedJob reprint = readJob(r.log.logPath, again.jobId);
        QCOMPARE(reprint.reprintOf, first.jobId);
        QCOMPARE(reprint.printer, queue);
        QCOMPARE(reprint.cupsJobs.size(), 1);
    }

    // A direct job logged without its design cannot be laid out again.
    void directJobIsRefused()
    {
        LabelData data;
        LoggedJob direct;
        direct.id = 1;
        direct.road = QStringLiteral("direct");
        LoggedRecord record;
        record.values = {{"ItemKey", "A1"}};
        record.copies = 1;
        direct.records.push_back(record);
        ReprintRequest rr;
        rr.programCode = 5;
        rr.log.logPath = PrintLog::pathIn(data.folder);
        const QString path = work.filePath(QStringLiteral("direct.txt"));
        AutomationRegistry registry;
        registry.setFallback(std::make_shared<JournalProvider>(path));
        const LabelRunResult result = ReprintJob(direct, rr, registry);
        QCOMPARE(int(result.status), int(LabelRunResult::Status::Failed));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(rr.log.logPath));
    }

    // Days run from midnight to midnight, the last moments of a day included;
    // a job is found by any of its records' documents and items.
    void historyFilter_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<long long>("document");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QList<long long>>("jobs");
        const QDate d10(2026, 1, 10), d11(2026, 1, 11);
        QTest::newRow("all, newest first") << QDate() << QDate() << 0LL << QString() << QList<long long>{3, 2, 1};
        QTest::newRow("from a day") << d11 << QDate() << 0LL << QString() << QList<long long>{3, 2};
        QTest::newRow("to a day's last moment") << QDate() << d11 << 0LL << QString() << QList<long long>{2, 1};
        QTest::newRow("one day") << d10 << d10 << 0LL << QString() << QList<long long>{1};
        QTest::newRow("document of a later record") << QDate() << QDate() << 101LL << QString() << QList<long long>{2};
        QTest::newRow("item") << QDate() << QDate() << 0LL << QString("A1") << QList<long long>{3, 1};
        QTest::newRow("document and item of different jobs") << QDate() << QDate() << 100LL << QString("B1")
                                                             << QList<long long>{};
    }
    void historyFilter()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(long long, document);
        QFETCH(QString, item);
        QFETCH(QList<long long>, jobs);
        QTemporaryDir folder;
        const QString path = PrintLog::pathIn(folder.path());
        {
            PrintLog log;
            QVERIFY(!log.open(path));
            auto add = [&](const QString& when, std::vector<LoggedRecord> records) {
                LoggedJob j;
                j.when = QDateTime::fromString(when, Qt::ISODateWithMs);
                j.road = QStringLiteral("journal");
                j.records = std::move(records);
                return !log.begin(j);
            };
            auto rec = [](long long doc, const QString& key) {
                LoggedRecord r;
                r.docNumber = doc;
                r.itemKey = key;
                r.copies = 1;
                return r;
            };
            QVERIFY(add("2026-01-10T10:00:00.000", {rec(100, "A1")}));
            QVERIFY(add("2026-01-11T23:59:59.500", {rec(0, {}), rec(101, "B1")}));
            QVERIFY(add("2026-01-12T00:00:00.000", {rec(0, "A1")}));
        }
        DbError e;
        QList<long long> found;
        for (const LoggedJob& j : ListJobs(path, HistoryFilter{from, to, document, item}, &e))
            found << j.id;
        QVERIFY2(!e, qPrintable(e.message));
        QCOMPARE(found, jobs);
    }
};

QTEST_GUILESS_MAIN(TestReprint)
#include "tst_reprint.moc"
