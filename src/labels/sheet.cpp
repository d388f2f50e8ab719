/*
 * Turns a label page definition into a sheet geometry in millimetres, and checks any geometry
 * against its paper. SheetOf either takes the millimetre description the page carries or divides
 * the paper into equal cells. CheckSheet refuses geometries whose labels overlap or leave the
 * paper, whichever way they were made.
 */
#include "labels/sheet.h"

#include "labels/directlayout.h"

#include <algorithm>

namespace tagora {

SheetGeometry SheetOf(const LabelPageDef& page, QSizeF paper)
{
    SheetGeometry s;
    // Counts below 1 are raised to 1, so the grid division below never divides by zero or a
    // negative count.
    s.rows = std::max<int>(1, page.PageRows);
    s.cols = std::max<int>(1, page.PageCols);
    if (page.hasSheet()) {
        // A page that names a paper of its own uses it; one with either side at 0 or less falls
        // back to the paper passed in.
        s.paper = page.PaperWidth > 0 && page.PaperHeight > 0 ? QSizeF(page.PaperWidth, page.PaperHeight) : paper;
        s.top = page.SheetTop;
        s.side = page.SheetSide;
        s.labelWidth = page.LabelWidth;
        s.labelHeight = page.LabelHeight;
        // A pitch left at 0 sets the labels edge to edge.
        s.pitchX = page.PitchX > 0 ? page.PitchX : page.LabelWidth;
        s.pitchY = page.PitchY > 0 ? page.PitchY : page.LabelHeight;
        return s;
    }
    s.paper = paper;
    s.top = kGridMargin;
    s.side = kGridMargin;
    // On A4 with 3 columns and 8 rows, each cell is (210 − 20) / 3 ≈ 63.3 mm by (297 − 20) / 8 =
    // 34.625 mm, and the pitch equals the cell, so cells touch.
    s.pitchX = s.labelWidth = (paper.width() - 2 * kGridMargin) / s.cols;
    s.pitchY = s.labelHeight = (paper.height() - 2 * kGridMargin) / s.rows;
    return s;
}

QString CheckSheet(const SheetGeometry& s)
{
    // A tenth of a millimetre of slack: catalogue sizes are rounded.
    constexpr double slack = 0.1;
    if (!(s.paper.width() > 0 && s.paper.height() > 0))
        return QStringLiteral("גודל הנייר אינו ידוע");
    if (!(s.labelWidth > 0 && s.labelHeight > 0))
        return QStringLiteral("גודל המדבקה בגיליון חייב להיות גדול מאפס");
    if (s.pitchX + slack < s.labelWidth || s.pitchY + slack < s.labelHeight)
        return QStringLiteral("המרחק בין מדבקות בגיליון קטן מגודל המדבקה, והמדבקות היו עולות זו על זו");
    // The far edge of the last column, measured from the paper's right edge, and of the last row,
    // from its top. With side 10, 3 columns at a pitch of 63.3 and width 63.3, this is 199.9 mm,
    // within 210.
    const double right = s.side + (s.cols - 1) * s.pitchX + s.labelWidth;
    const double bottom = s.top + (s.rows - 1) * s.pitchY + s.labelHeight;
    if (s.side < -slack || s.top < -slack || right > s.paper.width() + slack || bottom > s.paper.height() + slack)
        return QStringLiteral("%1 × %2 מדבקות של %3 × %4 מ\"מ אינן נכנסות בנייר של %5 × %6 מ\"מ")
            .arg(s.cols)
            .arg(s.rows)
            .arg(s.labelWidth, 0, 'f', 1)
            .arg(s.labelHeight, 0, 'f', 1)
            .arg(s.paper.width(), 0, 'f', 1)
            .arg(s.paper.height(), 0, 'f', 1);
    return QString();
}

} // namespace tagora
