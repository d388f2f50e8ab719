#include "labels/zplbridge.h"
#include "support/columns.h"
#include "support/filelimit.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace tagora;

namespace {

// The template item.zpl in folder, with what ZplSink needs to send it there or to host.
QString writeLabel(const QString& folder, const QByteArray& bytes, BridgeOptions* options, const QString& host = {})
{
    const QString path = folder + "/item.zpl";
    QFile f(path);
    if (!bytes.isEmpty() && (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()))
        return {};
    options->jobFolder = folder;
    options->zplHost = host;
    return path;
}

QString localHost(const QTcpServer& server) { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }

// Everything one connection to the server carries, up to its close.
QByteArray receive(QTcpServer& server)
{
    if (!server.hasPendingConnections() && !server.waitForNewConnection(10000))
        return "no connection";
    QTcpSocket* s = server.nextPendingConnection();
    QByteArray got;
    while (s->state() == QAbstractSocket::ConnectedState && s->waitForReadyRead(10000))
        got += s->readAll();
    got += s->readAll();
    delete s;
    return got;
}

QStringList jobFiles(const QString& folder) { return QDir(folder).entryList({"tgrlab-*"}); }

} // namespace

class TestZplBridge : public QObject {
    Q_OBJECT
private slots:
    // Three records through a listener: the values in visual order and
    // escaped for the field they stand in, ^CI28 and ^PQ per record.
    void sendsToHost_data()
    {
        // expected: per record: %C copies, %N name, %K key, %B barcode, %P price
        addColumns<QByteArray, QByteArray>({"label", "expected"});
        QTest::newRow("bare template")
            << QByteArray("^XA\n^FO10,10^A@N,30,30,E:DEJAVU.TTF^FD${ItemName}^FS\n^FO10,50^FDK\\ ${ItemKey}^FS\n"
                          "^FO10,90^BY2^BCN,60,Y,N,N^FD${BarCode}^FS\n^FO10,170^FH_^FD${Price}^FS\n^FO10,200^FDa\\b^FS\n^XZ\n")
            << QByteArray("^XA^CI28\n^FO10,10^A@N,30,30,E:DEJAVU.TTF^FH\\^FD%N^FS\n^FO10,50^FH\\^FDK\\5C %K^FS\n"
                          "^FO10,90^BY2^BCN,60,Y,N,N^FH\\^FD%B^FS\n^FO10,170^FH_^FD%P^FS\n^FO10,200^FDa\\b^FS\n^PQ%C^XZ\n");
        // The template's own ^CI28 and ^PQ: the quantity is replaced, the
        // rest of ^PQ kept; a first format (a stored one) keeps its ^PQ.
        QTest::newRow("declared")
            << QByteArray("^XA^DFR:X.ZPL^PQ9^FS^XZ^XA^CI28^PQ5,0,1,Y^FO1,1^FD${ItemName} ${ItemKey}^FS"
                          "^FO1,2^BCN^FD${BarCode}^FS^FO1,3^FH^FD${Price}^FS^XZ")
            << QByteArray("^XA^CI28^DFR:X.ZPL^PQ9^FS^XZ^XA^CI28^PQ%C,0,1,Y^FO1,1^FH\\^FD%N %K^FS"
                          "^FO1,2^BCN^FH\\^FD%B^FS^FO1,3^FH^FD%P^FS^XZ");
    }
    void sendsToHost()
    {
        QFETCH(QByteArray, label); QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        BridgeOptions options;
        const QString file = writeLabel(dir.path(), label, &options, localHost(server));
        options.timeoutSeconds = 10;
        ZplSink sink(options);

        const QList<QPair<QStringList, int>> records = {
            {{"ItemName", "שלום 12", "ItemKey", "A'1", "BarCode", "7290001", "Price", "5_00"}, 2},
            {{"ItemName", "כוס (קטנה)", "ItemKey", "B^2", "BarCode", "72~9"}, 1},
            {{}, 0}, // nothing printed
            {{"ItemName", "Mug ~ blue", "ItemKey", "C\\3", "BarCode", "שלום", "Price", "^7"}, 3},
            {{"BarCode", ""}, 1}, // no barcode field at all, not a stub
        };
        // By hand: Hebrew in visual order, ^ ~ and the indicator as hex
        // bytes, a barcode's data in its logical order, a price not set
        // again kept from the record before.
        const QList<QStringList> fills = {
            {"2", "12 םולש", "A'1", "7290001", "5_5F00"},
            {"1", "(הנטק) סוכ", "B\\5E2", "72\\7E9", "5_5F00"},
            {"3", "Mug \\7E blue", "C\\5C3", "שלום", "_5E7"},
            {"1", "Mug \\7E blue", "C\\5C3", "", "_5E7"},
        };
        QString error;
        QVERIFY2(sink.openLabel(file, &error), qPrintable(error));
        for (const auto& [values, copies] : records) {
            for (int i = 0; i < values.size(); i += 2)
                QVERIFY2(sink.setVariable(values[i], values[i + 1], &error), qPrintable(error));
            QVERIFY2(sink.printRecord(copies, &error), qPrintable(error));
        }
        QVERIFY2(sink.closeLabel(&error), qPrintable(error));

        QString want;
        static const QRegularExpression barcodeField("\\^FO[0-9,]+(\\^BY2)?\\^BCN[^^]*\\^FH\\\\\\^FD%B\\^FS");
        for (const QStringList& f : fills) {
            QString one = QString::fromUtf8(expected);
            if (f[3].isEmpty())
                one.remove(barcodeField);
            want += one.replace("%C", f[0]).replace("%N", f[1]).replace("%K", f[2]).replace("%B", f[3]).replace("%P", f[4]);
        }
        QCOMPARE(QString::fromUtf8(receive(server)), want);
        QVERIFY(jobFiles(dir.path()).isEmpty());
    }

