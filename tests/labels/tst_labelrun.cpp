// Label runs through the journal: the calls each program gets, in order.
#include "support/cardfixture.h"
#include "support/columns.h"
#include "support/journalrun.h"
#include "support/labeldata.h"

#include "labels/directlayout.h"
#include "localdb/printlog.h"
#include "localdb/schema.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <thread>

using namespace tagora;

namespace {

// A provider whose objects fail one member, as a program would reject a call.
class RefusingProvider : public AutomationProvider, public AutomationObject {
public:
    // nth > 0: the member's nth call is refused, whatever its arguments.
    explicit RefusingProvider(QString refused, QString variable = "Price", int nth = 0)
        : m_refused(std::move(refused)), m_variable(std::move(variable)), m_nth(nth) {}
    std::shared_ptr<AutomationObject> self() { return std::shared_ptr<AutomationObject>(this, [](AutomationObject*) {}); }
    std::shared_ptr<AutomationObject> create(const QString&, QString*) override { return self(); }
    std::shared_ptr<AutomationObject> object(const QString&, const QVariantList&, QString*) override { return self(); }
    bool call(const QString& member, const QVariantList& args, QVariant* result, QString* error) override
    {
        if (result)
            *result = 42;
        if (member == m_refused && (m_nth > 0 ? ++m_calls == m_nth : args.value(1) == QVariant(m_variable))) {
            *error = "Variable not found";
            return false;
        }
        return true;
    }
    bool setProperty(const QString&, const QVariant&, QString*) override { return true; }

private:
    QString m_refused;
    QString m_variable;
    int m_nth, m_calls = 0;
};

// By documents, three records on three label files: the account's own, the
// second label for a long barcode, the default.
const QString kThreeFiles = QStringLiteral(
    "UPDATE tAccountDef SET LabelName = '/l/own.lbl', FldID = 2, FldMaxLen = 13, Label2Name = '/l/long.lbl'");

LabelRunRequest documentsRequest(const QString& docs)
{
    LabelRunRequest r = labelRequest(docs, 5, 2, {});
    r.log.logPath = PrintLog::pathIn(QFileInfo(docs).path());
    r.log.user = "dana";
    r.road = "journal";
    return r;
}

// A program that never answers its creation: the run stops where the job is
// in the log and nothing has gone out, until the process is killed.
class SilentProvider : public AutomationProvider {
public:
    std::shared_ptr<AutomationObject> create(const QString&, QString*) override
    {
        std::puts("handing off");
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
};

int handOffChild(const QString& docs)
{
    AutomationRegistry registry;
    registry.add(LabelProgram::progId(5), std::make_shared<SilentProvider>());
    RunLabelProgram(documentsRequest(docs), registry, nullptr, {});
    return 1;
}

} // namespace

class TestLabelRun : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    int runs = 0;

    struct Outcome {
        LabelRunResult result;
        QStringList journal;
    };

    Outcome run(const LabelRunRequest& r, std::shared_ptr<AutomationProvider> provider = {}, bool journal = true)
    {
        const QString path = work.filePath(QStringLiteral("journal%1.txt").arg(++runs));
        AutomationRegistry registry;
        if (provider)
            registry.add(LabelProgram::progId(r.programCode), provider);
        if (journal)
            registry.setFallback(std::make_shared<JournalProvider>(path));
        Outcome o{RunLabelProgram(r, registry, nullptr, {}), {}};
        o.journal = readJournal(path);
        return o;
    }

