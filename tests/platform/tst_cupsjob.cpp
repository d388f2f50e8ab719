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
private slots:
    void reachesQueue_data();
    void reachesQueue();
    void refused_data();
    void refused();
    void printerMedia_data();
    void printerMedia();
    void silentServer_data();
    void silentServer();

private:
    QTemporaryDir m_dir;
};

void TstCupsJob::reachesQueue_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("raw");
    QTest::newRow("pdf") << QByteArray("%PDF-1.4\n% not a real page\n%%EOF\n") << false;
    // A thermal printer's language: Hebrew as UTF-8, a caret and control codes untouched.
    QTest::newRow("raw zpl") << QStringLiteral("^XA^CI28^FDשלום ^ 'x'^FS\x01^XZ").toUtf8() << true;
}

void TstCupsJob::reachesQueue()
{
    if (const QString why = cupsqueue::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QFETCH(QByteArray, bytes);
    QFETCH(bool, raw);
    const QString path = m_dir.filePath(QStringLiteral("job.bin"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    cupsqueue::clear(cupsqueue::kPdfQueue);
    QString error;
    QVERIFY2(PrintFileOnCups(cupsqueue::kPdfQueue, path, raw, QStringLiteral("בדיקה"), 30, &error), qPrintable(error));
    const QString out = cupsqueue::waitForJob(cupsqueue::kPdfQueue);
    QVERIFY(!out.isEmpty());
    QFile got(out);
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCOMPARE(got.readAll(), bytes);
}

void TstCupsJob::refused_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<bool>("fileThere");
    QTest::newRow("rejecting queue") << QString::fromLatin1(cupsqueue::kRejectQueue) << true;
    QTest::newRow("file missing") << QString::fromLatin1(cupsqueue::kPdfQueue) << false;
}

void TstCupsJob::refused()
{
    if (const QString why = cupsqueue::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QFETCH(QString, printer);
    QFETCH(bool, fileThere);
    const QString path = m_dir.filePath(fileThere ? QStringLiteral("there.pdf") : QStringLiteral("gone.pdf"));
    if (fileThere) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n%%EOF\n");
    }
    QString error;
    QVERIFY(!PrintFileOnCups(printer, path, false, QStringLiteral("x"), 30, &error));
    QVERIFY(!error.isEmpty());
    if (fileThere) {
        QVERIFY2(error.contains(printer), qPrintable(error));
        // CUPS's own reason follows the framing.
        QVERIFY2(error.section(QStringLiteral(": "), 1).trimmed().size() > 0, qPrintable(error));
    }
}

// What a queue holds by default, as the server tells it; a queue without a
// known paper still answers, and one that does not exist gives CUPS's reason.
void TstCupsJob::printerMedia_data()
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

void TstCupsJob::printerMedia()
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
    if (!ok) {
        QVERIFY2(error.contains(printer), qPrintable(error));
        QVERIFY2(error.section(QStringLiteral(": "), 1).trimmed().size() > 0, qPrintable(error));
    }
}

// A server that takes the connection and never answers, or a port nobody
// listens on: each call gives up with a Hebrew sentence naming the server
// instead of hanging.
void TstCupsJob::silentServer_data()
{
    QTest::addColumn<bool>("print");
    QTest::addColumn<bool>("listening");
    QTest::newRow("print job") << true << true;
    QTest::newRow("paper query") << false << true;
    QTest::newRow("print job, nobody listening") << true << false;
}

void TstCupsJob::silentServer()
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
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n%%EOF\n");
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

QTEST_GUILESS_MAIN(TstCupsJob)
#include "tst_cupsjob.moc"