    // Without a host the job is kept in the job folder, one numbered file
    // per label file closed; a printer that cannot take it is an error. The
    // sample label takes the variables it is made for.
    void keepsOrPrintsFile()
    {
        QTemporaryDir dir;
        BridgeOptions options;
        options.jobFolder = dir.path();
        QString error;
        for (const QString key : {"1", "2", "3"}) {
            if (key == "3")
                options.printer = "tagora-no-such-queue";
            ZplSink sink(options);
            QVERIFY2(sink.openLabel(TAGORA_DEMO_ZPL, &error), qPrintable(error));
            for (const char* name : {"ItemName", "Price", "BarCode", "ItemKey"})
                QVERIFY2(sink.setVariable(name, key, &error), qPrintable(error));
            QVERIFY(sink.printRecord(4, &error));
            QCOMPARE(sink.closeLabel(&error), key != "3");
        }
        QVERIFY2(error.contains("tagora-no-such-queue"), qPrintable(error));
        QFile second(dir.filePath("tgrlab-002.zpl"));
        QVERIFY(second.open(QIODevice::ReadOnly));
        const QByteArray bytes = second.readAll();
        QVERIFY(bytes.contains("^BCN,90,Y,N,N^FH\\^FD2^FS"));
        QVERIFY(bytes.endsWith("^PQ4^XZ\n"));
    }

    // Each failure ends the step that meets it, naming what is wrong.
    void failures_data()
    {
        // label: empty: no file
        // value: of the variable Weight
        // step: the call that fails
        // named: what the error names
        addColumns<QByteArray, QString, QString, QString, QString>({"label", "host", "value", "step", "named"});
        const QByteArray ok = "^XA^FO1,1^FD${Weight}^FS^XZ";
        QTest::newRow("missing template") << QByteArray() << "" << "v" << "open" << "item.zpl";
        QTest::newRow("not zpl") << QByteArray("${Weight}") << "" << "v" << "open" << "item.zpl";
        QTest::newRow("other character set") << QByteArray("^XA^CI0^FD${Weight}^FS^XZ") << "" << "v" << "open" << "^CI0";
        // A value's "+XZ+XA" after ^CC+ would end the label and start another.
        QTest::newRow("command prefix changed") << QByteArray("^XA^CC+^FD${Weight}^FS^XZ") << "" << "v" << "open" << "^CC";
        QTest::newRow("template past the limit") << "^XA^FD${Weight}^FS" + QByteArray(5 << 20, ' ') + "^XZ" << "" << "v"
                                                 << "open" << "item.zpl";
        QTest::newRow("variable not in template") << QByteArray("^XA^FD${Y}^FS^XZ") << "" << "v" << "set" << "Weight";
        // Refused as it is set, so the run's failure names this variable,
        // not whichever was set last before the record printed.
        QTest::newRow("prefix in a parameter") << QByteArray("^XA^FO${Weight},1^FDa^FS^XZ") << "" << "1^XZ" << "set"
                                               << "Weight";
        QTcpServer probe; // a port on loopback where nothing listens once it closes
        probe.listen(QHostAddress::LocalHost, 0);
        const QString refused = localHost(probe);
        probe.close();
        QTest::newRow("host refuses") << ok << refused << "v" << "print" << refused;
        QTest::newRow("host without a port number") << ok << "printer:port" << "v" << "print" << "host:port";
    }
    void failures()
    {
        QFETCH(QByteArray, label); QFETCH(QString, host); QFETCH(QString, value); QFETCH(QString, step);
        QFETCH(QString, named);
        QTemporaryDir dir;
        BridgeOptions options;
        const QString file = writeLabel(dir.path(), label, &options, host);
        options.timeoutSeconds = 2;
        ZplSink sink(options);
        QString error;
        const bool opened = sink.openLabel(file, &error);
        QCOMPARE(opened, step != "open");
        const bool set = opened && sink.setVariable("Weight", value, &error);
        QCOMPARE(set, opened && step != "set");
        const bool printed = set && sink.printRecord(1, &error);
        QCOMPARE(printed, set && step != "print");
        QCOMPARE(printed && sink.closeLabel(&error), false);
        QVERIFY2(error.contains(named), qPrintable(error));
        QVERIFY(jobFiles(dir.path()).isEmpty());
    }

