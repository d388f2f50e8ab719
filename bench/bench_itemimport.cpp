// Item import speed: the demo company at benchmark size, read through the
// SQLite ODBC driver into the items database as the import does it, against
// floors measured in the same run: the sqlite3 shell copying the same rows
// from the same file (INSERT ... SELECT through ATTACH) into tables without
// keys, and into tables with the keys and collations of the local files (the
// keyed floor, the one the import is held to), the price lists list by list;
// and for information the keyed floor with the price lists by item, as the
// import now reads them. In the same rounds the import command itself runs in
// tagora-cli, as the user runs it.
//
//   bench_itemimport [ITEMS]          the benchmark (100,000 items by default)
//   bench_itemimport --make-demo DIR ITEMS
//   bench_itemimport --import DIR     the steps it runs as child processes
//
// TAGORA_CLI in the environment runs another build's tagora-cli.
//
// The demo company is made first, in a child process of its own, before any
// timing; then the import (each time in a child process, into fresh local
// databases), the two floors (the sqlite3 shell) and the command run five
// times, one after the other. Each child's peak RSS and CPU time are read
// from wait4(), so the import's figures are the import's alone, not the
// generator's nor this process's. Each figure comes with the machine's load
// average (one minute) as it was when its runs started.
#include "erp/connparams.h"
#include "erp/democompany.h"
#include "erp/itemimport.h"
#include "localdb/database.h"
#include "localdb/schema.h"
#include "benchchild.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>


using namespace tagora;
using namespace benchchild;

namespace {

constexpr int kRuns = 5;
// The import's steps, each timed: items, foreign names, part numbers, price lists with the merge.
constexpr int kSteps = 4;
const char* const kDsn = "BenchErp";

// ------------------------------------------------------------- the children

// --import DIR: the import of the company at DIR into fresh local databases
// in a new folder under DIR, removed after. Prints one line for the parent:
// IMPORT seconds=... steps=s1,...,s4 rss=k1,...,k4 items=...
// (each step's seconds, and the process's peak RSS in KiB after each step).
int importOnce(const QString& dir)
{
    qputenv("ODBCSYSINI", QFile::encodeName(dir));
    QTemporaryDir run(dir + QStringLiteral("/run-XXXXXX"));
    const QString itemsDb = run.filePath(QStringLiteral("tgrmitm.tdb"));
    const QString staging = run.filePath(QStringLiteral("tgrlabti.tmp"));
    DbError de;
    if (CreateItemsDB(itemsDb, &de).isEmpty() || CreateTempItemsDB(staging, itemsDb, &de).isEmpty()) {
        std::fprintf(stderr, "local databases: %s\n", qPrintable(de.message));
        return 1;
    }
    const ErpReadContext ctx{BuildConnString(QLatin1String(kDsn), QStringLiteral("sa"), QVariant(), QString(), 2)};

    // The import as the command runs it: one price list, foreign names,
    // customer part numbers, then all price lists with the merge.
    ReadError e;
    std::vector<double> steps;
    std::vector<long> peaks;
    QElapsedTimer t, step;
    auto timed = [&](bool ok) {
        steps.push_back(step.nsecsElapsed() / 1e9);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        peaks.push_back(usage.ru_maxrss);
        step.restart();
        return ok;
    };
    t.start();
    step.start();
    const bool ok = timed(ReadItemPriority(ctx, itemsDb, {}, {}, false, 1, 1, false, false, &e, false, true))
        && timed(ReadItemFName(ctx, itemsDb, {}, {}, false, &e))
        && timed(ReadAlterKeyPRIORITY(ctx, staging, false, QStringLiteral("tTempAlterKeys"), &e))
        && timed(ReadPriceListsAndMerge(ctx, staging, {}, {}, {}, &e));
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!ok) {
        std::fprintf(stderr, "import failed: %s %s\n", qPrintable(e.title), qPrintable(e.message));
        return 1;
    }
    Database items;
    long long count = -1;
    if (!items.open(itemsDb, Database::OpenMode::ReadOnly))
        count = items.scalar(QStringLiteral("SELECT count(*) FROM tItems")).toLongLong();
    std::printf("IMPORT seconds=%.6f steps=%.6f,%.6f,%.6f,%.6f rss=%ld,%ld,%ld,%ld items=%lld\n", seconds, steps[0],
                steps[1], steps[2], steps[3], peaks[0], peaks[1], peaks[2], peaks[3], count);
    return 0;
}