    // A control printing from data's folder through a journal of its own, at *journal.
    std::unique_ptr<CardFixture> journalCard(const LabelData& data, QString* journal, const QString& general = {})
    {
        *journal = work.filePath(QStringLiteral("card%1.txt").arg(++runs));
        return std::make_unique<CardFixture>(
            QStringLiteral("[Automation]\nJournalFile=%1\n[GeneralParams]\nDBPath=%2\n%3").arg(*journal, data.folder, general).toUtf8());
    }

private slots:
    // The job is in the print log with every record as it was sent (what the
    // reprint of it sends, tst_reprint::throughJournal checks), and its outcome
    // says how far it got: the second file refused when it closes leaves only
    // the first file's record out, though the program took two. A log that
    // cannot be written, or one of another version, stops the job before the
    // program starts. A job too long for one part is sent part after part.
    void printLog_data()
    {
        // parts: names long enough for a second part
        // refusedClose: the nth label file's close refused; 0: none
        // badLog: "folder": a folder in its place; "version": another version
        // outcome: -1: no job
        addColumns<bool, int, QString, int, int>({"parts", "refusedClose", "badLog", "outcome", "reached"});
        QTest::newRow("printed") << false << 0 << "" << int(JobOutcome::Printed) << 3;
        QTest::newRow("second file refused") << false << 2 << "" << int(JobOutcome::Failed) << 1;
        QTest::newRow("log cannot be written") << false << 0 << "folder" << -1 << 0;
        QTest::newRow("log of another version") << false << 0 << "version" << -1 << 0;
        QTest::newRow("in parts, the second file refused") << true << 2 << "" << int(JobOutcome::Failed) << 1;
    }
    void printLog()
    {
        QFETCH(bool, parts); QFETCH(int, refusedClose); QFETCH(QString, badLog); QFETCH(int, outcome);
        QFETCH(int, reached);
        LabelData data(kThreeFiles);
        LabelRunRequest r = documentsRequest(data.docs);
        if (parts) {
            QVERIFY(!data.exec("UPDATE tTempDocLines SET ItemName = replace(hex(zeroblob(300000)), '0', 'n')"));
            r.fields.push_back({"ItemName", "ItemName", false});
        }
        if (badLog == "folder")
            QVERIFY(QDir().mkpath(r.log.logPath));
        if (badLog == "version") {
            QVERIFY(!CreatePrintLogDB(r.log.logPath, nullptr).isEmpty());
            Database db;
            QVERIFY(!db.open(r.log.logPath));
            QVERIFY(!db.exec(QStringLiteral("PRAGMA user_version = %1").arg(kPrintLogVersion + 1)));
        }
        std::shared_ptr<AutomationProvider> provider;
        if (refusedClose > 0)
            provider = std::make_shared<RefusingProvider>("LabelClose", QString(), refusedClose);
        Outcome o = run(r, provider, refusedClose == 0);
        if (outcome < 0) {
            QCOMPARE(int(o.result.status), int(LabelRunResult::Status::Failed));
            QVERIFY2(o.result.message.contains(QStringLiteral("יומן ההדפסות")), qPrintable(o.result.message));
            QCOMPARE(o.journal, QStringList());
            if (badLog == "version") {
                Database db;
                QVERIFY(!db.open(r.log.logPath));
                QCOMPARE(db.scalar("PRAGMA user_version").toInt(), kPrintLogVersion + 1);
            }
            return;
        }
        PrintLog log;
        QVERIFY(!log.open(r.log.logPath));
        const std::vector<long long> ids = log.jobIds();
        QCOMPARE(ids.size(), size_t(1));
        QCOMPARE(o.result.jobId, ids[0]);
        LoggedJob job;
        QVERIFY(!log.read(ids[0], &job));
        QCOMPARE(int(job.outcome), outcome);
        QCOMPARE(job.reached, reached);
        QCOMPARE(job.user, QString("dana"));
        QCOMPARE(job.labelFiles, QStringList({"/l/own.lbl", "/l/long.lbl", "/l/a.lbl"}));
        QCOMPARE(job.records.size(), size_t(3));
        if (outcome == int(JobOutcome::Printed) || parts) {
            // What the log holds is what the program was sent, in order.
            QStringList sent;
            for (const QString& l : o.journal)
                if (l.contains(".LabelSetVar("))
                    sent << l.section('(', 1).section(',', 1, 2).trimmed();
            QStringList logged;
            for (const LoggedRecord& rec : job.records)
                for (const auto& [name, value] : rec.values)
                    logged << QStringLiteral("\"%1\", \"%2\"").arg(name, value).simplified();
            if (outcome == int(JobOutcome::Printed))
                QCOMPARE(sent.size(), logged.size());
            QCOMPARE(sent, logged.mid(0, sent.size()));
        }
    }

    // Killed after the log took the job and before anything went out: the
    // job is found with all its records, marked as handing off.
    void killedBeforeHandOff()
    {
        LabelData data(kThreeFiles);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAGORA_HANDOFF_CHILD", data.docs);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        while (!said.contains('\n') && child.waitForReadyRead(30000))
            said += child.readAllStandardOutput();
        QCOMPARE(said, QByteArray("handing off\n"));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        PrintLog log;
        QVERIFY(!log.open(PrintLog::pathIn(data.folder)));
        LoggedJob job;
        QVERIFY(!log.read(1, &job));
        QCOMPARE(int(job.outcome), int(JobOutcome::HandingOff));
        QCOMPARE(job.records.size(), size_t(3));
    }

