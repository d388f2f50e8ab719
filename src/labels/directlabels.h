#pragma once

#include "labels/directlayout.h"
#include "labels/joblog.h"
#include "labels/sheet.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <vector>

namespace tagora {

class ProgressSink;
class BarcodeLibrary;

// The folder the pages we show are written in: "Temp" when that variable is
// set; otherwise a folder of the user's own ($XDG_RUNTIME_DIR, else the
// user's cache folder; the temporary folder on Windows, which is the user's
// own there).
QString UserTempFolder();
// The folder of a direct-label job: "tgrlab" in UserTempFolder().
QString directJobFolder();
// Makes the job folder (mode 0700) or takes it as it stands: a link, a folder
// of another user or one others may write to is refused with the reason.
// Then removes what earlier jobs left there (the label page, its PDF, the item list
// and the barcode pictures), and nothing else. Empty text on success.
QString PrepareJobFolder(const QString& folder);

// A record whose barcode the symbology cannot encode: it gets no picture.
struct BarcodeRefusal {
    int record = 0;
    int labels = 0;     // the record's labels on the page (its copies)
    QString data;
    QString reason;     // the barcode type, the value and why, in Hebrew
};

// The refusals of a job as the message after it tells them: the first few in
// record order, and counts of all, so a job whose every value is refused
// holds a bit per record, not each value and reason. A refused record with no
// copies is not on the page and is not kept.
class BarcodeRefusals {
public:
    static constexpr int kListed = 10; // what the message lists

    explicit BarcodeRefusals(int kept = kListed)
        : m_kept(kept)
    {
    }
    // A line's refusals come in record order, the lines one after another.
    void add(BarcodeRefusal refusal);

    bool isEmpty() const { return m_count == 0; }
    // The first refusals by record number (of one record, in the order added), at most `kept`.
    const QVector<BarcodeRefusal>& first() const { return m_first; }
    // Every refusal added of a record on the page, one per line that refused it.
    long long count() const { return m_count; }
    // The labels without a barcode: a record refused on two lines lacks it on the same labels.
    long long labelsLacking() const { return m_labelsLacking; }

private:
    int m_kept;
    QVector<BarcodeRefusal> m_first;
    long long m_count = 0;
    long long m_labelsLacking = 0;
    std::vector<bool> m_recordRefused; // by record number
};

// The attention message after a job whose page has labels without their
// barcode: how many of the page's labels lack one, and why, record by
// record. Empty when no label on the page lacks one.
QString BarcodeRefusalMessage(const BarcodeRefusals& refused, long long labelsOnPage);

// The pictures of one barcode line, one per record with a text value, named
// by field index and record number. Empty text on success; refusals of the
// symbology are collected, not fatal; a picture that cannot be written whole
// ends the line with the reason.
QString MakeBarcodeImages(const QString& folder, const QString& column, int fieldIndex, const QString& dbPath,
                          const QString& sql, LabelBarDef& bar, BarcodeLibrary& library, BarcodeRefusals* refusals);

// The style rules of the page, one line each.
QStringList WriteLabelStyles(const DirectLabelLayout& layout);

// A text as a one-row table with a cell per character, so that its order
// holds whatever the browser's direction rules; characters are escaped,
// blanks are &nbsp; (a run of blanks one cell), cell separators dropped.
// The first character is the rightmost: right for the cell form of a
// connection of type 1, whose text is in display order. The page writes the
// name of a type 2 connection, in logical order, as text instead.
QString LetterTable(const QVariant& value, const QString& className);

// Where a page of labels is printed: the paper (empty: A4), the printer's
// resolution (0: kDefaultPrinterDpi) and its calibration.
constexpr int kDefaultPrinterDpi = 300;
struct PrintTarget {
    QSizeF paper;
    int dpi = 0;
    PrinterCalibration calibration;

    int resolution() const { return dpi > 0 ? dpi : kDefaultPrinterDpi; }
    QSizeF paperOrA4() const { return paper.isEmpty() ? paperA4() : paper; }
};

// The print rules of a page on the sheet: the paper with no margin of its
// own, one sheet to a page, the grid's or the labels' places in millimetres,
// and the printer's calibration on the whole sheet.
QStringList WritePrintStyles(const SheetGeometry& sheet, const PrinterCalibration& calibration);

// Writes the page of labels for the records of sql on dbPath: Windows-1255
// (characters it lacks as numeric references), CRLF, a grid of labels per
// printed page. The layout's lines must carry their FieldName and IsPrice.
// Empty text on success. The page is written aside and renamed into place, so
// a failure leaves no cut page behind (and an earlier page at the name stays).
// labels and records, when given, receive the number of labels on the page
// and of the records they come from. Every
// sheet prints on one page of the target's paper (see WritePrintStyles), the
// barcode pictures at one picture pixel to a whole number of printer dots;
// a record whose label does not fit its cell refuses the page, naming the
// record and the line, rather than print it cut or shrunk.
QString CreateLabPage(const QString& fileName, const QString& dbPath, const QString& sql,
                      const DirectLabelLayout& layout, const QString& priceFormat, ProgressSink* progress,
                      long long* labels = nullptr, const PrintTarget& target = {}, long long* records = nullptr);

// Writes the records of a page CreateLabPage made into the job's log and
// commits them, the step before the page is handed on: the query read again,
// one record held at a time, each record that has labels with the values of
// the fields the layout's lines show. labels: the page's; a query that now
// gives another number fails with nothing committed. Empty text, or why.
QString LogLabPage(const QString& dbPath, const QString& sql, const DirectLabelLayout& layout, long long labels,
                   JobRecorder& log);

// The printed pages of a label page holding labels labels: one sheet to a
// page, the last one partly filled. 0 for a page without labels.
long long DirectPageCount(const LabelPageDef& page, long long labels);

// The cell size attribute value for n rows or columns: 100 / n with one decimal, at least two digits.
QString cellPercent(int count);

} // namespace tagora
