// A logged job sent again: the same calls and labels as the first for the
// records chosen, whatever the data holds now; and the history's filters.
#include "support/columns.h"
#include "support/journalrun.h"
#include "support/labeldata.h"

#include "labels/reprint.h"
#include "localdb/printhistory.h"
#include "localdb/printlog.h"

#include <QtTest>

using namespace tagora;

Q_DECLARE_METATYPE(std::vector<long long>)

namespace {
LoggedJob readJob(const QString& logPath, long long id)
{
    PrintLog log;
    LoggedJob job;
    if (log.open(logPath) || log.read(id, &job))
        return {};
    return job;
}

ReprintRequest reprintOf(const LabelRunRequest& r, const std::vector<long long>& copies = {})
{
    ReprintRequest rr;
    rr.copies = copies;
    rr.programCode = r.programCode;
    rr.receipt = r.receipt;
    rr.log = r.log;
    rr.road = r.road;
    return rr;
}
} // namespace

class TestReprint : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    int outputs = 0;

    // A fresh journal for each job, so the label ids it answers with compare.
    QStringList runToJournal(const std::function<LabelRunResult(const AutomationRegistry&)>& job, LabelRunResult* result)
    {
        const QString path = work.filePath(QStringLiteral("journal%1.txt").arg(++outputs));
        AutomationRegistry registry;
        registry.setFallback(std::make_shared<JournalProvider>(path));
        *result = job(registry);
        return readJournal(path, true);
    }

private slots:
    // The reprint makes the calls a run of exactly the chosen records, with
    // the copies asked for, would make; the prices changed since in the data
    // are not read. Header labels go only where chosen.
    void throughJournal_data()
    {
        // onlyChosen: makes the data hold just the chosen records
        addColumns<std::vector<long long>, QString>({"copies", "onlyChosen"});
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
        QFETCH(std::vector<long long>, copies); QFETCH(QString, onlyChosen);
        // By documents with header labels: a header, A1 on its account's label,
        // A2 on the long-barcode label; a header, B1 on the default label.
        LabelData data("UPDATE tAccountDef SET LabelName = '/l/own.lbl', FldID = 2, FldMaxLen = 13, Label2Name = '/l/long.lbl'");
        LabelRunRequest r = labelRequest(data.docs, 5, QueryByDocuments, {});
        r.printHeader = true;
        r.headerLabel = "/l/head.lbl";
        r.log.logPath = PrintLog::pathIn(data.folder);
        r.log.user = "dana";
        r.road = "journal";
        const auto run = [&](const AutomationRegistry& registry) { return RunLabelProgram(r, registry, nullptr, {}); };
        LabelRunResult first, expectedRun, again;
        runToJournal(run, &first);
        QCOMPARE(int(first.status), int(LabelRunResult::Status::Done));
        if (!onlyChosen.isEmpty())
            QVERIFY(!data.exec(onlyChosen));
        const QStringList expected = runToJournal(run, &expectedRun);
        QVERIFY(!expected.isEmpty());
        QVERIFY(!data.exec("UPDATE tItems SET Price = 99"));

        const LoggedJob logged = readJob(r.log.logPath, first.jobId);
        QCOMPARE(logged.records.size(), size_t(5));
        const QStringList sent = runToJournal([&](const AutomationRegistry& registry) {
            return ReprintJob(logged, reprintOf(r, copies), registry); }, &again);
        QVERIFY2(again.status == LabelRunResult::Status::Done, qPrintable(again.message));
        QCOMPARE(sent, expected);

        const LoggedJob reprint = readJob(r.log.logPath, again.jobId);
        QCOMPARE(reprint.reprintOf, first.jobId);
        QCOMPARE(int(reprint.outcome), int(JobOutcome::Printed));
        QCOMPARE(reprint.labelCount, expectedRun.receipt.labels);
        QCOMPARE(reprint.recordCount, expectedRun.receipt.records);
    }

    // Days run from midnight to midnight, the last moments of a day included;
    // a job is found by any of its records' documents and items.
    void historyFilter_data()
    {
        addColumns<QDate, QDate, long long, QString, QList<long long>>({"from", "to", "document", "item", "jobs"});
        const QDate d11(2026, 1, 11);
        QTest::newRow("all, newest first") << QDate() << QDate() << 0LL << QString() << QList<long long>{3, 2, 1};
        QTest::newRow("from a day") << d11 << QDate() << 0LL << QString() << QList<long long>{3, 2};
        QTest::newRow("to a day's last moment") << QDate() << d11 << 0LL << QString() << QList<long long>{2, 1};
        QTest::newRow("document of a later record") << QDate() << QDate() << 101LL << QString() << QList<long long>{2};
        QTest::newRow("item") << QDate() << QDate() << 0LL << QString("A1") << QList<long long>{3, 1};
        QTest::newRow("document and item of different jobs") << QDate() << QDate() << 100LL << QString("B1")
                                                             << QList<long long>{};
    }
    void historyFilter()
    {
        QFETCH(QDate, from); QFETCH(QDate, to); QFETCH(long long, document); QFETCH(QString, item);
        QFETCH(QList<long long>, jobs);
        QTemporaryDir folder;
        const QString path = PrintLog::pathIn(folder.path());
        {
            PrintLog log;
            QVERIFY(!log.open(path));
            // A job at when, with a record per document and item.
            auto add = [&](const QString& when, const std::vector<std::pair<long long, QString>>& records) {
                LoggedJob j;
                j.when = QDateTime::fromString(when, Qt::ISODateWithMs);
                j.road = "journal";
                for (const auto& [doc, key] : records) {
                    j.records.emplace_back();
                    j.records.back().docNumber = doc;
                    j.records.back().itemKey = key;
                    j.records.back().copies = 1;
                }
                return !log.begin(j);
            };
            QVERIFY(add("2026-01-10T10:00:00.000", {{100, "A1"}}));
            QVERIFY(add("2026-01-11T23:59:59.500", {{0, {}}, {101, "B1"}}));
            QVERIFY(add("2026-01-12T00:00:00.000", {{0, "A1"}}));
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