    // Which file each record is printed with, by documents: the account's own
    // label (the second one for a long value), the header label before each
    // document. FastLabel prints what it collected before it opens another file.
    // (Header labels alone, for every program: tst_labelbridge::programs.)
    void labelFiles_data()
    {
        addColumns<int, int, bool, QStringList>({"code", "fieldId", "header", "events"});
        QTest::newRow("second label by barcode length") << 5 << 2 << false << QStringList{
            "open /l/own.lbl", "print 4", "close", "open /l/long.lbl", "print 1", "close", "open /l/a.lbl", "print 2", "close"};
        QTest::newRow("no field: always the account's") << 5 << 0 << false << QStringList{
            "open /l/own.lbl", "print 4", "print 1", "close", "open /l/a.lbl", "print 2", "close"};
        QTest::newRow("FastLabel, with header labels") << 7 << 2 << true << QStringList{
            "open /l/head.lbl", "qty 1", "print", "open /l/own.lbl", "qty 4", "print", "open /l/long.lbl", "qty 1",
            "print", "open /l/head.lbl", "qty 1", "print", "open /l/a.lbl", "qty 2", "print"};
    }
    void labelFiles()
    {
        QFETCH(int, code); QFETCH(int, fieldId); QFETCH(bool, header); QFETCH(QStringList, events);
        LabelData data(QStringLiteral("UPDATE tAccountDef SET LabelName = '/l/own.lbl', FldID = %1, FldMaxLen = 13,"
                                      " Label2Name = '/l/long.lbl'").arg(fieldId));
        LabelRunRequest r = labelRequest(data.docs, code, 2, {});
        r.printHeader = header;
        r.headerLabel = "/l/head.lbl";
        const Outcome o = run(r);
        QCOMPARE(int(o.result.status), int(LabelRunResult::Status::Done));
        QStringList seen;
        for (const QString& l : o.journal) {
            if (l.contains(".LabelOpen("))
                seen << "open " + l.section('"', 1, 1);
            else if (l.endsWith(".LabelPrint()"))
                seen << "print";
            else if (l.contains(".LabelPrint("))
                seen << "print " + l.section('"', 1, 1).section(',', 0, 0);
            else if (l.contains(".LabelClose("))
                seen << "close";
            else if (l.contains(".LabelQty = "))
                seen << "qty " + l.section(" = ", 1);
        }
        QCOMPARE(seen, events);
    }

    // One call or assignment as its journal line: texts escaped, numbers
    // bare, the line's number as the answer.
    void journalLine_data()
    {
        addColumns<QString, QVariantList, bool, QString>({"member", "args", "property", "line"});
        const QString p = "NiceLabel.Application.";
        // A value that looks like a placeholder is text: the answer stays after the arrow.
        QTest::newRow("placeholder, escapes") << "LabelSetVar" << QVariantList{"10%1", "a\"b\\c\nd\re\tf"} << false
                                              << p + "LabelSetVar(\"10%1\", \"a\\\"b\\\\c\\nd\\re\\tf\") -> 2";
        // Whatever a line reader breaks lines at stays inside the call's line.
        QTest::newRow("line separators") << "LabelSetVar"
                                         << QVariantList{QString("a\vb\fc") + QChar(0x1C) + QChar(0x85) + QChar(0x2028) + "d"}
                                         << false << p + "LabelSetVar(\"a\\vb\\fc\\u001C\\u0085\\u2028d\") -> 2";
        QTest::newRow("hebrew, null, boolean, double, beyond the basic plane")
            << "Open" << QVariantList{"פריט", QVariant(), true, 2.5, 0.00001, "a\U0001F600b"} << false
            << p + "Open(\"פריט\", Null, True, 2.5, 0.00001, \"a\U0001F600b\") -> 2";
        // A lone surrogate is no character: the journal writes '?' for it, as Qt's encoder does.
        QTest::newRow("lone surrogate") << "LabelSetVar" << QVariantList{QString("a") + QChar(0xD83D) + "\"b", QString(QChar(0xDE00))}
                                        << false << p + "LabelSetVar(\"a?\\\"b\", \"?\") -> 2";
        // Longer than the journal's buffer.
        QTest::newRow("long text") << "LabelSetVar" << QVariantList{QString(70000, 'x')} << false
                                   << p + "LabelSetVar(\"" + QString(70000, 'x') + "\") -> 2";
        QTest::newRow("text property") << "Name" << QVariantList{"50%"} << true << p + "Name = \"50%\"";
    }
    void journalLine()
    {
        QFETCH(QString, member); QFETCH(QVariantList, args); QFETCH(bool, property); QFETCH(QString, line);
        const QString path = work.filePath(QStringLiteral("line%1.txt").arg(++runs));
        {
            JournalProvider journal(path);
            QString error;
            auto app = journal.create("NiceLabel.Application", &error);
            QVERIFY(app);
            QVariant answer;
            QVERIFY(property ? app->setProperty(member, args.value(0), &error)
                             : app->call(member, args, &answer, &error));
            if (!property)
                QCOMPARE(answer.toLongLong(), 2);
        }
        QCOMPARE(readJournal(path, true),
                 (QStringList{"create NiceLabel.Application", line, "release NiceLabel.Application"}));
    }

