// The headless host as scripts and acceptance checks use it: a real process
// with a private settings file.
#include "support/clihost.h"
#include "support/dbrows.h"
#include "support/erpfixture.h"

#include "localdb/database.h"
#include "localdb/schema.h"
#include "platform/translations.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/types.h>

namespace {
using Run = CliRun;

// Starts the host and kills it (kill -9) once what it printed so far is
// ready; false when it ended first.
bool killedWhen(const QString& settings, const QStringList& args, const std::function<bool(const QString&)>& ready)
{
    QProcess p;
    startCli(p, settings, args);
    QString out;
    while (p.state() != QProcess::NotRunning && !ready(out)) {
        p.waitForReadyRead(5);
        out += QString::fromUtf8(p.readAllStandardOutput());
    }
    if (p.state() == QProcess::NotRunning)
        return false;
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();
    return p.exitStatus() == QProcess::CrashExit;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The labels a journal records, each as its file, the values set for it and its copies.
QList<QStringList> journalLabels(const QString& path)
{
    QList<QStringList> labels;
    QStringList label{QString()};
    for (const QString& line : QString::fromUtf8(readAll(path)).split('\n')) {
        if (line.contains("LabelOpen(")) {
            label = {line.section('"', 1, 1)};
        } else if (line.contains("LabelSetVar(")) {
            const int start = line.indexOf('"', line.indexOf('"', line.indexOf('"', line.indexOf('"') + 1) + 1)) + 1;
            const QString quoted = line.mid(start, line.lastIndexOf("\", -9999") - start);
            // The journal writes a quote or a backslash after a backslash.
            QString value;
            for (qsizetype i = 0; i < quoted.size(); ++i)
                value += quoted[i] == '\\' && i + 1 < quoted.size() ? quoted[++i] : quoted[i];
            label << value;
        } else if (line.contains("LabelPrint(")) {
            labels << label + QStringList{line.section('"', 1, 1).section(',', 0, 0)};
            label = label.mid(0, 1);
        }
    }
    return labels;
}

const QString kJournalled = QString::fromUtf8("נרשמ");
} // namespace

using namespace tagora;

class TestCli : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    OdbcSandbox odbc;
    QString settings() const { return dir.filePath("cli.ini"); }
    void writeSettings(const QString& text) const
    {
        QFile f(settings());
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) > 0);
    }
    // Settings that send every label into a journal of this name.
    QString journalTo(const QString& name, const QString& more = {}) const
    {
        const QString journal = dir.filePath(name);
        writeSettings(QStringLiteral("[Automation]\nJournalFile=%1\n").arg(journal) + more);
        return journal;
    }

