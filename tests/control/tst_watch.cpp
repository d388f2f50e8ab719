// Printing new documents by itself (tagora-cli --watch), as a real process
// against the demo company and a queue of the suite's CUPS server: each
// document the ERP gains is printed once, across rounds, kills and a queue
// that refuses jobs for a while.
#include "support/clihost.h"
#include "support/cupsqueue.h"
#include "support/dbrows.h"
#include "support/erpfixture.h"

#include "labels/printreceipt.h"
#include "localdb/printlog.h"
#include "localdb/schema.h"
#include "platform/printercatalog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Run = CliRun;

bool lp(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

using namespace tagora;

class TestWatch : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    OdbcSandbox odbc;
    int m_case = 0;
    QString m_home;  // the case's folder: settings, demo company, job folder
    QString m_queue; // the case's own queue: its jobs are the case's alone

    QString settings() const { return m_home + "/watch.ini"; }
    QString erp() const { return m_home + "/demo/erp/demo.sqlite"; }
    QString log() const { return m_home + "/demo/data/" + dbfiles::PrintLog; }

    Run cli(const QStringList& args, const QByteArray& killAt = {})
    {
        Run r = runCli(settings(), args, {}, killAt.isEmpty() ? QStringList() : QStringList{"TAGORA_TEST_KILL_AT", QString::fromLatin1(killAt)});
        r.err = r.err.filter("tagora-cli: ");
        return r;
    }

    Run round(const QByteArray& killAt = {}) { return cli({"--watch", "--once"}, killAt); }

    // A new demo company whose documents so far were scanned on the screen,
    // printing the documents tab's labels (a header label each) as ZPL to
    // the case's queue, one label for each line. output: "zpl" or "journal".
    void newCase(const QString& output = "zpl")
    {
        m_home = dir.filePath(QString::number(++m_case));
        QVERIFY(QDir().mkpath(m_home));
        m_queue = QString("tagora-watch-%1").arg(m_case);
        const QString out = cupsqueue::outputFolder();
        QVERIFY(lp("lpadmin", {"-p", m_queue, "-E", "-v", "file://" + out + "/" + m_queue, "-P",
                               QDir(out).filePath("../conf/passthru.ppd")}));
        const Run demo = cli({"--demo", m_home + "/demo"});
        QVERIFY2(demo.exitCode == 0, qPrintable(demo.err.join('\n')));
        QFile ini(settings());
        QVERIFY(ini.open(QIODevice::Append));
        const QString zpl = m_home + "/demo/labels/demo-item.zpl";
        ini.write(QString("\n[Automation]\nBridge=%1\nJournalFile=%2/journal.txt\n"
                          "[LabelByDocs]\nPrintHeadLabel=1\n[ImportDocs]\nQtyFrom=4\nQtyFactor=1\n")
                      .arg(output, m_home)
                      .toUtf8());
        ini.close();
        const Run setup = cli({"set", "txtLabelName2", zpl, "set", "txtLabelNameHead", zpl, "click", "cmdSaveDef1",
                               "set", "cmbPrinter", m_queue, "click", "cmdSaveDef1", "click", "CmdImportItems",
                               "click", "cmdImportDocs"});
        QVERIFY2(setup.exitCode == 0, qPrintable(setup.err.join('\n')));
    }

    // An order of two lines added to the ERP; its internal number.
    qlonglong addOrder()
    {
        const qlonglong ord = scalar(erp(), "SELECT max(ORD) + 1 FROM ORDERS").toLongLong();
        const QString sql = QString(
            "INSERT INTO ORDERS (ORD, ORDNAME, CUST, CURDATE, REFERENCE)"
            " SELECT %1, 'W%1', CUST, (SELECT max(CURDATE) FROM ORDERS), 'watch' FROM ORDERS WHERE CUST IS NOT NULL LIMIT 1;"
            "INSERT INTO ORDERITEMS (ORDI, ORD, LINE, PART, QUANT, NUMPACK)"
            " SELECT max(ORDI) + 1, %1, 1, (SELECT min(PART) FROM ORDERITEMS WHERE ORD = 1001), 2, 0 FROM ORDERITEMS;"
            "INSERT INTO ORDERITEMS (ORDI, ORD, LINE, PART, QUANT, NUMPACK)"
            " SELECT max(ORDI) + 1, %1, 2, (SELECT max(PART) FROM ORDERITEMS WHERE ORD = 1001), 3, 0 FROM ORDERITEMS;")
                                .arg(ord);
        const DbError e = execOn(erp(), sql);
        if (e)
            qWarning("%s", qPrintable(e.message));
        return ord;
    }

    // How many of the queue's jobs carry each document's labels, by the
    // job of the log their name gives; a job with no such name counts for 0.
    QMap<qlonglong, int> printedPerDocument()
    {
        QList<CupsJobEntry> jobs;
        QString error;
        if (!CupsJobsOf(m_queue, 0, 30, &jobs, &error))
            qWarning("%s", qPrintable(error));
        QMap<qlonglong, int> count;
        for (const CupsJobEntry& j : jobs)
            for (const QString& doc : rows(log(), "SELECT DISTINCT DocNumber FROM tLogRecords WHERE JobID = ?1",
                                           {LogJobOfCupsTitle(j.title)}))
                ++count[doc.toLongLong()];
        return count;
    }

    // The queue comes to hold each of docs' labels once, and nothing else.
    void printedOnce(const QList<qlonglong>& docs)
    {
        QMap<qlonglong, int> expected;
        for (qlonglong d : docs)
            expected[d] = 1;
        QTRY_COMPARE_WITH_TIMEOUT(printedPerDocument(), expected, 20000);
    }

    // Rounds until one has nothing to print.
    void untilQuiet()
    {
        for (int i = 0; i < 4; ++i) {
            const Run r = round();
            QVERIFY2(!r.crashed, "a round without a kill point crashed");
            if (r.out.isEmpty())
                return;
        }
        QFAIL("the rounds kept printing");
    }

private slots:
    void initTestCase()
    {
        if (const QString why = cupsqueue::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // A type never scanned would start from the ERP's first document: the
    // watch prints none of it and says so until a scan on the screen.
    void neverScannedTypeWaits()
    {
        newCase();
        const QString config = m_home + "/demo/data/" + dbfiles::Config;
        QVERIFY(!execOn(config, "UPDATE tWizFileRanges SET FromIndx = 0, LastIndx = 0"));
        addOrder();
        const Run waiting = round();
        QVERIFY(waiting.exitCode == 1 && waiting.out.isEmpty());
        QVERIFY(cli({"click", "cmdImportDocs"}).exitCode == 0);
        QCOMPARE(round().out, QStringList());
        const qlonglong after = addOrder();
        QCOMPARE(round().out.size(), 1);
        printedOnce({after});
    }

    // Killed at a moment of a round (the nth time it is reached), then
    // started again until a round has nothing left: every document's labels
    // reached the queue once, and none was reported as uncertain, since
    // CUPS tells which jobs it took. Those there before the printing started
    // are not printed; the screen's next scan starts after the new ones, and
    // the documents it shows are still its own.
    void killedAtAnyMomentPrintsOnce_data()
    {
        QTest::addColumn<QByteArray>("killAt");
        QTest::newRow("not killed") << QByteArray();
        QTest::newRow("after the import") << QByteArray("imported");
        QTest::newRow("job logged, nothing handed on") << QByteArray("logged");
        QTest::newRow("CUPS took the job, outcome not written") << QByteArray("accepted");
        QTest::newRow("between documents") << QByteArray("settled");
    }
    void killedAtAnyMomentPrintsOnce()
    {
        QFETCH(QByteArray, killAt);
        newCase();
        if (killAt.isEmpty())
            QCOMPARE(round().out, QStringList());
        const QList<qlonglong> docs{addOrder(), addOrder(), addOrder()};
        const Run first = round(killAt);
        QVERIFY2(first.crashed != killAt.isEmpty(), qPrintable("not killed at " + killAt));
        untilQuiet();
        printedOnce(docs);
        QCOMPARE(rows(log(), "SELECT State FROM tWatchDocs WHERE State <> 1"), QStringList());
        if (!killAt.isEmpty())
            return;
        QCOMPARE(first.out.size(), docs.size());
        for (int i = 0; i < docs.size(); ++i)
            QVERIFY2(first.out[i].contains(QString("W%1").arg(docs[i])), qPrintable(first.out.join('\n')));
        const QString data = m_home + "/demo/data/";
        QVERIFY(scalar(data + dbfiles::Config, "SELECT FromIndx FROM tWizFileRanges WHERE WizFileID = 1").toLongLong() > docs.last());
        QCOMPARE(scalar(data + dbfiles::TempDocs, "SELECT count(*) FROM tTempDocHeaders WHERE Reference1 LIKE 'W%'").toInt(), 0);
    }

    // Where no one can tell whether the job went out (a journal, not a
    // queue), the document is reported and never sent again by itself.
    void uncertainJobIsReportedNotRepeated()
    {
        newCase("journal");
        const qlonglong doc = addOrder();
        QVERIFY(round("logged").crashed);
        const Run next = round();
        QCOMPARE(next.exitCode, 1);
        QVERIFY2(next.err.join('\n').contains(QString("W%1").arg(doc)), qPrintable(next.err.join('\n')));
        QCOMPARE(round().exitCode, 0);
        QCOMPARE(scalar(log(), QString("SELECT count(DISTINCT JobID) FROM tLogRecords WHERE DocNumber = %1").arg(doc)).toInt(), 1);
        QCOMPARE(rows(log(), "SELECT State FROM tWatchDocs"), QStringList{"2"});
    }

    // A queue that refuses jobs: the document is not printed, and is printed
    // once the queue takes jobs again.
    void refusingQueueThenBack()
    {
        newCase();
        QVERIFY(lp("cupsreject", {m_queue}));
        const qlonglong doc = addOrder();
        const Run refused = round();
        QVERIFY(refused.exitCode == 1 && refused.out.isEmpty());
        QVERIFY(lp("cupsaccept", {m_queue}));
        const Run back = round();
        QVERIFY2(back.exitCode == 0 && back.out.size() == 1, qPrintable((back.out + back.err).join('\n')));
        printedOnce({doc});
    }
};

QTEST_GUILESS_MAIN(TestWatch)
#include "tst_watch.moc"
