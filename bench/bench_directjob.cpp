// A direct-label job as the user runs it, for its memory: the control in
// tagora-cli presses the items' print button on the demo company, whose items
// are all marked once, with a label of a text line (the item's name) and a
// Code 128 line (its barcode) at the picture's natural size. Each run is a
// child process, so its peak memory (ru_maxrss from wait4) is the job's and
// nothing else's. In the same rounds, two floors: the control started and
// shown with nothing printed (what any run of the control holds), and zint's
// own command in batch mode drawing the same pictures (what the pictures cost
// without the control, the query or the page).
//
//   bench_directjob [LABELS] [FOLDER]
//
// LABELS: 100,000 by default. FOLDER: where each run's job folder is made, new
// every run (beside the user's job folder by default, on the same disk).
// TAGORA_CLI in the environment runs another build's tagora-cli.
#include "labels/barcode.h"
#include "labels/directlabels.h"
#include "localdb/database.h"
#include "benchchild.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tagora;

namespace {

constexpr int kRuns = 5;

bool fail(const char* what, const QString& why = {})
{
    std::fprintf(stderr, "%s%s%s\n", what, why.isEmpty() ? "" : ": ", qPrintable(why));
    return false;
}

// The demo company with at least `labels` items, imported by the control as
// a user would, then exactly `labels` of them marked with one copy each.
bool prepareCompany(const QString& cli, const QString& dir, const QString& settings, int labels)
{
    const QString demo = dir + QStringLiteral("/demo");
    // One of the demo's items has a key of blanks, which the import leaves out.
    const QString items = QString::number(labels + 1);
    if (!benchchild::runChild(cli, {QStringLiteral("--settings"), settings, QStringLiteral("--demo-items"), items,
                                    QStringLiteral("--demo"), demo},
                              {}, dir + QStringLiteral("/demo.txt"))
             .ok)
        return fail("the demo company could not be made");
    if (!benchchild::runChild(cli, {QStringLiteral("--settings"), settings, QStringLiteral("--answer"), QStringLiteral("yes"),
                                    QStringLiteral("click"), QStringLiteral("CmdImportItems")},
                              {}, dir + QStringLiteral("/import.txt"))
             .ok)
        return fail("the item import failed");

    Database db;
    DbError e = db.open(demo + QStringLiteral("/data/tgrmitm.tdb"));
    if (!e)
        e = db.exec(QStringLiteral("UPDATE tItems SET PrintLabel = FALSE, Copies = 1; "
                                   "UPDATE tItems SET PrintLabel = TRUE WHERE ItemKey IN "
                                   "(SELECT ItemKey FROM tItems ORDER BY ItemKey LIMIT %1)")
                        .arg(labels));
    Statement count;
    if (!e)
        count = db.prepare(QStringLiteral("SELECT count(*) FROM tItems WHERE PrintLabel = TRUE"), &e);
    if (e)
        return fail("marking the items", e.message);
    if (count.step() != Statement::Step::Row || count.value(0).toInt() != labels)
        return fail("the demo company has too few items");

    // The label: the demo's sheet, a text line and a barcode line.
    QSettings ini(settings, QSettings::IniFormat);
    for (int i = 0; i < 7; ++i)
        ini.remove(QStringLiteral("LabelDef%1").arg(i));
    ini.remove(QStringLiteral("LabelBar"));
    ini.setValue(QStringLiteral("GeneralParams/OptOLE0"), QStringLiteral("False"));
    ini.setValue(QStringLiteral("GeneralParams/OptOLE3"), QStringLiteral("True"));
    auto line = [&](int i, int field, int view) {
        ini.setValue(QStringLiteral("LabelDef%1/UseCell").arg(i), QStringLiteral("-1"));
        ini.setValue(QStringLiteral("LabelDef%1/FldID").arg(i), QString::number(field));
        ini.setValue(QStringLiteral("LabelDef%1/ViewType").arg(i), QString::number(view));
    };
    line(0, 1, 0); // ItemName as text
    line(1, 4, 1); // BarCode as a picture
    ini.setValue(QStringLiteral("LabelBar/BarType"), QStringLiteral("2")); // CODE-128
    // At the picture's own size, a cell without a picture takes a drawn one's.
    ini.setValue(QStringLiteral("LabelBar/UserResoX"), QStringLiteral("0"));
    ini.setValue(QStringLiteral("LabelBar/UserResoY"), QStringLiteral("0"));
    ini.sync();
    return ini.status() == QSettings::NoError || fail("the settings could not be written");
}

// zint's input: the values that get a picture, one a line.
int writeZintInput(const QString& dir, const QString& path)
{
    Database db;
    DbError e = db.open(dir + QStringLiteral("/demo/data/tgrmitm.tdb"), Database::OpenMode::ReadOnly);
    Statement values;
    if (!e)
        values = db.prepare(QStringLiteral("SELECT BarCode FROM tItems WHERE PrintLabel = TRUE AND BarCode > ''"), &e);
    QFile f(path);
    if (e || !f.open(QIODevice::WriteOnly))
        return -1;
    int n = 0;
    while (values.step() == Statement::Step::Row) {
        f.write(values.text(0).toUtf8() + '\n');
        ++n;
    }
    return f.error() == QFile::NoError ? n : -1;
}

// The labels and pictures the page names (each label has one text line).
// Read a line at a time: a child's peak memory, as wait4 reports it, is never
// below this process's own peak when it started the child (the system carries
// it over to the program the child runs), so this process stays small.
bool checkPage(const QString& page, int labels, int pictures)
{
    QFile f(page);
    if (!f.open(QIODevice::ReadOnly))
        return fail("no page", page);
    int onPage = 0, named = 0;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        onPage += int(line.count("<td class='L0'>"));
        named += int(line.count("<image href='"));
    }
    if (onPage != labels || named != pictures) {
        std::fprintf(stderr, "the page has %d labels and %d pictures, %d and %d expected\n", onPage, named, labels,
                     pictures);
        return false;
    }
    return true;
}

