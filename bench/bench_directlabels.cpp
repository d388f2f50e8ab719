// A direct-label job at scale: the pictures of one Code 128 line and the page
// for 10,000 labels, next to the zint command in batch mode making the same
// BMP files, byte for byte. Both run alternately, five times, in the same
// process, once in a folder on the disk that holds the user's job folder and
// once on tmpfs, so the ratio compares runs that met the same machine state.
// The ratio is of CPU time (user and system, every thread): the machine is
// shared, and wall time counts the waits for other programs too.
#include "labels/barcode.h"
#include "labels/directlabels.h"
#include "labels/directlayout.h"
#include "labels/itemquery.h"
#include "benchchild.h"
#include "benchdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <vector>

using namespace tagora;

namespace {

constexpr int kRuns = 5;

using benchchild::spread;
using benchchild::Spread;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The machine's load over the last minute, as uptime shows it.
double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

QString ourName(int i)
{
    return BarcodeImageName(4, i);
}

// Not a name of the job's: the job's folder cleaning leaves it alone.
QString zintName(int i)
{
    return QStringLiteral("Z%1.bmp").arg(i, 5, 10, QLatin1Char('0'));
}

// Counted by name, not by listing: a listing of 10,000 entries would count
// strays too.
int countExisting(const QString& folder, int labels, const std::function<QString(int)>& name)
{
    int n = 0;
    for (int i = 1; i <= labels; ++i)
        n += QFileInfo::exists(folder + QLatin1Char('/') + name(i)) ? 1 : 0;
    return n;
}

// The first record whose picture differs from zint's, or 0.
int firstDifferent(const QString& ours, const QString& theirs, int labels)
{
    for (int i = 1; i <= labels; ++i) {
        QFile a(ours + QLatin1Char('/') + ourName(i)), b(theirs + QLatin1Char('/') + zintName(i));
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
            return i;
    }
    return 0;
}

struct Job {
    QString docs, sql, input;
    DirectLabelLayout layout;
    int labels = 0;
};

// One place: kRuns of the job and of zint, alternating. False when any run
// failed, made the wrong number of pictures or a picture unlike zint's.
bool measure(const Job& job, const QString& root, const char* where)
{
    const QString folder = root + QStringLiteral("/tgrlab");
    // zint writes beside the job's pictures: where a file system puts a
    // folder's new files, and how much a file just removed there costs the
    // next one, is then the same for both.
    const QString batchDir = folder;
    const QString zint = QStandardPaths::findExecutable(QStringLiteral("zint"));
    std::vector<double> pictures, picturesCpu, pages, floors, floorsCpu, ratios, wallRatios, loads;
    for (int run = 0; run < kRuns; ++run) {
        const double load = loadAverage();
        double made = 0, madeCpu = 0, page = 0;
        auto ourRun = [&]() -> bool {
            if (const QString e = PrepareJobFolder(folder); !e.isEmpty()) {
                std::fprintf(stderr, "%s: %s\n", where, qPrintable(e));
                return false;
            }
            QElapsedTimer t;
            t.start();
            const double cpu0 = cpuSeconds();
            ZintBarcodeLibrary library;
            LabelBarDef bar = job.layout.bar;
            BarcodeRefusals refused;
            QString error
                = MakeBarcodeImages(folder, QStringLiteral("BarCode"), 4, job.docs, job.sql, bar, library, &refused);
            madeCpu = cpuSeconds() - cpu0;
            made = t.nsecsElapsed() / 1e9;
            if (error.isEmpty())
                error = CreateLabPage(folder + QStringLiteral("/tgrlab1.htm"), job.docs, job.sql, job.layout,
                                      QStringLiteral("0.00"), nullptr);
            page = t.nsecsElapsed() / 1e9 - made;
            if (!error.isEmpty() || !refused.isEmpty()) {
                std::fprintf(stderr, "%s: job failed: %s\n", where, qPrintable(error));
                return false;
            }
            return true;
        };
        benchchild::Child drawn;
        auto zintRun = [&] {
            // Its last pictures removed first, as the job's are.
            QDir().mkpath(batchDir);
            for (int i = 1; i <= job.labels; ++i)
                QFile::remove(batchDir + QLatin1Char('/') + zintName(i));
            // The same pictures: 2-pixel modules (the job's 200 dpi), 40
            // modules high, quiet zones, the value printed under the bars.
            drawn = benchchild::runChild(
                zint, {QStringLiteral("--batch"), QStringLiteral("-b"), QStringLiteral("20"), QStringLiteral("--scale=1"),
                       QStringLiteral("--height=40"), QStringLiteral("--quietzones"), QStringLiteral("--filetype=BMP"),
                       QStringLiteral("-i"), job.input, QStringLiteral("-o"), batchDir + QStringLiteral("/Z~~~~~.bmp")},
                {}, root + QStringLiteral("/zint.txt"));
        };
        // Each side in turn first: on a file system that is slow to reuse
        // the entries of files just removed (ext4 without a journal), the one
        // that creates its files right after the removals pays for them.
        if (run % 2 == 0) {
            if (!ourRun())
                return false;
            zintRun();
        } else {
            zintRun();
            if (!ourRun())
                return false;
        }
        const int ours = countExisting(folder, job.labels, ourName);
        const int theirs = countExisting(batchDir, job.labels, zintName);
        if (!drawn.ok || ours != job.labels || theirs != job.labels) {
            std::fprintf(stderr, "%s: %d pictures made, zint %d, %d expected\n", where, ours, theirs, job.labels);
            return false;
        }
        if (const int record = firstDifferent(folder, batchDir, job.labels)) {
            std::fprintf(stderr, "%s: the picture of record %d is not zint's\n", where, record);
            return false;
        }
        pictures.push_back(made);
        picturesCpu.push_back(madeCpu);
        pages.push_back(page);
        floors.push_back(drawn.seconds);
        floorsCpu.push_back(drawn.cpuSeconds);
        ratios.push_back(madeCpu / drawn.cpuSeconds);
        wallRatios.push_back(made / drawn.seconds);
        loads.push_back(load);
        std::printf("  %s run %d (load %.2f): pictures %.3f s CPU, %.3f s; zint --batch %.3f s CPU, %.3f s; "
                    "ratio %.2f CPU\n",
                    where, run + 1, load, madeCpu, made, drawn.cpuSeconds, drawn.seconds, madeCpu / drawn.cpuSeconds);
        std::fflush(stdout);
    }
    const Spread p = spread(pictures), pc = spread(picturesCpu), g = spread(pages), f = spread(floors),
                 fc = spread(floorsCpu), r = spread(ratios), w = spread(wallRatios), l = spread(loads);
    std::printf("%s (%s), median of %d [min-max], load average %.2f [%.2f-%.2f]; every picture zint's byte for byte:\n",
                where, qPrintable(root), kRuns, l.median, l.min, l.max);
    std::printf("  pictures, CPU     %.3f s [%.3f-%.3f]  %.1f us each\n", pc.median, pc.min, pc.max,
                pc.median * 1e6 / job.labels);
    std::printf("  zint --batch, CPU %.3f s [%.3f-%.3f]\n", fc.median, fc.min, fc.max);
    std::printf("  ratio, CPU        %.2f [%.2f-%.2f] times zint --batch\n", r.median, r.min, r.max);
    std::printf("  pictures, time    %.3f s [%.3f-%.3f]\n", p.median, p.min, p.max);
    std::printf("  zint --batch      %.3f s [%.3f-%.3f]\n", f.median, f.min, f.max);
    std::printf("  ratio, time       %.2f [%.2f-%.2f] times zint --batch\n", w.median, w.min, w.max);
    std::printf("  page              %.3f s [%.3f-%.3f]\n", g.median, g.min, g.max);
    // One line for scripts (bench/acceptance.sh); the ratio is of CPU time.
    std::printf("RESULT bench=directlabels place=%s labels=%d load=%.2f pictures_cpu_s=%.3f zint_cpu_s=%.3f ratio=%.3f "
                "ratio_min=%.3f ratio_max=%.3f pictures_s=%.3f zint_s=%.3f time_ratio=%.3f\n",
                where, job.labels, l.median, pc.median, fc.median, r.median, r.min, r.max, p.median, f.median, w.median);
    QDir(folder).removeRecursively();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Job job;
    job.labels = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QTemporaryDir dir;
    job.docs = benchDataFolder(dir, job.labels, QStringLiteral(
        "INSERT INTO tItems (ItemKey, ItemName, BarCode, Price, Coin, Copies, PrintLabel)"
        " SELECT printf('IT%06d', i), 'פריט ' || i, printf('TG-%07d', i), i * 0.5, '$', 1, 1 FROM n"));
    if (job.docs.isEmpty())
        return 1;

    job.layout.lines[0].UseCell = true;
    job.layout.lines[0].FldID = 1;
    job.layout.lines[0].FieldName = QStringLiteral("ItemName");
    job.layout.lines[1].UseCell = true;
    job.layout.lines[1].FldID = 4;
    job.layout.lines[1].FieldName = QStringLiteral("BarCode");
    job.layout.lines[1].ViewType = 1;
    job.layout.bar.BarType = 2; // Code 128
    job.layout.bar.ShowDesc = true;
    LabelQuerySettings q;
    q.sent[4] = true;
    job.sql = BuildItemQuery(q, QueryByItems, OrderAscending);

    job.input = dir.filePath(QStringLiteral("data.txt"));
    QFile input(job.input);
    input.open(QIODevice::WriteOnly);
    for (int i = 1; i <= job.labels; ++i)
        input.write(QStringLiteral("TG-%1\n").arg(i, 7, 10, QLatin1Char('0')).toLatin1());
    input.close();

    // Beside the user's job folder (same disk), never in it: the bench must
    // not clear the user's last page.
    const QString jobParent = QFileInfo(directJobFolder()).absolutePath();
    QDir().mkpath(jobParent);
    QTemporaryDir disk(jobParent + QStringLiteral("/bench-XXXXXX"));
    QTemporaryDir shm(QStringLiteral("/dev/shm/tagora-bench-XXXXXX"));
    std::printf("direct job: %d labels, one Code 128 line\n", job.labels);
    bool ok = disk.isValid() && measure(job, disk.path(), "disk");
    ok = ok && shm.isValid() && measure(job, shm.path(), "tmpfs");

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS: %ld MiB\n", usage.ru_maxrss / 1024);
    std::printf("RESULT bench=directlabels place=all ok=%d rss_kib=%ld\n", ok ? 1 : 0, usage.ru_maxrss);
    return ok ? 0 : 1;
}
