#include "labels/calibration.h"

#include "labels/pagewriter.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace tagora {

namespace {

// A length for the page: to the thousandth of a millimetre, without the
// trailing zeros, never in exponent form and never in the user's locale.
QString mm(double v)
{
    QString text = QString::number(std::round(v * 1000.0) / 1000.0, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// A value for the reader, in left-to-right order inside the Hebrew line, so
// that a minus sign stays in front of its number.
QString ltr(const QString& text)
{
    return QStringLiteral("<span dir='ltr'>") + HtmlText(text) + QStringLiteral("</span>");
}

// The ruler: a tick every millimetre, longer every 5 and 10, a number every 10.
constexpr double kTick = 2.0;
constexpr double kTick5 = 3.5;
constexpr double kTick10 = 5.0;
// The numbers clear the longest ticks, and the first of each ruler clear
// each other in the corner.
constexpr double kNumberSize = 2.2;  // font size, mm
constexpr double kNumberInset = 7.0; // from the edge to the number's middle
constexpr double kLine = 0.15;       // line width, mm
// Crop marks: a line of kMark, kMarkGap outside the corner, along each edge.
constexpr double kMarkGap = 1.0;
constexpr double kMark = 3.0;

double tickLength(int d)
{
    return d % 10 == 0 ? kTick10 : d % 5 == 0 ? kTick5 : kTick;
}

} // namespace

QPointF CalibratedPoint(const SheetGeometry& sheet, const PrinterCalibration& calibration, QPointF p)
{
    const double w = sheet.paper.width();
    const double s = calibration.scale();
    return {w + calibration.offsetX + s * (p.x() - w), calibration.offsetY + s * p.y()};
}

QRectF CalibratedLabel(const SheetGeometry& sheet, const PrinterCalibration& calibration, int r, int c)
{
    const QPointF topLeft = CalibratedPoint(sheet, calibration, {sheet.labelLeft(c), sheet.labelTop(r)});
    const double s = calibration.scale();
    return {topLeft, QSizeF(sheet.labelWidth * s, sheet.labelHeight * s)};
}

QString CalibrationStyle(const PrinterCalibration& calibration)
{
    if (calibration.isNone())
        return {};
    // translate() before scale(): the offsets are lengths on paper, not
    // lengths of the page that the scale corrects.
    return QStringLiteral("transform-origin: top right; transform: translate(%1mm, %2mm) scale(%3)")
        .arg(mm(calibration.offsetX), mm(calibration.offsetY), QString::number(calibration.scale(), 'g', 10));
}

QString WriteCalibrationPage(const QString& file, const SheetGeometry& sheet, const PrinterCalibration& calibration,
                             const QString& printer)
{
    if (const QString why = CheckSheet(sheet); !why.isEmpty())
        return why;
    const double w = sheet.paper.width();
    const double h = sheet.paper.height();
    const QString size = QStringLiteral("width: %1mm; height: %2mm").arg(mm(w), mm(h));

    // One path for every line: the ruler's ticks, then the crop marks.
    QString path;
    for (int d = 0; d <= int(std::floor(w)); ++d)
        path += QStringLiteral("M%1 0V%2").arg(mm(w - d), mm(tickLength(d)));
    for (int d = 0; d <= int(std::floor(h)); ++d)
        path += QStringLiteral("M%1 %2H%3").arg(mm(w), mm(d), mm(w - tickLength(d)));
    for (int r = 0; r < sheet.rows; ++r) {
        for (int c = 0; c < sheet.cols; ++c) {
            const double left = sheet.labelLeft(c), top = sheet.labelTop(r);
            // Each corner, and which way is outside it.
            for (const int sx : {-1, 1}) {
                for (const int sy : {-1, 1}) {
                    const double x = sx < 0 ? left : left + sheet.labelWidth;
                    const double y = sy < 0 ? top : top + sheet.labelHeight;
                    path += QStringLiteral("M%1 %2H%3").arg(mm(x + sx * kMarkGap), mm(y), mm(x + sx * (kMarkGap + kMark)));
                    path += QStringLiteral("M%1 %2V%3").arg(mm(x), mm(y + sy * kMarkGap), mm(y + sy * (kMarkGap + kMark)));
                }
            }
        }
    }

    // The page is put in place by renaming: over a link it would replace
    // whatever the link names.
    if (QFileInfo(file).isSymLink())
        return QStringLiteral("'%1' הוא קישור, ודף הכיול לא נכתב דרכו").arg(QDir::toNativeSeparators(file));
    PageWriter out(file);
    if (!out.open())
        return QStringLiteral("לא ניתן לכתוב את דף הכיול '%1'").arg(QDir::toNativeSeparators(file));
    out.line(QStringLiteral("<HTML>"));
    out.line(QStringLiteral("<HEAD>"));
    out.line(QStringLiteral("<TITLE>דף כיול למדפסת</TITLE>"));
    out.line(QStringLiteral("<meta http-equiv='Content-Type' content='text/html; charset=windows-1255'>"));
    out.line(QStringLiteral("<style>"));
    out.line(QStringLiteral(" @page { size: %1mm %2mm; margin: 0 }").arg(mm(w), mm(h)));
    out.line(QStringLiteral(" html, body { margin: 0; padding: 0 }"));
    // The paper clips what the correction moves past its edges: content
    // beyond the page would make the browser shrink the page or add one.
    out.line(QStringLiteral(" .Paper { position: absolute; left: 0; top: 0; %1; overflow: hidden }").arg(size));
    out.line(QStringLiteral(" .Sheet { position: absolute; left: 0; top: 0; %1; %2 }").arg(size, CalibrationStyle(calibration)));
    out.line(QStringLiteral(" .Sheet svg { position: absolute; left: 0; top: 0; %1 }").arg(size));
    const double infoSide = std::min(15.0, w / 10);
    out.line(QStringLiteral(" .Info { position: absolute; left: %1mm; width: %2mm; top: %3mm; direction: rtl;"
                            " text-align: center; font-family: Arial, sans-serif; font-size: 11pt; line-height: 6mm }")
                 .arg(mm(infoSide), mm(w - 2 * infoSide), mm(h / 2 - 15)));
    out.line(QStringLiteral(" .Info b { font-size: 14pt }"));
    out.line(QStringLiteral("</style>"));
    out.line(QStringLiteral("</HEAD>"));
    out.line(QStringLiteral("<BODY BGCOLOR='#FFFFFF'>"));
    out.line(QStringLiteral("<div class=Paper><div class=Sheet>"));
    out.line(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 %1 %2'>").arg(mm(w), mm(h)));
    out.line(QStringLiteral("<path fill='none' stroke='black' stroke-width='%1' d='%2'/>").arg(mm(kLine), path));
    out.line(QStringLiteral("<g font-family='Arial, sans-serif' font-size='%1' text-anchor='middle' dominant-baseline='central'>")
                 .arg(mm(kNumberSize)));
    for (int d = 10; d <= int(std::floor(w)); d += 10)
        out.line(QStringLiteral("<text x='%1' y='%2'>%3</text>").arg(mm(w - d), mm(kNumberInset)).arg(d));
    for (int d = 10; d <= int(std::floor(h)); d += 10)
        out.line(QStringLiteral("<text x='%1' y='%2'>%3</text>").arg(mm(w - kNumberInset), mm(d)).arg(d));
    out.line(QStringLiteral("</g>"));
    out.line(QStringLiteral("</svg>"));
    out.line(QStringLiteral("<div class=Info>"));
    out.line(QStringLiteral("<b>דף כיול למדפסת</b><br>"));
    out.line(QStringLiteral("מדפסת: %1<br>").arg(printer.isEmpty() ? QStringLiteral("לא נבחרה") : ltr(printer)));
    out.line(QStringLiteral("הזזה ימינה: %1 מ\"מ &nbsp; הזזה למטה: %2 מ\"מ &nbsp; תיקון גודל: %3 ‰<br>")
                 .arg(ltr(mm(calibration.offsetX)), ltr(mm(calibration.offsetY)), ltr(mm(calibration.scalePerMille))));
    out.line(QStringLiteral("נייר %1 × %2 מ\"מ, %3 שורות × %4 עמודות<br>")
                 .arg(ltr(mm(w)), ltr(mm(h)))
                 .arg(sheet.rows)
                 .arg(sheet.cols));
    out.line(QStringLiteral("הדפיסו על גיליון המדבקות: הסימנים צריכים ליפול על פינות המדבקות, והסרגל מודד מקצה הנייר"));
    out.line(QStringLiteral("</div>"));
    out.line(QStringLiteral("</div></div>"));
    out.line(QStringLiteral("</BODY>"));
    out.line(QStringLiteral("</HTML>"));
    if (!out.commit())
        return QStringLiteral("לא ניתן לכתוב את דף הכיול '%1'").arg(QDir::toNativeSeparators(file));
    return {};
}

} // namespace tagora