// --------------------------------------------------------------- the parent

long long count(const QString& db, const QString& sql)
{
    Database d;
    d.open(db, Database::OpenMode::ReadOnly);
    return d.scalar(sql).toLongLong();
}

// The machine's load average over the last minute, as a figure's runs start.
double loadNow()
{
    double load[3] = {-1, -1, -1};
    getloadavg(load, 3);
    return load[0];
}

// The four result sets the import reads, as the shell can run them. The
// floors read the price lists list by list, as the import's query has them in
// its written form: a yardstick that stays put whatever order the import
// itself reads them in. byItem: by item, then list, as the import reads them
// now (the rows land in key order, which is cheaper for a keyed table too).
QStringList importQueries(bool byItem)
{
    // The shell takes no bound values: the bench's own numbers go in as literals.
    auto literal = [](const ErpQuery& q) { return ErpConnection::inlineSqliteValues(q.sql, q.params); };
    QString priceLists = literal(priceListQuerySql({}, {}, true, {}));
    const QString importOrder = QStringLiteral(" ORDER BY PART.PARTNAME, PARTPRICE.PLIST, ");
    if (!priceLists.contains(importOrder))
        return {};
    if (!byItem)
        priceLists.replace(importOrder, QStringLiteral(" ORDER BY PARTPRICE.PLIST, PART.PARTNAME, "));
    return {
        literal(itemQuerySql({}, {}, false, 1, true, false, {})),
        literal(foreignNameQuerySql({}, {}, {})),
        literal(alterKeyQuerySql(false, {})),
        priceLists,
    };
}

// The keyed floor's statements: each result set into a table keyed as the
// local table it fills is (tItems by item, tAlterKeys by account and item,
// tPriceList by item and list; keys without regard to case), a repeated key
// keeping its first row as the readers do.
QString keyedStatements(const QStringList& queries)
{
    const char* const keys[] = {"PARTNAME COLLATE NOCASE", "PARTNAME COLLATE NOCASE",
                                "CUSTNAME COLLATE NOCASE, PARTNAME COLLATE NOCASE",
                                "PARTNAME COLLATE NOCASE, PLIST"};
    QString statements;
    for (int i = 0; i < queries.size(); ++i)
        statements += QStringLiteral("CREATE TABLE k%1 AS %2 LIMIT 0;\nCREATE UNIQUE INDEX k%1_key ON k%1 (%3);\n"
                                     "INSERT OR IGNORE INTO k%1 %2;\n")
                          .arg(i)
                          .arg(queries[i], QLatin1String(keys[i]));
    return statements;
}

// The command's settings: the bench's data source, a data folder of the run's
// own, price list 1 for the item price, customer part numbers and all price lists.
bool writeCliSettings(const QString& path, const QString& erpFile, const QString& dataFolder)
{
    // The price-field list holds the ERP's lists in the order the ERP gives them.
    Database erp;
    if (erp.open(erpFile, Database::OpenMode::ReadOnly))
        return false;
    Statement lists = erp.prepare(QStringLiteral("SELECT PLIST FROM PRICELIST WHERE PLIST <> -50"));
    int position = -1;
    for (int i = 0; lists.step() == Statement::Step::Row; ++i)
        if (lists.value(0).toInt() == 1)
            position = i;
    QFile f(path);
    const QString ini = QStringLiteral("[Params]\nConnServer=%1\nConnType=1\nConnUID=sa\n"
                                       "[GeneralParams]\nDBPath=%2\n"
                                       "[ImportItems]\nPriceField=%3\nImportAlterKeys=1\nReadPriceList=1\n")
                            .arg(QLatin1String(kDsn), dataFolder)
                            .arg(position);
    return position >= 0 && f.open(QIODevice::WriteOnly) && f.write(ini.toUtf8()) > 0;
}

// Seconds (or MiB, or times) with their load: "1.23 s [1.10-1.50]  load 1.0 [0.8-1.2]".
QString figure(const std::vector<double>& values, const char* unit, const std::vector<double>& loads, int precision = 2)
{
    const Spread v = spread(values), l = spread(loads);
    return QStringLiteral("%1 %2 [%3-%4]  load %5 [%6-%7]")
        .arg(v.median, 0, 'f', precision)
        .arg(QLatin1String(unit))
        .arg(v.min, 0, 'f', precision)
        .arg(v.max, 0, 'f', precision)
        .arg(l.median, 0, 'f', 1)
        .arg(l.min, 0, 'f', 1)
        .arg(l.max, 0, 'f', 1);
}

