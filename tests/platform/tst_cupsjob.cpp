// A job sent through the CUPS API reaches the private test server's queue
// byte for byte, a queue tells its default paper and resolution, and every
// way either can fail ends with the reason, not success.
#include "platform/printercatalog.h"
#include "support/cupsqueue.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cups/cups.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tagora;

class TstCupsJob : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void job_data()
    {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QByteArray>("bytes"); // empty: no file to send
        QTest::addColumn<bool>("raw");
        QTest::addColumn<bool>("sent");
        const QString pdf = QString::fromLatin1(cupsqueue::kPdfQueue);
        const QByteArray page("%PDF-1.4\n% not a real page\n%%EOF\n");
        QTest::newRow("pdf") << pdf << page << false << true;
        // A thermal printer's language: Hebrew as UTF-8, a caret and control codes untouched.
        QTest::newRow("raw zpl") << pdf << QStringLiteral("^XA^CI28^FDשלום ^ 'x'^FS\x01^XZ").toUtf8() << true << true;
        QTest::newRow("rejecting queue") << QString::fromLatin1(cupsqueue::kRejectQueue) << page << false << false;
        QTest::newRow("file missing") << pdf << QByteArray() << false << false;
    }
    void job()
    {
        if (const QString why = cupsqueue::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(QString, printer);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, raw);
        QFETCH(bool, sent);
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QFile f(path);
        QVERIFY(bytes.isEmpty() || (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()));
        f.close();
        cupsqueue::clear(cupsqueue::kPdfQueue);
        QString error;
        QCOMPARE(PrintFileOnCups(printer, path, raw, QStringLiteral("בדיקה"), 30, &error), sent);
        if (sent) {
            QFile got(cupsqueue::waitForJob(cupsqueue::kPdfQueue));
            QVERIFY(got.open(QIODevice::ReadOnly));
            QCOMPARE(got.readAll(), bytes);
            return;
        }
        QVERIFY(!error.isEmpty());
    }

    // What a queue holds by default, as the server tells it; a queue without a
    // known paper still answers, and one that does not exist gives CUPS's reason.
    void printerMedia_data()
    {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QSizeF>("paper"); // millimetres
        QTest::addColumn<int>("dpi");      // -1: whatever the server reports
        QTest::newRow("A4") << QString::fromLatin1(cupsqueue::kA4Queue) << true << QSizeF(210, 297) << 203;
        QTest::newRow("US Letter") << QString::fromLatin1(cupsqueue::kLetterQueue) << true << QSizeF(215.9, 279.4) << 600;
        QTest::newRow("paper unknown") << QString::fromLatin1(cupsqueue::kPdfQueue) << true << QSizeF() << -1;
        QTest::newRow("no such queue") << QStringLiteral("tagora-none") << false << QSizeF() << 0;
    }
    void printerMedia()
    {
        if (const QString why = cupsqueue::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(QString, printer);
        QFETCH(bool, ok);
        QFETCH(QSizeF, paper);
        QFETCH(int, dpi);
        PrinterMedia media;
        media.dpi = 1; // left over from a previous call, to be cleared
        QString error;
        QCOMPARE(QueryPrinterMedia(printer, 30, &media, &error), ok);
        QCOMPARE(media.paper, paper);
        if (dpi >= 0)
            QCOMPARE(media.dpi, dpi);
        QCOMPARE(error.isEmpty(), ok);
    }

    // A server that takes the connection and never answers, or a port nobody
    // listens on: each call gives up with a Hebrew sentence naming the server
    // instead of hanging.
    void silentServer_data()
    {
        QTest::addColumn<bool>("print");
        QTest::addColumn<bool>("listening");
        QTest::newRow("print job") << true << true;
        QTest::newRow("paper query") << false << true;
        QTest::newRow("print job, nobody listening") << true << false;
    }
    void silentServer()
    {
        QFETCH(bool, print);
        QFETCH(bool, listening);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Bound but not listening: a connection to the port is refused.
        if (listening)
            QCOMPARE(::listen(fd, 4), 0);
        socklen_t len = sizeof addr;
        QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        const QByteArray server = "127.0.0.1:" + QByteArray::number(ntohs(addr.sin_port));
        cupsSetServer(server.constData());

        const QString path = m_dir.filePath(QStringLiteral("silent.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("%PDF-1.4\n%%EOF\n") > 0);
        f.close();
        QString error;
        PrinterMedia media;
        const bool ok = print ? PrintFileOnCups(QStringLiteral("tagora-pdf"), path, false, QStringLiteral("x"), 2, &error)
                              : QueryPrinterMedia(QStringLiteral("tagora-pdf"), 2, &media, &error);
        cupsSetServer(nullptr);
        ::close(fd);
        QVERIFY(!ok);
        QVERIFY2(error.contains(QString::fromLatin1(server)) && error.contains(QStringLiteral("שרת ההדפסה")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TstCupsJob)
#include "tst_cupsjob.moc"
