#pragma once

#include "labels/barcode.h"
#include "labels/sheet.h"

#include <QString>
#include <array>
#include <optional>

namespace tagora {

class SettingsStore;

// One line of the direct label.
struct LabelLineDef {
    bool UseCell = false;
    short FldID = -1;      // index into the label field table; -1 none
    QString FieldName;     // filled for each job: the record column of FldID
    uchar ViewType = 0;    // 0 text, 1 barcode picture
    uchar Font = 0;        // 0 Arial (Hebrew), 1 David, 2 Miriam
    uchar FontSize = 9;
    uchar FontWeight = 0;  // 0 Normal, 1 Bolder, 2 Bold
    bool FontUL = false;
    bool FontItalic = false;
    uchar Align = 1;       // 0 Right, 1 Center, 2 Left
    uchar Direction = 1;   // 0 ltr, 1 rtl
    QString Prefix;
    bool IsPrice = false;  // filled for each job
    short Height = 0;      // points; 0 or less not set
    bool Border = false;
};

// The printed page of direct labels.
struct LabelPageDef {
    short PageRows = 6;
    short PageCols = 4;
    bool PageAutoPrint = false;
    short MaxTextLen = 0;
    short LabTop = 0;
    short LabBottom = 0;
    // The sheet in millimetres, beside rows and columns; none while the
    // label's width or height is 0. Paper 0 is the printer's paper.
    QString SheetProduct;  // the catalogue product it was taken from, if any
    double PaperWidth = 0;
    double PaperHeight = 0;
    double SheetTop = 0;   // from the paper's top to the first row's top
    double SheetSide = 0;  // from the paper's right edge to the first label's
    double LabelWidth = 0;
    double LabelHeight = 0;
    double PitchX = 0;
    double PitchY = 0;

    bool hasSheet() const { return LabelWidth > 0 && LabelHeight > 0; }
};

constexpr int kDirectLines = 7;

struct DirectLabelLayout {
    std::array<LabelLineDef, kDirectLines> lines{};
    LabelBarDef bar;
    LabelPageDef page;
};

// A setting of a layout beyond what a printed sheet holds.
struct LayoutBound {
    const void* field = nullptr; // the setting's member in the layout that was checked
    QString name;                // the setting in the user's words
    const char* key = "";        // its stored key
    double value = 0;
    double low = 0;
    double high = 0;
};

// The first setting of the layout that no sheet can take, by the rules below;
// nothing when it can make one.
std::optional<LayoutBound> FirstOutOfBounds(const DirectLabelLayout& layout);

// Why the layout cannot make a sheet of labels, naming the setting, or empty
// text when it can. Each number must lie within what a printed sheet holds:
// PageRows and PageCols 1-100, LabTop and LabBottom -1000 to 1000; on a line
// in use FontSize 1-200 points and Height up to 2000 points; with a barcode
// line in use DimX up to 0.5 and BarHeight up to 10 inches, UserResoX and
// UserResoY up to 2000 pixels. The settings that mean "not set" (0 or less)
// stay allowed. Checked before a job touches anything, so a sheet of 32,767
// by 32,767 labels is refused at once instead of written for minutes.
QString CheckDirectLayout(const DirectLabelLayout& layout);

// A printer's calibration, kept in the settings by its queue name (section
// "Calibration", keys QUEUE.OffsetX, QUEUE.OffsetY in millimetres and
// QUEUE.Scale in per mille); none for a printer never calibrated.
PrinterCalibration LoadCalibration(const QString& printer, const SettingsStore& store);
bool SaveCalibration(const QString& printer, const PrinterCalibration& calibration, SettingsStore& store);

// The layout of this process, shared by every control on its thread.
DirectLabelLayout& directLabelLayout();

// Saves (1) or loads (2) the layout in the settings store: sections
// LabelDef0..LabelDef6, LabelBar (only while BarType is 0 or more) and
// DirectLabel. Booleans are stored as -1 and 0; a stored True/False reads as
// -1/0; a missing key gives its default; a value that does not read is skipped.
void SetGetLabelDefs(int action, DirectLabelLayout& layout, SettingsStore& store);

// A job's layout as one text (JSON: the stored sections, with each line's
// field name and price mark of that job, and the price format), for the
// print log; and back. False when the text is none of this.
QString DirectLayoutText(const DirectLabelLayout& layout, const QString& priceFormat);
bool DirectLayoutFromText(const QString& text, DirectLabelLayout* layout, QString* priceFormat);

} // namespace tagora