int bench(int items)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString cli = qEnvironmentVariable("TAGORA_CLI", QStringLiteral(TAGORA_CLI));
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(tmp.errorString()));
        return 1;
    }
    const QString dir = tmp.path();
    const Child demo = prepareDemo(self, dir, kDsn, items);
    if (!demo.ok)
        return 1;
    std::printf("item import: %d items; the command through %s\n", items, qPrintable(cli));
    std::printf("  demo company made beforehand: %.2f s, peak RSS %s MiB (its own process)\n", demo.seconds,
                qPrintable(mib(demo.maxRssKiB)));
    std::fflush(stdout);

    // The floors: the same four result sets copied by the sqlite3 shell.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        std::fprintf(stderr, "no sqlite3 shell on the PATH\n");
        return 1;
    }
    const QString floorDb = dir + QStringLiteral("/floor.db");
    const QString floorScript = dir + QStringLiteral("/floor.sql");
    const QString keyedScript = dir + QStringLiteral("/keyed.sql");
    const QString byItemScript = dir + QStringLiteral("/keyed-by-item.sql");
    {
        const QStringList queries = importQueries(false), byItem = importQueries(true);
        if (queries.size() != 4 || byItem.size() != 4) {
            std::fprintf(stderr, "the price lists' query has not the order this bench knows\n");
            return 1;
        }
        QString statements;
        for (int i = 0; i < queries.size(); ++i)
            statements += QStringLiteral("CREATE TABLE t%1 AS %2 LIMIT 0;\nINSERT INTO t%1 %2;\n").arg(i).arg(queries[i]);
        if (!writeFloorScript(floorScript, erpPath(dir), statements)
            || !writeFloorScript(keyedScript, erpPath(dir), keyedStatements(queries))
            || !writeFloorScript(byItemScript, erpPath(dir), keyedStatements(byItem)))
            return 1;
    }

    // The command: tagora-cli with a settings file of its own, reading the
    // bench's data source through the children's ODBC set-up.
    const QString settings = dir + QStringLiteral("/tagora.ini");
    const QString cliData = dir + QStringLiteral("/cli-data");
    if (!writeCliSettings(settings, erpPath(dir), cliData)) {
        std::fprintf(stderr, "cannot write the command's settings\n");
        return 1;
    }
    qputenv("ODBCSYSINI", QFile::encodeName(dir));
    qputenv("ODBCINI", QFile::encodeName(dir + QStringLiteral("/odbc.ini")));
    qputenv("QT_QPA_PLATFORM", "offscreen");

    // Five rounds: the import in a child process of its own, the two floors,
    // then the command and the control started with nothing run.
    const QString importOut = dir + QStringLiteral("/import.out");
    const QString cliOut = dir + QStringLiteral("/cli.out");
    std::vector<double> imports, floors, keyed, byItem, cliRuns, empties, ratios, keyedRatios, byItemRatios, cliRatios,
        cliAbove;
    std::vector<double> importCpu, keyedCpu, cliCpu, cpuRatios, rss, floorRss, cliRss;
    std::vector<double> importLoad, floorLoad, keyedLoad, byItemLoad, cliLoad, emptyLoad;
    std::vector<std::vector<double>> steps(kSteps), stepRss(kSteps);
    long long rows = 0, imported = 0;
    for (int run = 0; run < kRuns; ++run) {
        importLoad.push_back(loadNow());
        const Child im = runChild(self, {QStringLiteral("--import"), dir}, {}, importOut);
        QFile out(importOut);
        const QString line = out.open(QIODevice::ReadOnly) ? QString::fromUtf8(out.readAll()).trimmed() : QString();
        const double importSeconds = field(line, QStringLiteral("seconds")).toDouble();
        const QStringList stepSeconds = field(line, QStringLiteral("steps")).split(QLatin1Char(','));
        const QStringList stepPeaks = field(line, QStringLiteral("rss")).split(QLatin1Char(','));
        if (!im.ok || importSeconds <= 0 || stepSeconds.size() != kSteps || stepPeaks.size() != kSteps) {
            std::fprintf(stderr, "import run %d failed\n", run + 1);
            return 1;
        }
        imported = field(line, QStringLiteral("items")).toLongLong();
        for (int s = 0; s < kSteps; ++s) {
            steps[size_t(s)].push_back(stepSeconds[s].toDouble());
            stepRss[size_t(s)].push_back(stepPeaks[s].toDouble());
        }

        QFile::remove(floorDb);
        floorLoad.push_back(loadNow());
        const Child fl = runChild(shell, {floorDb}, floorScript);
        if (!fl.ok) {
            std::fprintf(stderr, "sqlite3 shell failed in run %d\n", run + 1);
            return 1;
        }
        if (run == 0)
            for (int i = 0; i < 4; ++i)
                rows += count(floorDb, QStringLiteral("SELECT count(*) FROM t%1").arg(i));
        QFile::remove(floorDb);
        keyedLoad.push_back(loadNow());
        const Child kf = runChild(shell, {floorDb}, keyedScript);
        QFile::remove(floorDb);
        byItemLoad.push_back(loadNow());
        const Child bi = runChild(shell, {floorDb}, byItemScript);
        if (!kf.ok || !bi.ok) {
            std::fprintf(stderr, "sqlite3 shell failed on a keyed floor in run %d\n", run + 1);
            return 1;
        }

        // The command into a new data folder, which must come out with the import's items.
        QDir(cliData).removeRecursively();
        QDir().mkpath(cliData);
        cliLoad.push_back(loadNow());
        const Child cl = runChild(cli, {QStringLiteral("--settings"), settings, QStringLiteral("click"),
                                        QStringLiteral("CmdImportItems")},
                                  {}, cliOut);
        const long long cliItems = count(cliData + QStringLiteral("/tgrmitm.tdb"), QStringLiteral("SELECT count(*) FROM tItems"));
        if (!cl.ok || cliItems != imported) {
            std::fprintf(stderr, "the command failed in run %d (%lld items against %lld); its output is in %s\n",
                         run + 1, cliItems, imported, qPrintable(cliOut));
            tmp.setAutoRemove(false);
            return 1;
        }
        emptyLoad.push_back(loadNow());
        const Child empty = runChild(cli, {QStringLiteral("--settings"), settings, QStringLiteral("get"),
                                           QStringLiteral("MainTab")},
                                     {}, cliOut);
        if (!empty.ok) {
            std::fprintf(stderr, "the control could not be started in run %d\n", run + 1);
            return 1;
        }

        imports.push_back(importSeconds);
        floors.push_back(fl.seconds);
        keyed.push_back(kf.seconds);
        byItem.push_back(bi.seconds);
        byItemRatios.push_back(importSeconds / bi.seconds);
        cliRuns.push_back(cl.seconds);
        empties.push_back(empty.seconds);
        ratios.push_back(importSeconds / fl.seconds);
        keyedRatios.push_back(importSeconds / kf.seconds);
        cliRatios.push_back(cl.seconds / kf.seconds);
        cliAbove.push_back((cl.seconds - empty.seconds) / kf.seconds);
        importCpu.push_back(im.cpuSeconds);
        keyedCpu.push_back(kf.cpuSeconds);
        cliCpu.push_back(cl.cpuSeconds - empty.cpuSeconds);
        cpuRatios.push_back(im.cpuSeconds / kf.cpuSeconds);
        rss.push_back(double(im.maxRssKiB));
        floorRss.push_back(double(fl.maxRssKiB));
        cliRss.push_back(double(cl.maxRssKiB));
        std::printf("  run %d: import %.2f s (CPU %.2f s), floors %.2f s, keyed %.2f s (CPU %.2f s) and by item %.2f s, "
                    "command %.2f s, control alone %.2f s, load %.1f\n",
                    run + 1, importSeconds, im.cpuSeconds, fl.seconds, kf.seconds, kf.cpuSeconds, bi.seconds,
                    cl.seconds, empty.seconds, importLoad.back());
        std::fflush(stdout);
    }

    // All read the same four result sets; the import also converts and writes them.
    const Spread im = spread(imports), kf = spread(keyed), r = spread(ratios), rk = spread(keyedRatios),
                 m = spread(rss), allLoads = spread(importLoad);
    std::printf("  %lld rows read (%lld items imported), median of %d [min-max], with the load as each run started:\n",
                rows, imported, kRuns);
    std::printf("  import through ODBC   %s  %.0f rows/s\n", qPrintable(figure(imports, "s", importLoad)),
                rows / im.median);
    const char* names[kSteps] = {"items, price list 1", "foreign names", "customer part numbers",
                                 "all price lists, merged"};
    for (size_t s = 0; s < kSteps; ++s) {
        const Spread p = spread(steps[s]);
        std::printf("    %-22s %.2f s [%.2f-%.2f]  peak RSS so far %s MiB\n", names[s], p.median, p.min, p.max,
                    qPrintable(mib(spread(stepRss[s]).median)));
    }
    std::printf("  floor, no keys        %s\n", qPrintable(figure(floors, "s", floorLoad)));
    std::printf("  floor, keyed          %s\n", qPrintable(figure(keyed, "s", keyedLoad)));
    std::printf("  floor, keyed, price lists by item as the import reads them  %s\n",
                qPrintable(figure(byItem, "s", byItemLoad)));
    std::printf("  ratio to the floor without keys  %s (run by run)\n", qPrintable(figure(ratios, "x", importLoad)));
    std::printf("  ratio to the keyed floor         %s (run by run)\n", qPrintable(figure(keyedRatios, "x", importLoad)));
    std::printf("  ratio to the keyed floor by item %s (run by run)\n", qPrintable(figure(byItemRatios, "x", importLoad)));
    std::printf("  CPU: import %s, keyed floor %s\n", qPrintable(figure(importCpu, "s", importLoad)),
                qPrintable(figure(keyedCpu, "s", keyedLoad)));
    std::printf("  CPU ratio to the keyed floor     %s (run by run)\n", qPrintable(figure(cpuRatios, "x", importLoad)));
    std::printf("  the command in tagora-cli (the same readers, then the price-list names), whole process:\n");
    std::printf("    command             %s\n", qPrintable(figure(cliRuns, "s", cliLoad)));
    std::printf("    control alone       %s\n", qPrintable(figure(empties, "s", emptyLoad)));
    std::printf("    command / keyed floor          %s (run by run)\n", qPrintable(figure(cliRatios, "x", cliLoad)));
    std::printf("    (command - control alone) / keyed floor  %s\n", qPrintable(figure(cliAbove, "x", cliLoad)));
    std::printf("    CPU above the control alone    %s\n", qPrintable(figure(cliCpu, "s", cliLoad)));
    std::printf("  peak RSS, the import alone: %s MiB [%s-%s]  (the shell's: %s MiB; the command's: %s MiB)\n",
                qPrintable(mib(m.median)), qPrintable(mib(m.min)), qPrintable(mib(m.max)),
                qPrintable(mib(spread(floorRss).median)), qPrintable(mib(spread(cliRss).median)));
    std::printf("RESULT bench=itemimport items=%d rows=%lld import_s=%.3f floor_s=%.3f keyed_s=%.3f keyed_by_item_s=%.3f "
                "ratio=%.3f ratio_min=%.3f ratio_max=%.3f ratio_keyed=%.3f ratio_keyed_min=%.3f ratio_keyed_max=%.3f "
                "ratio_keyed_by_item=%.3f cpu_ratio_keyed=%.3f cli_s=%.3f cli_ratio_keyed=%.3f "
                "cli_above_ratio_keyed=%.3f load=%.2f import_rss_kib=%.0f import_rss_max_kib=%.0f demo_s=%.2f "
                "demo_rss_kib=%ld\n",
                items, rows, im.median, spread(floors).median, kf.median, spread(byItem).median, r.median, r.min, r.max,
                rk.median, rk.min, rk.max, spread(byItemRatios).median, spread(cpuRatios).median,
                spread(cliRuns).median, spread(cliRatios).median, spread(cliAbove).median, allLoads.median, m.median,
                m.max, demo.seconds, demo.maxRssKiB);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--make-demo"))
        return makeDemo(args[2], args[3].toInt());
    if (args.size() == 3 && args[1] == QLatin1String("--import"))
        return importOnce(args[2]);
    const int items = args.size() > 1 ? args[1].toInt() : 100000;
    if (items < 10) {
        std::fprintf(stderr, "usage: bench_itemimport [ITEMS (10 or more)]\n");
        return 2;
    }
    return bench(items);
}