private slots:
    void init() { QFile::remove(settings()); }

    void verbs_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("out");
        QTest::newRow("option") << QStringList{"set", "OptOLE(3)", "True", "get", "OptOLE(0)", "call", "GetOLEOption"}
                                << QStringList{"False", "6"};
        QTest::newRow("list by position") << QStringList{"set", "cmbQtyFrom", "3", "get", "cmbQtyFrom"} << QStringList{"3"};
        QTest::newRow("property suffix") << QStringList{"get", "cmbQtyFrom.ListCount", "get", "LblFldName(11).Tag"}
                                         << QStringList{"5", "2"};
        QTest::newRow("file dialog") << QStringList{"--file", "/labels/a b.lbl", "click", "CmdDir(1)", "get", "txtLabelName"}
                                     << QStringList{"/labels/a b.lbl"};
        // No ERP, so no user chosen: the list of user 1 is the one read.
        QTest::newRow("method with result") << QStringList{"call", "GetUserNum", "call", "ClearMessage", "get", "Message1"}
                                            << QStringList{"1", ""};
    }
    void verbs()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, out);
        const Run r = runCli(settings(), args);
        // Standard error holds only what the show step reports (no ERP here).
        QCOMPARE(r.err.filter("tagora-cli:"), QStringList());
        QCOMPARE(r.exitCode, 0);
        // An empty expected line stands for a value printed as an empty line.
        out.removeAll(QString());
        QCOMPARE(r.out, out);
    }

    void mistakes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown control") << QStringList{"get", "txtNoSuch"};
        QTest::newRow("unknown verb") << QStringList{"frobnicate"};
        QTest::newRow("refused value") << QStringList{"set", "cmbQtyFrom", "9"};
        QTest::newRow("bad argument") << QStringList{"call", "BuildItemQuery", "x", "1"};
    }
    void mistakes()
    {
        QFETCH(QStringList, args);
        const Run r = runCli(settings(), args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(!r.err.filter("tagora-cli: ").isEmpty());
    }

    // A copies value the item selection refuses is a mistake in the command
    // line: said on standard error, exit status 2, the item keeps its copies.
    void refusedCellValue()
    {
        const QString data = dir.filePath("cells");
        QVERIFY(!PrepareDataFolder(data));
        QVERIFY(!execOn(data + "/" + dbfiles::Items,
                        "DELETE FROM tItems; INSERT INTO tItems (ItemKey, ItemName, Copies, PrintLabel) VALUES ('A1', 'x', 1, 1)"));
        const QStringList open{"set", "txtDBPath", data, "click", "cmdSelectItems"};
        const Run r = runCli(settings(), open + QStringList{"setcell", "VSSelectItems", "1", "3", "abc"});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err.filter("tagora-cli: ").size(), 1);
        QCOMPARE(runCli(settings(), open + QStringList{"getcell", "VSSelectItems", "1", "3"}).out.last(), QString("1"));
    }

    // The road by documents, scripted: import the documents with their
    // items, keep one document, set one line's copies, clear another line,
    // print with header labels: a header label, then exactly the document's
    // included lines with their copies.
    void scriptedDocumentsPrint()
    {
        const QString journal = journalTo("docs-journal.txt");
        const QString demo = dir.filePath("demo-docs");
        const QByteArray script = "set txtToDate 31/12/2030\n"
                                  "set \"ChkFldSend(0)\" 1\n"
                                  "set \"ChkFldSend(1)\" 0\nset \"ChkFldSend(4)\" 0\nset \"ChkFldSend(6)\" 0\n"
                                  "set chkPrintHeadLabel 1\nset chkReadDocItems 1\n"
                                  "click cmdImportDocs\n"
                                  "  click cmdNoneHeaders\n  setcell VSDocHeaders 1 5 1\n"
                                  "  setcell VSDocLines 2 6 3\n  setcell VSDocLines 3 7 0\n  click cmdClose\n"
                                  "click cmdPrintDocButt\n";
        const Run r = runCli(settings(), {"--demo", demo, "--script", "-"}, script);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err.join('\n')));
        QVERIFY2(r.out.last().startsWith(kJournalled), qPrintable(r.out.last()));
        const QString docs = demo + "/data/" + dbfiles::TempDocs;
        QCOMPARE(scalar(docs, "SELECT count(*) FROM tTempDocHeaders WHERE Include").toInt(), 1);
        const QString included = " FROM tTempDocLines l JOIN tTempDocHeaders h"
                                 " ON h.WizFileID = l.WizFileID AND h.Number = l.HeadNumber WHERE h.Include";
        const QStringList lines = rows(docs, "SELECT l.ItemKey, l.Copies, l.LineNum, l.Include" + included + " ORDER BY l.LineNum");
        QVERIFY(lines.size() >= 3);
        QVERIFY2(lines[1].section('|', 1, 1) == "3", qPrintable(lines.join(' ')));
        QCOMPARE(lines[2].section('|', 3, 3), QString("0"));
        // Lines print when their item is in the items table (a service item is not).
        QStringList expected = rows(docs, "SELECT l.ItemKey || ' ' || l.Copies" + included
                                              + " AND l.Include AND l.ItemKey IN (SELECT ItemKey FROM tItems)");
        QStringList printed;
        for (const QStringList& label : journalLabels(journal))
            printed << label.value(label.size() - 2) + " " + label.last();
        QVERIFY(!printed.isEmpty());
        // The header label comes first, one copy.
        QVERIFY2(printed.takeFirst().endsWith(" 1"), qPrintable(printed.join(' ')));
        printed.sort();
        expected.sort();
        QCOMPARE(printed, expected);
    }

    // The ERP's label list, scripted: every line of the user's list prints,
    // in the list's order (a roll printer takes it last to first), with the
    // file of its definition (the default one where that file is not here),
    // its parameters in the label variables their numbers name, and its quantity.
    void scriptedLabelListPrints()
    {
        const QString journal = journalTo("plate-journal.txt");
        const QString demo = dir.filePath("demo-plate");
        // The stored position picks the first user, number 1.
        Run r = runCli(settings(), {"--demo", demo});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err.join('\n')));
        const QString erp = demo + "/erp/demo.sqlite";
        const QString own = demo + "/shelf.lbl";
        QFile f(own);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("x") == 1);
        f.close();
        QVERIFY(!execOn(erp, QStringLiteral("UPDATE LABELSDEF SET LABELPATH = '%1' WHERE LABELDEF = 1").arg(own)));

        const QByteArray script = "set \"ChkFldSend(0)\" 1\nclick \"lblVarNum(0)\"\n"
                                  "set \"ChkFldSend(1)\" 1\nclick \"lblVarNum(1)\"\nclick \"lblVarNum(1)\"\n"
                                  "set \"ChkFldSend(2)\" 1\nset txtLabelName /labels/default.lbl\nclick cmdLabByPlate\n";
        r = runCli(settings(), {"--script", "-"}, script);
        QVERIFY2(r.exitCode == 0, qPrintable((r.out + r.err).join('\n')));
        // The job's confirmation, one line a script can read.
        QVERIFY2(r.out.last().startsWith(kJournalled) && r.out.last().contains(journal), qPrintable(r.out.last()));

        // The parameters as the label shows them: a text in cell form, cell
        // by cell; any other as it stands.
        auto shown = [](const QString& cells) {
            if (!cells.contains(QChar(0x05F0)))
                return cells;
            QString out;
            static const QString pairs = "()<>[]{}";
            for (QChar c : cells) {
                const int i = pairs.indexOf(c);
                if (c != QChar(0x05F0))
                    out += i < 0 ? c : pairs[i ^ 1];
            }
            return out;
        };
        QStringList expected;
        for (const QString& line : rows(erp, "SELECT LABELDEF, PAR1, PAR2, LABELQUANT FROM LABELS WHERE USER = 1"
                                             " ORDER BY Sort DESC, KLINE DESC")) {
            const QStringList v = line.split('|');
            expected << QStringList{v[0] == "1" ? own : "/labels/default.lbl", v[1], v[2], v[3]}.join(" ; ");
        }
        QStringList printed;
        for (QStringList label : journalLabels(journal)) {
            for (qsizetype i = 1; i + 1 < label.size(); ++i)
                label[i] = shown(label[i]);
            printed << label.join(" ; ");
        }
        QCOMPARE(printed.size(), 8);
        QVERIFY(!expected.filter(own).isEmpty());
        QCOMPARE(printed, expected);

        // A user with an empty list: the run reads nothing, a failure.
        r = runCli(settings(), {"set", "cmbUser", "2", "call", "GetUserNum", "click", "cmdLabByPlate"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out.first(), QString("3"));
    }

    // A label list on the direct page: each layout line shows the parameter
    // its field's row names; a barcode line whose row names none has no
    // column to draw from, and the run says so instead of showing a page.
    void labelListDirectPage_data()
    {
        QTest::addColumn<bool>("barcodeNumbered");
        QTest::newRow("barcode from a parameter") << true;
        QTest::newRow("barcode without a parameter") << false;
    }
    void labelListDirectPage()
    {
        QFETCH(bool, barcodeNumbered);
        const QString demo = dir.filePath(barcodeNumbered ? "plate-direct1" : "plate-direct2");
        QByteArray script = "set \"OptOLE(3)\" True\nclick \"lblVarNum(1)\"\nclick \"lblVarNum(1)\"\n";
        // The demo layout: the name (row 1) on top, then the barcode (row 4).
        if (barcodeNumbered)
            script += "click \"lblVarNum(4)\"\nclick \"lblVarNum(4)\"\nclick \"lblVarNum(4)\"\n";
        const Run r = runCli(settings(), {"--demo", demo, "--script", "-"}, script + "click cmdLabByPlate\n");
        if (!barcodeNumbered) {
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.last().contains("BarCode"), qPrintable(r.err.join('\n')));
            return;
        }
        QVERIFY2(r.exitCode == 0, qPrintable((r.out + r.err).join('\n')));
        const QStringList pages = r.out.filter(QRegularExpression("^page: "));
        QCOMPARE(pages.size(), 1);
        const QByteArray page = readAll(pages.first().mid(6));
        const QString text = QStringDecoder("windows-1255").decode(page);
        const QStringList lines = rows(demo + "/erp/demo.sqlite", "SELECT PAR2 || '|' || LABELQUANT || '|' || coalesce(PAR3, '')"
                                                                  " FROM LABELS WHERE USER = 1 AND LABELQUANT > 0");
        QVERIFY(!lines.isEmpty());
        int labels = 0;
        for (const QString& line : lines) {
            QVERIFY2(text.contains(line.section('|', 0, 0).toHtmlEscaped().replace('\'', "&#39;")), qPrintable(line));
            // A line without a barcode value gets an empty cell, not a picture.
            if (!line.section('|', 2).isEmpty())
                labels += line.section('|', 1, 1).toInt();
        }
        QCOMPARE(int(page.count("<image href=")), labels);
    }

    // The list buttons: the page of the records a print would produce, in
    // the job folder, its path printed as the page the browser would show.
    void itemListPage_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("items tab") << true;
        QTest::newRow("nothing marked") << false;
    }
    void itemListPage()
    {
        QFETCH(bool, listed);
        const QString demo = dir.filePath(listed ? "list-demo1" : "list-demo2");
        Run r = runCli(settings(), {"--demo", demo, "--script", "-"}, "set cmbPriceField 1\nclick CmdImportItems\n");
        QVERIFY2(r.exitCode == 0, qPrintable(r.err.join('\n')));
        if (listed)
            QVERIFY(!execOn(demo + "/data/" + dbfiles::Items, "UPDATE tItems SET PrintLabel = 1, Copies = 2"));
        r = runCli(settings(), {"--demo", demo, "--script", "-"}, "set \"ChkFldSend(0)\" 1\nclick \"cmdPreview(1)\"\n");
        QVERIFY2(r.exitCode == 0, qPrintable((r.out + r.err).join('\n')));
        const QString page = QFileInfo(settings()).absolutePath() + "/temp/tgrlab/tgrlab2.htm";
        QCOMPARE(r.out.filter(QRegularExpression("^page: ")), QStringList{"page: " + page});
        const QString text = QStringDecoder("windows-1255").decode(readAll(page));
        const int items = scalar(demo + "/data/" + dbfiles::Items, "SELECT count(*) FROM tItems").toInt();
        QVERIFY(items > 0);
        // A row per item, its copies last; the heading row holds the captions.
        QCOMPARE(int(text.count("  <td>2</td>\r\n </tr>")), listed ? items : 0);
        QCOMPARE(text.endsWith("</HTML>\r\n"), listed);
    }

    // "Overwrite the previous scan" replaces the items in one transaction: a
    // process killed while it reads the new ones leaves the old items with
    // their marks, and the next import runs as if nothing had happened.
    void killedCleanImportKeepsItems()
    {
        const QString demo = dir.filePath("killed");
        const QStringList import{"set", "cmbPriceField", "1", "set", "ChkClean", "1", "click", "CmdImportItems"};
        Run r = runCli(settings(), QStringList{"--demo-items", "20000", "--demo", demo} + import);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err.join('\n')));
        const QString items = demo + "/data/" + dbfiles::Items;
        QVERIFY(!execOn(items, "UPDATE tItems SET PrintLabel = TRUE, Copies = 7 WHERE rowid % 3 = 0"));
        const QString kept = "SELECT ItemKey, PrintLabel, Copies FROM tItems ORDER BY 1 COLLATE BINARY";
        const QStringList before = rows(items, kept);
        QVERIFY(before.size() > 1000);

        // Killed once the item reader writes: its status line is out, and the
        // items file's journal exists only while a write is open.
        const QString journal = items + "-journal";
        auto inReader = [&](const QString& out) {
            const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
            return !lines.isEmpty() && lines.last().startsWith(QString::fromUtf8("קורא פריטים")) && QFile::exists(journal);
        };
        QVERIFY2(killedWhen(settings(), import, inReader), "the import ended before it could be killed");
        QVERIFY(QFile::exists(journal));

        QCOMPARE(rows(items, kept), before);
        r = runCli(settings(), import);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err.join('\n')));
        QCOMPARE(rows(items, "SELECT count(*), sum(PrintLabel IS TRUE), sum(Copies = 7) FROM tItems"),
                 QStringList{QString("%1|0|0").arg(before.size())});
    }

    // A print killed (kill -9) while it creates the documents database: the
    // file being built lies aside, so the next run finds no half file under
    // the name, removes the leftover, builds the file whole and prints.
    void killedCreationIsRebuilt()
    {
        const QString data = dir.filePath("killedcreation");
        QVERIFY(!PrepareDataFolder(data));
        QVERIFY(!execOn(data + "/" + dbfiles::Items,
                        "INSERT INTO tItems (ItemKey, ItemName, Copies, PrintLabel) VALUES ('K1', 'Bolt', 2, TRUE)"));
        const QString journal = journalTo("killed-journal.txt", QStringLiteral("[GeneralParams]\nDBPath=%1\n[LabelVars]\n00FldSend=1\n").arg(data));
        // The configuration held locked stops the creation at its first link,
        // after its tables: there the process is killed.
        Database config;
        QVERIFY(!config.open(data + "/" + dbfiles::Config));
        QVERIFY(!config.exec("BEGIN EXCLUSIVE"));
        QProcess cli;
        startCli(cli, settings(), {"click", "cmdPrintItmes"});
        QVERIFY(cli.waitForStarted());
        auto tablesMade = [&] {
            for (const QString& name : QDir(data).entryList({dbfiles::TempDocs + "*"}, QDir::Files)) {
                Database made;
                if (!name.endsWith("-journal") && !made.open(data + "/" + name, Database::OpenMode::ReadOnly)
                    && made.tableNames().size() >= 7)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(tablesMade() || cli.state() == QProcess::NotRunning, 30000);
        QCOMPARE(cli.state(), QProcess::Running);
        cli.kill();
        QVERIFY(cli.waitForFinished());
        QVERIFY(!config.exec("ROLLBACK"));
        config.close();
        QVERIFY(!QFile::exists(data + "/" + dbfiles::TempDocs));
        const QStringList left = QDir(data).entryList({dbfiles::TempDocs + ".building-*"}, QDir::Files);
        QCOMPARE(left.filter(QRegularExpression("-[0-9]+$")).size(), 1);

        const Run r = runCli(settings(), {"click", "cmdPrintItmes"});
        QVERIFY2(r.exitCode == 0, qPrintable((r.out + r.err).join('\n')));
        QVERIFY2(r.out.last().startsWith(kJournalled), qPrintable(r.out.last()));
        QVERIFY(QDir(data).entryList({"*.building-*"}, QDir::Files).isEmpty());
        QVERIFY(MissingObjects(data + "/" + dbfiles::TempDocs).isEmpty());
        QVERIFY(readAll(journal).contains("LabelSetVar(2, \"ItemKey\", \"K1\""));
    }

    // A document import killed (kill -9) after its first type (orders) and
    // before the second (delivery notes): the orders were only in the lost
    // documents file, so the next run, on a new file, reads them again and
    // prints them.
    void killedBetweenTypesReadsAgain()
    {
        const QString demo = dir.filePath("killedtypes");
        const QString journal = journalTo("killedtypes-journal.txt");
        Run r = runCli(settings(), {"--demo", demo, "call", "ClearMessage"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err.join('\n')));
        const QString data = demo + "/data/";
        QVERIFY(!PrepareDataFolder(data));
        const QStringList import{"set", "txtToDate", "31/12/2030", "set", "chkReadDocItems", "1", "click", "cmdImportDocs"};
        // The items database held for writing stops the run at the items of
        // the orders, after their documents are in the file: there it is killed.
        Database items;
        QVERIFY(!items.open(data + dbfiles::Items));
        QVERIFY(!items.exec("BEGIN IMMEDIATE"));
        QVERIFY2(killedWhen(settings(), import, [](const QString& out) { return out.contains(QString::fromUtf8("קורא פריטים")); }),
                 "the import ended before it could be killed");
        QVERIFY(!items.exec("ROLLBACK"));
        items.close();
        const QString docs = data + dbfiles::TempDocs;
        const QString ofType = "SELECT Reference1 FROM tTempDocHeaders WHERE DocType = %1 ORDER BY 1";
        const QStringList orders = rows(docs, ofType.arg(1));
        QVERIFY(!orders.isEmpty());
        QCOMPARE(rows(docs, ofType.arg(3)), QStringList());

        r = runCli(settings(), import + QStringList{"click", "cmdClose", "set", "ChkFldSend(10)", "1", "click", "cmdPrintDocButt"});
        QVERIFY2(r.exitCode == 0, qPrintable((r.out + r.err).join('\n')));
        QCOMPARE(rows(docs, ofType.arg(1)), orders);
        QVERIFY(!rows(docs, ofType.arg(3)).isEmpty());
        // Every order with a line whose item is known prints.
        const QStringList printable = rows(docs, "SELECT DISTINCT h.Reference1 FROM tTempDocHeaders h JOIN tTempDocLines l"
                                                 " ON h.WizFileID = l.WizFileID AND h.Number = l.HeadNumber"
                                                 " WHERE h.DocType = 1 AND l.ItemKey IN (SELECT ItemKey FROM tItems)");
        QVERIFY(!printable.isEmpty());
        const QByteArray sent = readAll(journal);
        for (const QString& ref : printable)
            QVERIFY2(sent.contains(QString("\"Reference1\", \"%1\"").arg(ref).toUtf8()), qPrintable(ref));
    }

    // The local item card from a host's call: the waiting page, then the card
    // of the item in another case, its values escaped for the page.
    void localItemCard()
    {
        const QString data = dir.filePath("localcard");
        DbError e;
        QVERIFY(!PrepareDataFolder(data));
        QVERIFY(!CreateTempDocsDB(data + "/" + dbfiles::Config, data + "/" + dbfiles::Items, data + "/" + dbfiles::TempDocs, &e).isEmpty());
        QVERIFY(!execOn(data + "/" + dbfiles::Items, "DELETE FROM tItems; INSERT INTO tItems (ItemKey, ItemName, Copies, PrintLabel)"
                                                     " VALUES ('IT''S-1', 'Card <item>', 1, 1)"));
        const QString temp = QFileInfo(settings()).absolutePath() + "/temp/tgrcard/";
        const Run r = runCli(settings(), {"call-info", "OpenItemHTML", "it'S-1", data + "/" + dbfiles::TempDocs});
        QVERIFY2(r.exitCode == 0, qPrintable((r.out + r.err).join('\n')));
        QCOMPARE(r.out.filter(QRegularExpression("^page: ")),
                 QStringList({"page: " + temp + "vnicrd0.htm", "page: " + temp + "vnicrd2.htm"}));
        const QString card = QStringDecoder("windows-1255").decode(readAll(temp + "vnicrd2.htm"));
        QVERIFY2(card.contains("<b>IT&#39;S-1</b>") && card.contains("Card &lt;item&gt;"), qPrintable(card));
    }

    // Help and version answer with nothing set but PATH and HOME: no display,
    // no Qt platform, no settings file; nothing of the ERP or the user's
    // settings is read or written. Without a display the window host says so.
    void helpWithoutDisplay_data()
    {
        QTest::addColumn<QString>("host"); // the variable naming the binary
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("expected"); // in standard output, or error when it fails
        QTest::newRow("tagora --help") << "TAGORA_APP" << "--help" << 0 << QStringList{"--settings <file>", "--version"};
        // Verbs, options, and names from the program's own tables: a control
        // of the main control, a dialog and its control, both classes' methods.
        QTest::newRow("tagora-cli --help") << "TAGORA_CLI" << "--help" << 0
                                           << QStringList{"setcell GRID ROW COL VALUE", "--demo DIR", "cmdPrintItmes", "txtToDate",
                                                          "frmLabDef:", "chkOpenPrintDlg", "ReadStockPriority(", "OpenItemHTML("};
        QTest::newRow("tagora-cli --version") << "TAGORA_CLI" << "--version" << 0 << QStringList{TAGORA_VERSION};
        QTest::newRow("tagora without a display") << "TAGORA_APP" << "" << 1 << QStringList{"DISPLAY", "tagora-cli"};
    }
    void helpWithoutDisplay()
    {
        QFETCH(QString, host);
        QFETCH(QString, option);
        QFETCH(int, exitCode);
        QFETCH(QStringList, expected);
        QTemporaryDir home;
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("HOME", home.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable(qPrintable(host)), option.isEmpty() ? QStringList() : QStringList{option});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput()), err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == exitCode, qPrintable(out + err));
        for (const QString& text : expected)
            QVERIFY2((exitCode == 0 ? out : err).contains(text), qPrintable(text + " not in:\n" + out + err));
        // No settings were made, so none were read, and no data source named.
        QDirIterator made(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (made.hasNext()) {
            const QString file = made.next();
            QVERIFY2(!file.endsWith(".ini") && !file.endsWith(".conf"), qPrintable(file));
        }
    }

    // A second demo keeps the first one's data source: each settings file
    // still reads its own company (told apart by their item counts).
    void twoDemosTwoDataSources()
    {
        const QString demos[2] = {dir.filePath("demo-first"), dir.filePath("demo-second")};
        const QString inis[2] = {dir.filePath("first.ini"), dir.filePath("second.ini")};
        QString dsn[2];
        int counts[2] = {};
        for (int i : {0, 1}) {
            QVERIFY(runCli(inis[i], {"--demo-items", i ? "30" : "10", "--demo", demos[i]}).exitCode == 0);
            dsn[i] = QSettings(inis[i], QSettings::IniFormat).value("Params/ConnServer").toString();
        }
        QVERIFY2(!dsn[0].isEmpty() && dsn[0] != dsn[1], qPrintable(dsn[0] + " / " + dsn[1]));
        for (int i : {0, 1}) {
            const Run r = runCli(inis[i], {"click", "CmdImportItems"});
            QVERIFY2(r.exitCode == 0, qPrintable(r.err.join('\n')));
            counts[i] = scalar(demos[i] + "/data/" + dbfiles::Items, "SELECT count(*) FROM tItems").toInt();
        }
        QVERIFY2(counts[0] > 0 && counts[0] < counts[1], qPrintable(QStringLiteral("%1 %2").arg(counts[0]).arg(counts[1])));
    }

    // Qt's own buttons speak Hebrew once its catalogues are loaded.
    void qtButtonsInHebrew()
    {
        if (LoadQtTranslations().isEmpty())
            QSKIP("Qt's Hebrew catalogues (Debian qt6-translations-l10n) are not installed");
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        const QString yes = box.button(QMessageBox::Yes)->text();
        QVERIFY2(yes.contains(QRegularExpression(QStringLiteral("[\\x{05D0}-\\x{05EA}]"))), qPrintable(yes));
    }

    // A new user's demo prints its sample label on the first print: with no
    // printer to be had, into a PDF of the job folder that holds the item,
    // and the confirmation says so.
    void demoFirstPrintPrintsSample()
    {
        if (QStandardPaths::findExecutable("glabels-3-batch").isEmpty() || QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("glabels-3-batch or pdftotext is not installed");
        const QByteArray script = "set cmbPriceField 1\nclick CmdImportItems\n"
                                  "click cmdSelectItems\n  set txtToItemkey \"AB'12\"\n  click cmdFindKey\n  click cmdClose\n"
                                  "click cmdPrintItmes\n";
        // No printer, the user's own included.
        const Run r = runCli(settings(), {"--demo", dir.filePath("demo-first"), "--script", "-"}, script,
                             {"CUPS_SERVER", dir.filePath("no-cups.sock")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err.join('\n')));
        const QString line = r.out.value(r.out.size() - 1);
        QVERIFY2(line.startsWith(QString::fromUtf8("נכתב")) && line.contains("tgrlab-001.pdf"), qPrintable(line));
        QProcess text;
        text.start("pdftotext", {QFileInfo(settings()).absolutePath() + "/temp/tgrlab/tgrlab-001.pdf", "-"});
        QVERIFY(text.waitForFinished(30000));
        QVERIFY(text.readAllStandardOutput().contains("AB'12"));
    }

    // A method with an optional last parameter stops taking arguments at the
    // next verb. The run fails on the missing database (a critical box,
    // result 0, exit status 1); the next verb still runs.
    void optionalArgumentsStopAtVerb()
    {
        const Run r = runCli(settings(), {"call", "RunOLE", "x.lbl", "1", "1", "5", "/tmp/none.tmp", "false", "get", "txtCopies"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out.mid(r.out.size() - 2), QStringList({"0", "1"}));
    }
};

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