// The machine's load over the last minute, as uptime shows it.
double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Whether the job's pictures are zint's, byte for byte: the same files, each
// as often. The job names its pictures by record, in the label query's order;
// zint numbers them by line of its input.
bool samePictures(const QString& job, const QString& batch, const QString& digits, int pictures)
{
    auto digest = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1)
                                           : QByteArray();
    };
    std::vector<QByteArray> ours, theirs;
    for (int record = 1; int(ours.size()) < pictures && record <= 2 * pictures + 10; ++record) {
        const QString name = job + QLatin1Char('/') + BarcodeImageName(4, record);
        if (QFileInfo::exists(name))
            ours.push_back(digest(name));
    }
    for (int n = 1; n <= pictures; ++n)
        theirs.push_back(digest(batch + QStringLiteral("/B%1.bmp").arg(n, digits.size(), 10, QLatin1Char('0'))));
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    return ours == theirs;
}

QString line(const char* what, const benchchild::Spread& s, const char* unit, int precision)
{
    return QStringLiteral("  %1 %2 %3 [%4-%5]")
        .arg(QLatin1String(what), -36)
        .arg(s.median, 0, 'f', precision)
        .arg(QLatin1String(unit))
        .arg(s.min, 0, 'f', precision)
        .arg(s.max, 0, 'f', precision);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int labels = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    // TAGORA_CLI names another build's host, to compare before and after.
    const QString cli = qEnvironmentVariable("TAGORA_CLI", QStringLiteral(TAGORA_CLI));
    const QString zint = QStandardPaths::findExecutable(QStringLiteral("zint"));
    if (labels < 1 || zint.isEmpty()) {
        fail("usage: bench_directjob [LABELS] [FOLDER]; zint must be installed");
        return 2;
    }

    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("tagora.ini"));
    // The children's own ODBC set-up: the demo registers its data source there.
    QDir().mkpath(dir.filePath(QStringLiteral("odbc")));
    QFile::copy(QStringLiteral("/etc/odbcinst.ini"), dir.filePath(QStringLiteral("odbc/odbcinst.ini")));
    qputenv("ODBCSYSINI", QFile::encodeName(dir.filePath(QStringLiteral("odbc"))));
    qputenv("ODBCINI", QFile::encodeName(dir.filePath(QStringLiteral("odbc/odbc.ini"))));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Beside the user's job folder (same disk), never in it: the bench must
    // not clear the user's last page.
    const QString place = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QFileInfo(directJobFolder()).absolutePath();
    QDir().mkpath(place);
    std::printf("direct job: %d labels, a text line and a Code 128 line, through %s\n", labels, qPrintable(cli));
    std::fflush(stdout);
    if (!prepareCompany(cli, dir.path(), settings, labels))
        return 1;
    const QString input = dir.filePath(QStringLiteral("zint.txt"));
    const int pictures = writeZintInput(dir.path(), input);
    if (pictures < 0) {
        fail("zint's input could not be written");
        return 1;
    }
    const QString digits(qMax(5, int(QString::number(pictures).size())), QLatin1Char('~'));

    std::vector<double> jobS, jobKiB, emptyS, emptyKiB, zintS, timeRatio, memoryRatio, above, jobCpu, zintCpu, cpuRatio,
        loads;
    for (int run = 0; run < kRuns; ++run) {
        QTemporaryDir temp(place + QStringLiteral("/bench-XXXXXX"));
        if (!temp.isValid()) {
            fail("no folder in", place);
            return 1;
        }
        // The job folder of this run: "tgrlab" in Temp, new each time.
        qputenv("Temp", QFile::encodeName(temp.path()));
        const double load = loadAverage();
        auto runJob = [&] {
            return benchchild::runChild(
                cli, {QStringLiteral("--settings"), settings, QStringLiteral("click"), QStringLiteral("cmdPrintItmes")},
                {}, temp.filePath(QStringLiteral("job.txt")));
        };
        const QString batch = temp.filePath(QStringLiteral("zint"));
        auto runZint = [&] {
            QDir().mkpath(batch);
            // The same pictures, byte for byte: 3-pixel modules (the 300 dpi a job draws at without a
            // printer), 40 modules high, quiet zones, no text.
            return benchchild::runChild(
                zint, {QStringLiteral("--batch"), QStringLiteral("-b"), QStringLiteral("20"), QStringLiteral("--height=40"),
                       QStringLiteral("--quietzones"), QStringLiteral("--notext"), QStringLiteral("--scale=1.5"),
                       QStringLiteral("--filetype=BMP"), QStringLiteral("-i"), input, QStringLiteral("-o"),
                       batch + QStringLiteral("/B") + digits + QStringLiteral(".bmp")},
                {}, temp.filePath(QStringLiteral("zint.txt")));
        };
        // Each in turn first after the last round's files were removed: on a
        // file system slow to reuse the entries of files just removed (ext4
        // without a journal), the first to create its files pays for them.
        benchchild::Child job, drawn;
        if (run % 2 == 0) {
            job = runJob();
            drawn = runZint();
        } else {
            drawn = runZint();
            job = runJob();
        }
        if (!job.ok || !checkPage(temp.filePath(QStringLiteral("tgrlab/tgrlab1.htm")), labels, pictures)) {
            temp.setAutoRemove(false);
            fail("the job failed; its output is in", temp.filePath(QStringLiteral("job.txt")));
            return 1;
        }

        const benchchild::Child empty = benchchild::runChild(
            cli, {QStringLiteral("--settings"), settings, QStringLiteral("get"), QStringLiteral("MainTab")}, {},
            temp.filePath(QStringLiteral("empty.txt")));

        // Counted by the names zint gives, not by listing the folder.
        int made = 0;
        for (int i = 1; i <= pictures; ++i)
            made += QFileInfo::exists(batch + QStringLiteral("/B%1.bmp").arg(i, digits.size(), 10, QLatin1Char('0')));
        if (!empty.ok || !drawn.ok || made != pictures) {
            fail("a floor failed");
            return 1;
        }
        // Once: reading every picture back takes a while and times nothing.
        if (run == 0) {
            if (!samePictures(temp.filePath(QStringLiteral("tgrlab")), batch, digits, pictures)) {
                fail("the job's pictures are not zint's");
                return 1;
            }
        }

        jobS.push_back(job.seconds);
        jobKiB.push_back(double(job.maxRssKiB));
        emptyS.push_back(empty.seconds);
        emptyKiB.push_back(double(empty.maxRssKiB));
        zintS.push_back(drawn.seconds);
        timeRatio.push_back(job.seconds / drawn.seconds);
        memoryRatio.push_back(double(job.maxRssKiB) / double(empty.maxRssKiB));
        above.push_back(double(job.maxRssKiB - empty.maxRssKiB));
        jobCpu.push_back(job.cpuSeconds);
        zintCpu.push_back(drawn.cpuSeconds);
        cpuRatio.push_back(job.cpuSeconds / drawn.cpuSeconds);
        loads.push_back(load);
        std::printf("  run %d (load %.2f): job %.2f s, %.2f s CPU, %s MiB; empty run %s MiB; zint --batch %.2f s, %.2f s CPU\n",
                    run + 1, load, job.seconds, job.cpuSeconds, qPrintable(benchchild::mib(double(job.maxRssKiB))),
                    qPrintable(benchchild::mib(double(empty.maxRssKiB))), drawn.seconds, drawn.cpuSeconds);
        std::fflush(stdout);
    }
    using benchchild::spread;
    auto toMiB = [](std::vector<double> v) {
        for (double& x : v)
            x /= 1024.0;
        return spread(v);
    };
    const benchchild::Spread load = spread(loads);
    std::printf("%d labels (%d pictures) in %s, median of %d [min-max], load average %.2f [%.2f-%.2f];"
                " the pictures zint's byte for byte:\n",
                labels, pictures, qPrintable(place), kRuns, load.median, load.min, load.max);
    std::printf("%s\n", qPrintable(line("job, peak RSS", toMiB(jobKiB), "MiB", 1)));
    std::printf("%s\n", qPrintable(line("empty run (control shown), peak RSS", toMiB(emptyKiB), "MiB", 1)));
    std::printf("%s\n", qPrintable(line("job above the empty run", toMiB(above), "MiB", 1)));
    std::printf("%s\n", qPrintable(line("ratio job / empty run, RSS", spread(memoryRatio), "x", 2)));
    std::printf("%s\n", qPrintable(line("job, time", spread(jobS), "s", 2)));
    std::printf("%s\n", qPrintable(line("empty run, time", spread(emptyS), "s", 2)));
    std::printf("%s\n", qPrintable(line("zint --batch, same pictures, time", spread(zintS), "s", 2)));
    std::printf("%s\n", qPrintable(line("ratio job / zint --batch, time", spread(timeRatio), "x", 2)));
    std::printf("%s\n", qPrintable(line("job, CPU", spread(jobCpu), "s", 2)));
    std::printf("%s\n", qPrintable(line("zint --batch, CPU", spread(zintCpu), "s", 2)));
    std::printf("%s\n", qPrintable(line("ratio job / zint --batch, CPU", spread(cpuRatio), "x", 2)));
    // What the children's peaks cannot go below (see checkPage).
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    std::printf("  this benchmark's own peak RSS         %s MiB (a child's reads no less)\n",
                qPrintable(benchchild::mib(double(self.ru_maxrss))));
    // One line for scripts (bench/acceptance.sh); the RSS is the largest run's.
    std::printf("RESULT bench=directjob labels=%d load=%.2f job_s=%.3f zint_s=%.3f ratio=%.3f rss_max_kib=%.0f "
                "empty_rss_kib=%.0f rss_ratio=%.3f job_cpu_s=%.3f zint_cpu_s=%.3f cpu_ratio=%.3f bench_rss_kib=%ld\n",
                labels, load.median, spread(jobS).median, spread(zintS).median, spread(timeRatio).median,
                spread(jobKiB).max, spread(emptyKiB).median, spread(memoryRatio).median, spread(jobCpu).median,
                spread(zintCpu).median, spread(cpuRatio).median, self.ru_maxrss);
    return 0;
}
