// Which output the settings choose for each program, and what the general
// tab's choice writes.
#include "support/cardfixture.h"

#include "control/outputchoice.h"

#include <QLineEdit>
#include <QtTest>

using namespace tagora;

class TestOutputChoice : public QObject {
    Q_OBJECT

private slots:
    void settingsChooseBridge_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("bridge");
        QTest::addColumn<int>("timeout");
        QTest::newRow("for all, any case") << "Bridge=GLabels\nTimeout=15\n" << 2 << "glabels" << 15;
        QTest::newRow("program key wins") << "Bridge=glabels\nBarTender.Application=zpl\n" << 4 << "zpl" << 60;
        QTest::newRow("other program's key ignored") << "Bridge=glabels\nBarTender.Application=zpl\n" << 7 << "glabels" << 60;
        QTest::newRow("empty program key falls back") << "Bridge=zpl\nNiceLabel.Application=\n" << 5 << "zpl" << 60;
        // Where the program cannot start, its labels go through gLabels rather than nowhere.
        QTest::newRow("nothing usable set") << "Timeout=soon\n" << 5 << (ProgramRunsHere() ? QString() : "glabels") << 60;
    }

    void settingsChooseBridge()
    {
        QFETCH(QString, ini);
        QFETCH(int, code);
        QFETCH(QString, bridge);
        QFETCH(int, timeout);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("Tagora.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(("[Automation]\n" + ini).toUtf8()) > 0);
        f.close();
        IniSettingsStore store(f.fileName());
        const OutputSettings s = ReadOutputSettings(store, code);
        QCOMPARE(s.bridge, bridge);
        QCOMPARE(s.timeoutSeconds, timeout);
    }

    // What the tab's choice writes is what a run reads back, and a control
    // opened on the file shows it again; a hand-written file is shown as the
    // run reads it, an unknown name included.
    void screenChoiceIsWhatRunReads_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<int>("choose"); // -1: leave the file as written
        QTest::addColumn<int>("kind");
        QTest::newRow("glabels") << "" << 1 << int(OutputKind::Glabels);
        QTest::newRow("zpl") << "ZplHost=h:9100\n" << 2 << int(OutputKind::Zpl);
        QTest::newRow("journal, a file given") << "" << 3 << int(OutputKind::Journal);
        QTest::newRow("program over a Bridge for all") << "Bridge=glabels\n" << 0 << int(OutputKind::Program);
        QTest::newRow("hand-written Bridge") << "Bridge=ZPL\nZplHost=h:1\n" << -1 << int(OutputKind::Zpl);
        QTest::newRow("hand-written journal") << "JournalFile=/tmp/j.journal\n" << -1 << int(OutputKind::Journal);
        QTest::newRow("unknown name stays unknown") << "LPPX.Application=cups\n" << -1 << int(OutputKind::Unknown);
    }

    void screenChoiceIsWhatRunReads()
    {
        QFETCH(QString, ini);
        QFETCH(int, choose);
        QFETCH(int, kind);
        const QByteArray text = ("[GeneralParams]\nOptOLE1=True\nOptOLE0=False\n[Automation]\n" + ini).toUtf8();
        CardFixture f(text);
        if (choose >= 0)
            f.c<QComboBox>("cmbOutput")->setCurrentIndex(choose);
        IniSettingsStore written(f.settingsPath);
        const ProgramOutput run = ChosenOutput(written, QStringLiteral("LPPX.Application"));
        QCOMPARE(int(run.kind), kind);
        if (kind == int(OutputKind::Journal))
            QVERIFY(!run.journalFile.isEmpty());
        QFile file(f.settingsPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        CardFixture again(file.readAll());
        QCOMPARE(again.c<QComboBox>("cmbOutput")->currentIndex(), kind == int(OutputKind::Unknown) ? -1 : kind);
        if (kind == int(OutputKind::Zpl))
            QCOMPARE(again.c<QLineEdit>("txtZplHost")->text(), written.value(kSettingsApp, "Automation", "ZplHost").value_or("-"));
        // Another program keeps its own output (the journal serves every program without one).
        if (choose >= 0)
            QCOMPARE(int(ChosenOutput(written, QStringLiteral("BarTender.Application")).kind),
                     ini.startsWith("Bridge=glabels")  ? int(OutputKind::Glabels)
                         : kind == int(OutputKind::Journal) ? kind
                         : ProgramRunsHere()                ? int(OutputKind::Program)
                                                            : int(OutputKind::Glabels));
    }
};

QTEST_MAIN(TestOutputChoice)
#include "tst_outputchoice.moc"
