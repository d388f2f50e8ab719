#pragma once

#include <QDeadlineTimer>
#include <QSizeF>
#include <QList>
#include <QStringList>
#include <memory>

namespace tagora {

class SettingsStore;

// The printers installed on this machine, by device name, in the platform's order.
class PrinterCatalog {
public:
    virtual ~PrinterCatalog() = default;
    virtual QStringList printerNames() const = 0;
    // The printer jobs go to when none is named; empty when there is none.
    virtual QString defaultPrinter() const { return {}; }
};

// A fixed list, for hosts that manage printers themselves and for tests.
class FixedPrinterCatalog : public PrinterCatalog {
public:
    explicit FixedPrinterCatalog(QStringList names = {}, QString defaultName = {})
        : m_names(std::move(names))
        , m_default(std::move(defaultName))
    {
    }
    QStringList printerNames() const override { return m_names; }
    QString defaultPrinter() const override { return m_default; }

private:
    QStringList m_names;
    QString m_default;
};

// The catalog a control uses when its host names none.
std::shared_ptr<PrinterCatalog> systemPrinterCatalog();

// The printers CUPS knows for this user (destinations, with instances as
// "name/instance"), in its order.
class CupsPrinterCatalog : public PrinterCatalog {
public:
    QStringList printerNames() const override;
    QString defaultPrinter() const override;
};

// Makes the printer the user's default CUPS destination. False with a
// description when there is no such printer or the choice cannot be kept.
bool SetDefaultPrinter(const QString& printer, QString* error);

// Sends a file to a CUPS printer as one job: a PDF to be printed, or with raw
// the bytes as they are (a thermal printer's own language). The server is the
// user's CUPS, or the one CUPS_SERVER names. True once CUPS has taken the job;
// false with CUPS's reason when the printer does not exist or refuses jobs,
// or when the server does not answer within timeoutSeconds. jobId, when
// given, receives the number CUPS gave the job.
bool PrintFileOnCups(const QString& printer, const QString& path, bool raw, const QString& title,
                     int timeoutSeconds, QString* error, int* jobId = nullptr);
// The same within what is left of a deadline that earlier steps of the run
// share: a run that spent its time making the file gives CUPS only the rest.
bool PrintFileOnCups(const QString& printer, const QString& path, bool raw, const QString& title,
                     QDeadlineTimer deadline, QString* error, int* jobId = nullptr);

// A job CUPS keeps for a queue, in any state (finished ones too, while the
// server keeps their history).
struct CupsJobEntry {
    int id = 0;
    QString title; // empty when CUPS does not tell it
    int state = 0; // IPP job-state: 3 pending ... 7 canceled, 8 aborted, 9 completed
    qint64 completedAt = 0; // seconds since 1970; 0 while not finished
};

// The queue's jobs that may have been sent at `since` (seconds since 1970)
// or later: every job not finished, and those finished since, with their
// names. False with the reason when the server does not answer within
// timeoutSeconds or refuses to tell.
bool CupsJobsOf(const QString& printer, qint64 since, int timeoutSeconds, QList<CupsJobEntry>* jobs, QString* error);

// What a printer holds by default, as its CUPS queue tells it.
struct PrinterMedia {
    QSizeF paper; // millimetres, portrait; empty when unknown
    int dpi = 0;  // across; 0 when unknown
};

// Asks CUPS (the user's server, or the one CUPS_SERVER names) for the
// printer's default paper (media-default) and resolution
// (printer-resolution-default). True with what the queue tells, either of
// which may be unknown; false with CUPS's reason when the printer does not
// exist, or when the server does not answer within timeoutSeconds.
bool QueryPrinterMedia(const QString& printer, int timeoutSeconds, PrinterMedia* out, QString* error);

// The printer the browser's page setup should print on, kept in the settings
// (section "PageSetup", key "printer"); written only when it differs.
void SetBrowserPrinter(const QString& printer, SettingsStore& store);

} // namespace tagora
