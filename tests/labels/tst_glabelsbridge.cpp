#include "labels/glabelsbridge.h"
#include "support/columns.h"
#include "support/cupsqueue.h"
#include "support/filelimit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace tagora;

namespace {

struct Item {
    QString key, name, price, barcode;
    int copies;
};

// Hebrew names, one with the quotes and comma a CSV must keep, keys and a
// name with backslashes the program must not read as escapes; real EAN-13s.
const QList<Item> kItems = {
    {"A-100", "שמן \"זית\", כתית", "12.50", "7290000000015", 2},
    {"AB\\12", "לחם\\nאחיד", "5.90", "4006381333931", 1},
    {"p\\q\\\\r", "גבינה לבנה 5%", "4.00", "5901234123457", 3},
};

// What pdftotext gives, compared without the spaces it puts between
// letters of a word and without the direction marks around mixed runs.
QString plain(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!c.isSpace() && u != 0x200E && u != 0x200F && !(u >= 0x202A && u <= 0x202E) && !(u >= 0x2066 && u <= 0x2069))
            out += c;
    }
    return out;
}

// A program's standard output, fed input when given.
QByteArray output(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(program), args);
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    return p.waitForFinished(120000) ? p.readAllStandardOutput() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions perms = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return perms == QFileDevice::Permissions() || f.setPermissions(perms);
}

QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

