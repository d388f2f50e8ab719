/*
 * Draws the first page of a PDF into a PNG with Poppler's pdftoppm, and paints the calibrated
 * outline of each label of a sheet over it. The arguments and the tool are checked first:
 * resolution range, CheckSheet, the PDF existing, the target not being a link, and pdftoppm
 * installed. pdftoppm then writes into a temporary directory. The page is loaded, outlined and
 * saved to png through QSaveFile.
 */
#include "labels/sheetpreview.h"

#include "labels/calibration.h"
#include "platform/prompt.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace tagora {

namespace {
// The longest pdftoppm may run; the timeout message names the same figure.
constexpr int kRenderSeconds = 60;
} // namespace

QString RenderSheetPreview(const QString& pdf, const QString& png, const SheetGeometry& sheet, int dpi,
                           const PrinterCalibration& calibration)
{
    if (dpi < kPreviewMinDpi || dpi > kPreviewMaxDpi)
        return QStringLiteral("רזולוציית התצוגה של הגיליון חייבת להיות בין %1 ל-%2 נקודות לאינץ'")
            .arg(kPreviewMinDpi)
            .arg(kPreviewMaxDpi);
    if (const QString why = CheckSheet(sheet); !why.isEmpty())
        return why;
    if (!QFileInfo(pdf).isFile())
        return QStringLiteral("קובץ ה-PDF '%1' אינו קיים").arg(QDir::toNativeSeparators(pdf));
    // The picture is put in place by renaming: over a link it would replace
    // whatever the link names.
    if (QFileInfo(png).isSymLink())
        return QStringLiteral("'%1' הוא קישור, והתצוגה של הגיליון לא נכתבה דרכו").arg(QDir::toNativeSeparators(png));
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (tool.isEmpty())
        return QStringLiteral("התוכנה pdftoppm (מחבילת poppler-utils) אינה מותקנת, ולכן לא ניתן להציג את הגיליון");
    QTemporaryDir work;
    if (!work.isValid())
        return QStringLiteral("לא ניתן ליצור תיקייה זמנית לתצוגה של הגיליון");

    QProcess run;
    // Output and error text share one channel, so readAll below collects pdftoppm's complaints for
    // the message.
    run.setProcessChannelMode(QProcess::MergedChannels);
    // Standard input is the null device, so the tool never waits for input.
    run.setStandardInputFile(QProcess::nullDevice());
    // -f 1 -l 1 renders only the first page. -singlefile makes pdftoppm write page.png with no
    // page-number suffix, the name loaded below.
    run.start(tool, {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                     QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                     pdf, work.filePath(QStringLiteral("page"))});
    if (!run.waitForStarted(30000))
        return WithOriginal(QStringLiteral("לא ניתן להפעיל את pdftoppm"), run.errorString());
    if (!run.waitForFinished(kRenderSeconds * 1000)) {
        // On timeout the process is killed and then waited on briefly, so it has ended before the
        // function returns.
        run.kill();
        run.waitForFinished(5000);
        return QStringLiteral("ציור הגיליון לא הסתיים בתוך %1 שניות").arg(kRenderSeconds);
    }
    QImage page;
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0
        || !page.load(work.filePath(QStringLiteral("page.png")))) {
        // Only the last 300 characters of the tool's output go into the message.
        const QString tail = QString::fromLocal8Bit(run.readAll()).trimmed().right(300);
        return WithOriginal(QStringLiteral("לא ניתן לצייר את קובץ ה-PDF %1").arg(Isolated(QDir::toNativeSeparators(pdf))), tail);
    }
    // Converted so the painter can draw on the page whatever format the PNG loaded in.
    page = page.convertToFormat(QImage::Format_RGB32);

    // Whole pixels, without smoothing: the outline keeps its own colour and
    // lies on the pixel that holds the label's edge.
    const double perMm = dpi / 25.4;
    // Outline thickness in pixels: one per 150 dpi, at least 1. At 600 dpi it is 4; at 96 dpi
    // lround(0.64) = 0 is raised to 1.
    const int t = std::max(1, int(std::lround(dpi / 150.0)));
    // Millimetres to whole pixels: at 300 dpi, 10 mm becomes lround(118.11) = 118.
    const auto px = [perMm](double v) { return int(std::lround(v * perMm)); };
    {
        QPainter painter(&page);
        const QColor colour = QColor::fromRgb(kSheetOutline);
        for (int r = 0; r < sheet.rows; ++r) {
            for (int c = 0; c < sheet.cols; ++c) {
                const QRectF box = CalibratedLabel(sheet, calibration, r, c);
                const int left = px(box.left()), right = px(box.right());
                const int top = px(box.top()), bottom = px(box.bottom());
                // Each edge is a band t pixels thick, centred on the edge pixel by the t / 2
                // shift. Every band is lengthened by t, so the four bands meet and cover the
                // corners.
                painter.fillRect(QRect(left - t / 2, top - t / 2, right - left + t, t), colour);
                painter.fillRect(QRect(left - t / 2, bottom - t / 2, right - left + t, t), colour);
                painter.fillRect(QRect(left - t / 2, top - t / 2, t, bottom - top + t), colour);
                painter.fillRect(QRect(right - t / 2, top - t / 2, t, bottom - top + t), colour);
            }
        }
    }

    QSaveFile out(png);
    // QSaveFile writes to a temporary file and only commit() puts it under png, so a failed save
    // leaves any earlier picture as it was.
    if (!out.open(QIODevice::WriteOnly) || !page.save(&out, "PNG") || !out.commit())
        return QStringLiteral("לא ניתן לשמור את התצוגה של הגיליון '%1'").arg(QDir::toNativeSeparators(png));
    return {};
}

} // namespace tagora