    // A disk that fills part way leaves neither the label file nor its part
    // behind: a half job must not be taken for a whole one.
    void fullDiskRenamesNothing()
    {
        QTemporaryDir dir;
        BridgeOptions options;
        const QString file = writeLabel(dir.path(), "^XA^FO1,1^FD${Weight}" + QByteArray(16 << 10, 'a') + "^FS^XZ", &options);
        const LimitedRun run = runWithFileLimit(256 << 10, [&] {
            ZplSink sink(options);
            QString error;
            if (!sink.openLabel(file, &error) || !sink.setVariable("Weight", "v", &error))
                return "not started: " + error.toUtf8();
            for (int i = 0; i < 64; ++i)
                if (!sink.printRecord(1, &error))
                    return "print failed: " + error.toUtf8();
            return sink.closeLabel(&error) ? QByteArray("printed") : "close failed: " + error.toUtf8();
        });
        QVERIFY(run.exited);
        QVERIFY2(run.report.startsWith("print failed: ") && run.report.contains("tgrlab-001.zpl"), run.report.constData());
        QCOMPARE(QDir(dir.path()).entryList({"tgrlab-*"}), QStringList());
    }

    // A printer that stops taking labels part way: the run fails at the
    // record it cannot take, and the labels it counts as gone out are
    // exactly the whole ones the printer holds; none counted sat unsent in
    // this machine's buffers.
    void socketStopsPartWay()
    {
        QTemporaryDir dir;
        QTcpServer printer; // takes the connection, reads nothing until the end
        QVERIFY(printer.listen(QHostAddress::LocalHost, 0));
        BridgeOptions options;
        const QString file = writeLabel(dir.path(), "^XA^FO1,1^FD${Weight}" + QByteArray(16 << 10, 'a') + "^FS^XZ", &options,
                                        localHost(printer));
        options.timeoutSeconds = 1;
        ZplSink sink(options);
        QString error;
        QVERIFY2(sink.openLabel(file, &error) && sink.setVariable("Weight", "v", &error) && sink.printRecord(1, &error),
                 qPrintable(error));
        QVERIFY(printer.waitForNewConnection(10000));
        QTcpSocket* connection = printer.nextPendingConnection();
        int records = 1;
        while (records < 4000 && sink.printRecord(1, &error))
            ++records;
        QVERIFY2(records < 4000, "64 MB went out to a printer that reads nothing");
        const QRegularExpressionMatch sent = QRegularExpression("נשלחו למדפסת (\\d+) מדבקות").match(error);
        QVERIFY2(sent.hasMatch(), qPrintable(error));
        QByteArray received;
        while (connection->waitForReadyRead(5000))
            received += connection->readAll();
        received += connection->readAll();
        QVERIFY(received.startsWith("^XA"));
        QCOMPARE(received.count("^XZ"), sent.captured(1).toLongLong());
        QVERIFY(sent.captured(1).toInt() > 0);
    }
};

QTEST_GUILESS_MAIN(TestZplBridge)
#include "tst_zplbridge.moc"