    // A journal of earlier runs is continued: a call answers with its line's
    // number in the whole file, across the blocks the count reads.
    void journalContinuesNumbering_data()
    {
        addColumns<QByteArray, qlonglong>({"earlier", "answer"});
        QTest::newRow("last line ended") << QByteArray("a\nb\n") << 4LL;
        QTest::newRow("last line not ended") << QByteArray("a\nb") << 4LL;
        QTest::newRow("past a block") << QByteArray("x\n").repeated(3 << 19) << qlonglong(3 << 19) + 2;
    }
    void journalContinuesNumbering()
    {
        QFETCH(QByteArray, earlier); QFETCH(qlonglong, answer);
        const QString path = work.filePath(QStringLiteral("continued%1.txt").arg(++runs));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
        file.close();
        JournalProvider journal(path);
        QString error;
        auto app = journal.create("NiceLabel.Application", &error);
        QVERIFY2(app, qPrintable(error));
        QVariant got;
        QVERIFY(app->call("LabelOpen", {"x.lbl"}, &got, &error));
        QCOMPARE(got.toLongLong(), answer);
    }

    // Null is empty text; a number is plain decimal text, never an exponent.
    void valuesAsText()
    {
        LabelData data(QStringLiteral("UPDATE tItems SET Price = 100000 WHERE ItemKey = 'B1';"));
        LabelRunRequest r = labelRequest(data.docs, 7, 1, " And ItemKey = 'B1'");
        r.fields = {{"BarCode", "BarCode", false}, {"AltItemPrice", "Price", true}, {"Price", "Price", false}};
        const Outcome o = run(r);
        QVERIFY(o.journal.contains("FastLabel.FastLabelX.LabelSetVar(\"BarCode\", \"\")"));
        QVERIFY(o.journal.contains("FastLabel.FastLabelX.LabelSetVar(\"AltItemPrice\", \"100000.00\")"));
        QVERIFY(o.journal.contains("FastLabel.FastLabelX.LabelSetVar(\"Price\", \"100000\")"));
    }

    void failures_data()
    {
        addColumns<int, QString, bool, QString, QString, QString>(
            {"code", "delay", "journal", "refused", "tail", "setup"});
        QTest::newRow("delay not a number") << 5 << "abc" << true << "" << "In Line 0, LabelID = 0, Var = , Value =" << "";
        QTest::newRow("no provider") << 5 << "" << false << "" << "In Line 2, LabelID = 0, Var = , Value =" << "";
        QTest::newRow("no program for the code") << 6 << "" << true << "" << "In Line 2, LabelID = 0, Var = , Value =" << "";
        QTest::newRow("a call refused") << 5 << "" << false << "LabelSetVar" << "In Line 7, LabelID = 42, Var = Price, Value = 5.00" << "";
        // A value's line breaks and direction marks cannot break or turn the message around.
        QTest::newRow("value with controls") << 5 << "" << false << "LabelSetVar:ItemKey"
                                             << QString::fromUtf8(", Var = ItemKey, Value = A\u2423\u24231\u2423")
                                             << "UPDATE tItems SET ItemKey = 'A' || char(13, 10) || '1' || char(8238) WHERE ItemKey = 'A1';";
    }
    void failures()
    {
        QFETCH(int, code); QFETCH(QString, delay); QFETCH(bool, journal); QFETCH(QString, refused);
        QFETCH(QString, tail); QFETCH(QString, setup);
        LabelData data(setup);
        LabelRunRequest r = labelRequest(data.docs, code);
        r.delayText = delay;
        std::shared_ptr<AutomationProvider> provider;
        if (!refused.isEmpty())
            provider = std::make_shared<RefusingProvider>(refused.section(':', 0, 0),
                                                          refused.section(':', 1).isEmpty() ? "Price" : refused.section(':', 1));
        const Outcome o = run(r, provider, journal);
        QCOMPARE(int(o.result.status), int(LabelRunResult::Status::Failed));
        // The program's trace reads whole, isolated after the Hebrew sentence.
        QVERIFY2(o.result.message.endsWith(tail + QChar(0x2069)), qPrintable(o.result.message));
        QVERIFY(o.result.message.contains(QStringLiteral(": ") + QChar(0x2068) + "In Line "));
        QVERIFY(o.result.message.length() > tail.length() + 4);
        if (delay == "abc")
            QVERIFY(o.journal.isEmpty());
    }