bool haveTools()
{
    for (const char* tool : {"glabels-3-batch", "pdfinfo", "pdftotext", "pdftoppm", "zbarimg"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return false;
    return true;
}

// Runs the items on one label through a sink the way an adapter does.
bool printItems(GlabelsSink& sink, const QString& label, QString* error)
{
    if (!sink.openLabel(label, error))
        return false;
    for (const Item& item : kItems)
        if (!sink.setVariable("ItemKey", item.key, error) || !sink.setVariable("ItemName", item.name, error)
            || !sink.setVariable("Price", item.price, error) || !sink.setVariable("BarCode", item.barcode, error)
            || !sink.printRecord(item.copies, error))
            return false;
    return sink.closeLabel(error);
}

} // namespace

class TestGlabelsBridge : public QObject {
    Q_OBJECT

    QTemporaryDir m_labels;
    QString m_demo;

private slots:
    void initTestCase()
    {
        QString error;
        m_demo = DemoGlabelsLabel(m_labels.path(), &error);
        QVERIFY2(!m_demo.isEmpty(), qPrintable(error));
    }

    void printsEveryCopyInOrder()
    {
        if (!haveTools())
            QSKIP("glabels-3-batch or poppler-utils or zbar-tools is not installed");
        QTemporaryDir jobs;
        // An earlier run's output in the folder is never overwritten.
        QVERIFY(writeFile(jobs.filePath("tgrlab-001.pdf"), "earlier"));
        BridgeOptions options;
        options.jobFolder = jobs.path();
        GlabelsSink sink(options);
        QString error;
        // A label opened over another sends the other's labels first; one
        // without records makes nothing.
        QVERIFY2(sink.openLabel(m_demo, &error) && sink.printRecord(1, &error), qPrintable(error));
        QVERIFY2(sink.openLabel(m_demo, &error) && sink.printRecord(0, &error), qPrintable(error));
        QVERIFY2(sink.closeLabel(&error), qPrintable(error));
        QVERIFY2(printItems(sink, m_demo, &error), qPrintable(error));

        const QString first = jobs.filePath("tgrlab-002.pdf");
        const QString pdf = jobs.filePath("tgrlab-003.pdf");
        QCOMPARE(sink.keptFiles(), (QStringList{first, pdf}));
        QCOMPARE(filesIn(jobs.path()).size(), 3);
        QVERIFY(QString(output("pdfinfo", {first})).contains(QRegularExpression("Pages:\\s+1\\n")));
        QVERIFY(QString(output("pdfinfo", {pdf})).contains(QRegularExpression("Pages:\\s+6\\n")));

        // Each value on as many pages as copies, the name's quotes and comma kept;
        // the barcodes read page by page give the order.
        const QString text = plain(QString::fromUtf8(output("pdftotext", {pdf, "-"})));
        QStringList expectedCodes;
        for (const Item& item : kItems) {
            for (const QString& value : {item.name, item.key, item.price})
                QVERIFY2(text.count(plain(value)) == item.copies, qPrintable(value + " in " + text));
            for (int c = 0; c < item.copies; ++c)
                expectedCodes << "EAN-13:" + item.barcode;
        }
        output("pdftoppm", {"-r", "300", "-png", pdf, jobs.filePath("page")});
        const QStringList pages = QDir(jobs.path()).entryList({"page-*.png"}, QDir::Files, QDir::Name);
        QCOMPARE(pages.size(), 6);
        QStringList codes;
        for (const QString& png : pages)
            codes << QString(output("zbarimg", {"-q", jobs.filePath(png)})).trimmed();
        QCOMPARE(codes, expectedCodes);
    }

    void failuresEndTheLabel_data()
    {
        // content: of the label file; empty: the demo label, "-": no file
        // program: "real", "none", or a shell script standing in
        // failingCall: open, set, close
        // message: part of the error
        addColumns<QByteArray, QString, QString, QString, QString>(
            {"content", "program", "printer", "failingCall", "message"});
        const auto row = [](const char* name, const QByteArray& content, const QString& program, const QString& call,
                            const QString& message, const QString& printer = {}) {
            QTest::newRow(name) << content << program << printer << call << message;
        };
        // Fails both on a field the label lacks and on a case-blind match.
        row("field names differ in case", {}, "real", "set", "itemkey");
        row("missing label file", "-", "real", "open", "t.glabels");
        row("not XML", "<Glabels-document><Objects>", "real", "open", "gLabels");
        row("glabels-3-batch missing", {}, "none", "open", "glabels-3-batch לא נמצא");
        // Stand-ins for the program's ways of failing: hung, exit 0 with nothing made.
        row("program hangs", {}, "exec /bin/sleep 30", "close", "1 שניות");
        row("program makes no PDF", {}, "exit 0", "close", "PDF");
        // A whole PDF of the first record alone: @ is the real program.
        row("program makes too few pages", {}, "/usr/bin/head -n 2 \"$4\" > \"$4.one\"; @ -o \"$2\" -i \"$4.one\" \"$5\"; "
            "/bin/rm \"$4.one\"", "close", "1 עמודים במקום 3");
        row("printer refuses the job", {}, "real", "close", "tagora-no-such-queue", "tagora-no-such-queue");
    }

    void failuresEndTheLabel()
    {
        QFETCH(QByteArray, content); QFETCH(QString, program); QFETCH(QString, printer); QFETCH(QString, failingCall);
        QFETCH(QString, message);
        const bool standIn = program != u"real" && program != u"none";
        const QString real = QStandardPaths::findExecutable("glabels-3-batch");
        if ((program == u"real" || program.contains('@')) && real.isEmpty())
            QSKIP("glabels-3-batch is not installed");

        QTemporaryDir dir;
        const QString label = content.isEmpty() ? m_demo : dir.filePath("t.glabels");
        if (!content.isEmpty() && content != "-")
            QVERIFY(writeFile(label, content));
        QTemporaryDir bin;
        if (standIn)
            QVERIFY(writeFile(bin.filePath("glabels-3-batch"), "#!/bin/sh\n" + QString(program).replace('@', real).toUtf8() + "\n",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // Poppler's pdfinfo still checks what a stand-in made.
        const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
        if (standIn && !pdfinfo.isEmpty())
            QVERIFY(QFile::link(pdfinfo, bin.filePath("pdfinfo")));
        const QByteArray path = qgetenv("PATH");
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        if (program != u"real")
            qputenv("PATH", bin.path().toLocal8Bit());

        QTemporaryDir jobs;
        BridgeOptions options;
        options.jobFolder = jobs.path();
        options.printer = printer;
        // Short only for the hung stand-in: the real program takes its time on a busy machine.
        options.timeoutSeconds = program.contains("sleep") ? 1 : 120;
        GlabelsSink sink(options);
        QString error;
        bool ok = sink.openLabel(label, &error);
        QCOMPARE(ok, failingCall != u"open");
        if (ok) {
            ok = sink.setVariable(failingCall == u"set" ? "itemkey" : "ItemKey", "A-1", &error) && sink.printRecord(3, &error);
            QCOMPARE(ok, failingCall != u"set");
        }
        if (ok)
            QVERIFY(!sink.closeLabel(&error));
        QVERIFY2(error.contains(message), qPrintable(error));

        // Nothing that reads as made labels; what is left is there to find the cause.
        const QStringList left = filesIn(jobs.path());
        if (!printer.isEmpty()) {
            QCOMPARE(left, QStringList{"tgrlab-001.pdf"});
            QCOMPARE(sink.keptFiles(), QStringList{jobs.filePath(left.first())});
            QVERIFY(error.contains(left.first()));
            return;
        }
        QVERIFY(sink.keptFiles().isEmpty());
        QCOMPARE(left, (standIn ? QStringList{"tgrlab-001.csv", "tgrlab-001.glabels"} : QStringList()));
        if (standIn)
            QVERIFY(error.contains("tgrlab-001.csv"));
    }

    // A disk that fills while the labels are made: nothing reaches the
    // printer, wherever the cut falls. In the pages; before the
    // cross-reference; after the trailer's dictionary, where Poppler rebuilds
    // the file and counts every page; or in the merge rows we write ourselves.
    void cutFilesAreNotSent_data()
    {
        // cutBefore: in the whole PDF; "" half of it; "-" 64 bytes
        addColumns<QByteArray, QString>({"cutBefore", "message"});
        const QString cut = "קובץ ה-PDF אינו שלם";
        QTest::newRow("PDF cut in the middle") << QByteArray() << cut;
        QTest::newRow("PDF cut before the cross-reference") << QByteArray("\nxref\n") << cut;
        QTest::newRow("PDF cut before startxref") << QByteArray("\nstartxref\n") << cut;
        QTest::newRow("merge rows cut") << QByteArray("-") << QString("לא ניתן לכתוב את הקובץ");
    }

    void cutFilesAreNotSent()
    {
        if (!haveTools())
            QSKIP("glabels-3-batch or poppler-utils or zbar-tools is not installed");
        if (const QString why = cupsqueue::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(QByteArray, cutBefore); QFETCH(QString, message);
        // The whole PDF of the same labels, to know where its parts fall.
        QTemporaryDir wholeJobs;
        BridgeOptions options;
        options.jobFolder = wholeJobs.path();
        options.timeoutSeconds = 120;
        QString error;
        {
            GlabelsSink sink(options);
            QVERIFY2(printItems(sink, m_demo, &error), qPrintable(error));
        }
        QFile wholeFile(wholeJobs.filePath("tgrlab-001.pdf"));
        QVERIFY(wholeFile.open(QIODevice::ReadOnly));
        const QByteArray whole = wholeFile.readAll();
        const qsizetype limit = cutBefore.isEmpty() ? whole.size() / 2
                                : cutBefore == "-"  ? 64
                                                    : whole.lastIndexOf(cutBefore) + 1;
        QVERIFY(limit > 0 && limit < whole.size());

        QTemporaryDir jobs;
        options.jobFolder = jobs.path();
        options.printer = QString::fromLatin1(cupsqueue::kPdfQueue);
        cupsqueue::clear(options.printer);
        bool printed = false;
        {
            const ScopedFileLimit full{rlim_t(limit)};
            GlabelsSink sink(options);
            printed = printItems(sink, m_demo, &error);
        }
        QVERIFY(!printed);
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY(cupsqueue::waitForJob(options.printer, 3000).isEmpty());
        for (const QString& name : filesIn(jobs.path()))
            QVERIFY2(!name.endsWith(".pdf") && !name.endsWith(".part"), qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TestGlabelsBridge)
#include "tst_glabelsbridge.moc"
