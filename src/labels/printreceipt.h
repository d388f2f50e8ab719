#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tagora {

// What a print job did, for the line that confirms it. The outputs fill in
// where the labels went as they hand them on; the job adds the counts when
// it ends well. A job that failed has no receipt to show.
struct PrintReceipt {
    long long labels = 0;  // labels of the records (copies counted)
    long long records = 0; // records that were sent
    QString printer;       // the CUPS queue that took the jobs
    QList<int> jobs;       // CUPS's numbers for them, in order
    QString host;          // a raw printer's "host:port"
    QStringList files;     // files the labels stay in (no printer chosen)
    QString journal;       // the journal written in place of a program
    QString page;          // a page opened in the browser for the user to print

    void addJob(const QString& queue, int job)
    {
        printer = queue;
        if (job > 0)
            jobs << job;
    }
};

// One line, in Hebrew, naming the counts and where the labels went, e.g.
// "הודפסו 12 מדבקות מתוך 5 רשומות למדפסת tagora-pdf (עבודה 17)".
QString ReceiptLine(const PrintReceipt& receipt);

} // namespace tagora