    // The print button, in the printer type's order. A ticked expression row
    // left blank is neither asked of the query nor sent.
    void blankExpressionRowIsNotSent_data()
    {
        addColumns<bool, QStringList>({"roll", "keys"});
        QTest::newRow("roll prints last to first") << true << QStringList{"B1", "A2", "A1"};
        QTest::newRow("sheets first to last") << false << QStringList{"A1", "A2", "B1"};
    }
    void blankExpressionRowIsNotSent()
    {
        QFETCH(bool, roll); QFETCH(QStringList, keys);
        LabelData data;
        QString journal;
        const auto f = journalCard(data, &journal);
        f->c<QRadioButton>(roll ? "OptPrinter(1)" : "OptPrinter(0)")->setChecked(true);
        for (int row : {0, 33, 34})
            f->c<QCheckBox>(QStringLiteral("ChkFldSend(%1)").arg(row))->setChecked(true);
        f->c<QLineEdit>("txtFldExpr(33)")->setText(" ");
        f->c<QLineEdit>("txtFldExpr(34)")->setText("tItems.Unit");
        f->c<QPushButton>("cmdPrintItmes")->click();
        QCOMPARE(f->prompt->lines(), QStringList());
        QVERIFY2(f->card->message().startsWith(QString::fromUtf8("נרשמו 6 מדבקות מתוך 3 רשומות ביומן")),
                 qPrintable(f->card->message()));
        const QStringList lines = readJournal(journal);
        QVERIFY(lines.filter("\"EX1\"").isEmpty());
        QCOMPARE(lines.filter("\"EX2\", \"pc\"").size(), 3);
        QStringList sent;
        for (const QString& l : lines.filter("\"ItemKey\""))
            sent << l.section('"', 3, 3);
        QCOMPARE(sent, keys);
    }

    // An expression with a ';' that ends the statement is refused before
    // anything is printed, in the same words whichever way the labels go.
    void statementEndRefusedOnBothPaths_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::newRow("label program") << false;
        QTest::newRow("direct labels") << true;
    }
    void statementEndRefusedOnBothPaths()
    {
        QFETCH(bool, direct);
        LabelData data;
        qputenv("Temp", work.filePath(QStringLiteral("temp%1").arg(runs)).toUtf8());
        QString journal;
        const auto f = journalCard(data, &journal,
                                   QStringLiteral("OptOLE0=%1\nOptOLE3=%2\n[LabelDef0]\nUseCell=-1\nFldID=0\n")
                                       .arg(direct ? "False" : "True", direct ? "True" : "False"));
        const QString expression = QStringLiteral("1) AS EX1 FROM tItems; SELECT (1");
        f->c<QCheckBox>("ChkFldSend(0)")->setChecked(true);
        f->c<QCheckBox>("ChkFldSend(33)")->setChecked(true);
        f->c<QLineEdit>("txtFldExpr(33)")->setText(expression);
        f->c<QPushButton>("cmdPrintItmes")->click();
        directLabelLayout() = DirectLabelLayout{};
        qunsetenv("Temp");

        LabelQuerySettings settings;
        settings.sent[33] = true;
        settings.expressions[33] = expression;
        QCOMPARE(f->prompt->lines(), QStringList{QString::fromUtf8("תקלה: ") + CheckItemQuery(settings)});
        QVERIFY(f->pages->shown.isEmpty());
        QVERIFY(readJournal(journal).isEmpty());
        QVERIFY(!f->card->message().contains(QString::fromUtf8("מדבקות מתוך")));
    }
};

int main(int argc, char** argv)
{
    // The child process of killedBeforeHandOff.
    if (qEnvironmentVariableIsSet("TAGORA_HANDOFF_CHILD")) {
        QCoreApplication app(argc, argv);
        return handOffChild(qEnvironmentVariable("TAGORA_HANDOFF_CHILD"));
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestLabelRun test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_labelrun.moc"
