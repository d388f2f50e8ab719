/*
 * Keeps the direct label layout: one process-wide instance, saved to and loaded from a settings
 * store, checked against bounds before a job, and turned into JSON text and back. SetGetLabelDefs
 * drives a Mover through the keys of each line, the barcode and the page. For each key the Mover
 * either writes the field as text or parses stored text back through storedNumber, falling back to
 * a default when the key is absent. FirstOutOfBounds walks the fields in a fixed order and keeps
 * only the first one outside its range, which CheckDirectLayout words as a message.
 * DirectLayoutText runs the same save pass into an in-memory SectionsStore, and
 * DirectLayoutFromText runs the load pass from it.
 */
#include "labels/directlayout.h"

#include "platform/settingsstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace tagora {

DirectLabelLayout& directLabelLayout()
{
    // A function-local static, built on the first call; every later call returns that same object.
    static DirectLabelLayout layout;
    return layout;
}

namespace {
// Reads a stored number the way the layout's fields take it: True/False are
// -1/0; anything that is not a number is refused.
std::optional<double> storedNumber(const QString& text)
{
    const QString t = text.trimmed();
    // Case-insensitive after trimming, so " TRUE " gives -1.
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return -1.0;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return 0.0;
    bool ok = false;
    const double d = t.toDouble(&ok);
    // Text that parses to infinity or NaN is refused like text that does not parse, so a field
    // never takes a non-finite value from the store.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// Carries one pass over the settings: action 1 writes each field, action 2 reads it back, and any
// other action makes every value call do nothing. section must be set before the value calls that
// belong to it.
class Mover {
public:
    Mover(int action, SettingsStore& store)
        : m_action(action)
        , m_store(store)
    {
    }

    void section(const QString& name) { m_section = name; }

    void value(const char* key, bool& field, bool fallback)
    {
        // On load any non-zero number is true, so "1", "-1" and "True" all set the field.
        // Unreadable text leaves the field as it was.
        move(key, fallback ? QStringLiteral("-1") : QStringLiteral("0"), [&] { return QString::number(field ? -1 : 0); },
             [&](const QString& t) {
                 const auto n = storedNumber(t);
                 if (n)
                     field = *n != 0;
                 return n.has_value();
             });
    }

    template <class Int> void value(const char* key, Int& field, long long fallback)
    {
        move(key, QString::number(fallback), [&] { return QString::number(field); },
             [&](const QString& t) {
                 const auto n = storedNumber(t);
                 // The range is checked before rounding. For a uchar field, "255.4" passes and
                 // becomes 255, while "255.6" and "-0.4" are refused and the field keeps its
                 // value.
                 if (!n || *n < double(std::numeric_limits<Int>::min()) || *n > double(std::numeric_limits<Int>::max()))
                     return false;
                 // nearbyint uses the current rounding mode, normally nearest with ties to even,
                 // so 2.5 gives 2 and 3.5 gives 4.
                 field = Int(std::nearbyint(*n));
                 return true;
             });
    }

    void value(const char* key, float& field, float fallback)
    {
        // The stored double is narrowed to float on load, so a value beyond float's range does not
        // survive the round trip.
        move(key, QString::number(double(fallback)), [&] { return QString::number(double(field)); },
             [&](const QString& t) {
                 const auto n = storedNumber(t);
                 if (n)
                     field = float(*n);
                 return n.has_value();
             });
    }

    void value(const char* key, double& field, double fallback)
    {
        move(key, QString::number(fallback), [&] { return QString::number(field); },
             [&](const QString& t) {
                 const auto n = storedNumber(t);
                 if (n)
                     field = *n;
                 return n.has_value();
             });
    }

    // Whether the current section holds the key, stored before.
    bool stored(const char* key) const
    {
        // Only tells whether the key exists, not whether it reads. It is used in the save pass to
        // decide on the sheet keys.
        return m_store.value(kSettingsApp, m_section, QLatin1String(key)).has_value();
    }
    bool saving() const { return m_action == 1; }

    void value(const char* key, QString& field, const QString& fallback)
    {
        // String fields take the stored text as it is, with no check, so loading a string never
        // fails.
        move(key, fallback, [&] { return field; },
             [&](const QString& t) {
                 field = t;
                 return true;
             });
    }

private:
    void move(const char* key, const QString& fallback, const std::function<QString()>& read,
              const std::function<bool(const QString&)>& write)
    {
        // On load, a missing key passes the fallback text through the same parser; for a bool,
        // fallback true becomes "-1" and reads as true. A key that is present but unreadable
        // leaves the field unchanged rather than taking the fallback.
        if (m_action == 1)
            m_store.setValue(kSettingsApp, m_section, QLatin1String(key), read());
        else if (m_action == 2)
            write(m_store.value(kSettingsApp, m_section, QLatin1String(key)).value_or(fallback));
    }

    int m_action;
    SettingsStore& m_store;
    QString m_section;
};
} // namespace

std::optional<LayoutBound> FirstOutOfBounds(const DirectLabelLayout& layout)
{
    // Holds the first failure; the order of the within calls below is the order in which settings
    // are reported.
    std::optional<LayoutBound> found;
    // NaN fails every comparison, so "within" is asked, never "outside".
    auto within = [&](const void* field, const QString& name, const char* key, double value, double low, double high) {
        // Bounds are inclusive, and once a failure is found, later checks are skipped.
        if (found || (value >= low && value <= high))
            return;
        found = LayoutBound{field, name, key, value, low, high};
    };
    const LabelPageDef& p = layout.page;
    within(&p.PageRows, QStringLiteral("שורות מדבקות בדף"), "PageRows", p.PageRows, 1, 100);
    within(&p.PageCols, QStringLiteral("מדבקות בכל שורה"), "PageCols", p.PageCols, 1, 100);
    within(&p.LabTop, QStringLiteral("שוליים עליונים למדבקה"), "LabTop", p.LabTop, -1000, 1000);
    within(&p.LabBottom, QStringLiteral("שוליים תחתונים למדבקה"), "LabBottom", p.LabBottom, -1000, 1000);
    bool pictures = false;
    for (int i = 0; i < kDirectLines; ++i) {
        const LabelLineDef& l = layout.lines[size_t(i)];
        if (!l.UseCell)
            continue;
        // Only lines in use count, so a barcode line that is switched off does not bring the bar
        // settings into the check.
        pictures = pictures || l.ViewType == 1;
        within(&l.FontSize, QStringLiteral("גודל הגופן בשורה %1").arg(i + 1), "FontSize", l.FontSize, 1, 200);
        // 0 or less leaves the line's height to the browser.
        if (l.Height > 0)
            within(&l.Height, QStringLiteral("גובה שורה %1").arg(i + 1), "Height", l.Height, 1, 2000);
    }
    // The bar settings make only pictures; a layout without a barcode line
    // does not answer for them. 0 or less is the usual width or height.
    const LabelBarDef& b = layout.bar;
    if (pictures && b.BarType >= 0) {
        if (b.DimX > 0)
            within(&b.DimX, QStringLiteral("עובי קו הברקוד"), "DimX", b.DimX, 0, 0.5);
        // Written as !(<= 0) so that a NaN height reaches within and is reported.
        if (!(b.BarHeight <= 0))
            within(&b.BarHeight, QStringLiteral("גובה הברקוד"), "BarHeight", b.BarHeight, 0, 10);
        if (b.UserResoX > 0)
            within(&b.UserResoX, QStringLiteral("רוחב תמונת הברקוד בדף"), "UserResoX", b.UserResoX, 1, 2000);
        if (b.UserResoY > 0)
            within(&b.UserResoY, QStringLiteral("גובה תמונת הברקוד בדף"), "UserResoY", b.UserResoY, 1, 2000);
    }
    return found;
}

QString CheckDirectLayout(const DirectLabelLayout& layout)
{
    const auto bound = FirstOutOfBounds(layout);
    if (!bound)
        return QString();
    // For example, PageRows 0 gives a message naming PageRows with value 0 and the range 1 to 100.
    return QStringLiteral("ההגדרה \"%1\" (%2) של המדבקה הישירה היא %3, ומותר %4 עד %5. "
                          "תקנו אותה בהגדרות המדבקה הישירה; לא הודפסו מדבקות.")
        .arg(bound->name, QLatin1String(bound->key), QString::number(bound->value), QString::number(bound->low),
             QString::number(bound->high));
}

namespace {
const QString kCalibration = QStringLiteral("Calibration");
}

PrinterCalibration LoadCalibration(const QString& printer, const SettingsStore& store)
{
    PrinterCalibration c;
    // With no printer name the defaults of PrinterCalibration are returned, and the store is not
    // read.
    if (printer.isEmpty())
        return c;
    auto read = [&](const char* key, double* field) {
        // For printer "lab1" the key is "lab1.OffsetX". A missing or unreadable value leaves that
        // field at its default.
        if (const auto text = store.value(kSettingsApp, kCalibration, printer + QLatin1Char('.') + QLatin1String(key)))
            if (const auto n = storedNumber(*text))
                *field = *n;
    };
    read("OffsetX", &c.offsetX);
    read("OffsetY", &c.offsetY);
    read("Scale", &c.scalePerMille);
    return c;
}

bool SaveCalibration(const QString& printer, const PrinterCalibration& c, SettingsStore& store)
{
    if (printer.isEmpty())
        return false;
    bool ok = true;
    const std::pair<const char*, double> values[] = {{"OffsetX", c.offsetX}, {"OffsetY", c.offsetY}, {"Scale", c.scalePerMille}};
    for (const auto& [key, value] : values)
        ok = store.setValue(kSettingsApp, kCalibration, printer + QLatin1Char('.') + QLatin1String(key), QString::number(value))
            && ok;
    // flush runs even when a write failed, and the result is false if either flush or any write
    // failed.
    return store.flush() && ok;
}

void SetGetLabelDefs(int action, DirectLabelLayout& layout, SettingsStore& store)
{
    // Actions other than save and load return here, before anything is flushed.
    if (action != 1 && action != 2)
        return;
    Mover m(action, store);
    for (int i = 0; i < kDirectLines; ++i) {
        LabelLineDef& l = layout.lines[size_t(i)];
        // Sections are numbered from zero: LabelDef0 through LabelDef6.
        m.section(QStringLiteral("LabelDef%1").arg(i));
        m.value("UseCell", l.UseCell, false);
        m.value("FldID", l.FldID, -1);
        m.value("ViewType", l.ViewType, 0);
        m.value("Align", l.Align, 1);
        m.value("Font", l.Font, 0);
        m.value("FontSize", l.FontSize, 9);
        m.value("FontWeight", l.FontWeight, 0);
        m.value("FontUL", l.FontUL, false);
        m.value("FontItalic", l.FontItalic, false);
        m.value("Direction", l.Direction, 1);
        m.value("Prefix", l.Prefix, QString());
        m.value("Height", l.Height, 0);
        m.value("Border", l.Border, false);
    }
    LabelBarDef& b = layout.bar;
    // The bar section is moved only while BarType is 0 or more. On load, the caller presets
    // BarType to choose whether it is read, as DirectLayoutFromText does.
    if (b.BarType >= 0) {
        m.section(QStringLiteral("LabelBar"));
        m.value("BarType", b.BarType, 0);
        m.value("BarHeight", b.BarHeight, 0.4f);
        m.value("C128User", b.C128User, false);
        m.value("C39Ascii", b.C39Ascii, false);
        m.value("DimX", b.DimX, 0.01f);
        m.value("LeftLen", b.LeftLen, 0);
        m.value("LeftPrefix", b.LeftPrefix, QString());
        m.value("UserResoX", b.UserResoX, 100);
        m.value("UserResoY", b.UserResoY, 50);
        m.value("WideBarRatio", b.WideBarRatio, 2.2f);
        m.value("CheckDigit", b.CheckDigit, true);
        m.value("ShowDesc", b.ShowDesc, false);
    }
    LabelPageDef& p = layout.page;
    m.section(QStringLiteral("DirectLabel"));
    m.value("PageCols", p.PageCols, 4);
    m.value("PageRows", p.PageRows, 6);
    m.value("PageAutoPrint", p.PageAutoPrint, false);
    m.value("MaxTextLen", p.MaxTextLen, 0);
    m.value("LabTop", p.LabTop, 0);
    m.value("LabBottom", p.LabBottom, 0);
    // A layout of rows and columns alone leaves no sheet keys behind it.
    if (!m.saving() || p.hasSheet() || !p.SheetProduct.isEmpty() || m.stored("LabelWidth")) {
        m.value("SheetProduct", p.SheetProduct, QString());
        m.value("PaperWidth", p.PaperWidth, 0.0);
        m.value("PaperHeight", p.PaperHeight, 0.0);
        m.value("SheetTop", p.SheetTop, 0.0);
        m.value("SheetSide", p.SheetSide, 0.0);
        m.value("LabelWidth", p.LabelWidth, 0.0);
        m.value("LabelHeight", p.LabelHeight, 0.0);
        m.value("PitchX", p.PitchX, 0.0);
        m.value("PitchY", p.PitchY, 0.0);
    }
    // Only a save flushes; a load changes nothing in the store.
    if (action == 1)
        store.flush();
}

namespace {

// The settings sections of one layout, held in memory.
class SectionsStore : public SettingsStore {
public:
    // The first argument is ignored: one layout's sections are the whole store. A non-string JSON
    // value reads as absent, so the key's fallback applies.
    std::optional<QString> value(const QString&, const QString& section, const QString& key) const override
    {
        const QJsonValue v = sections.value(section).toObject().value(key);
        if (!v.isString())
            return std::nullopt;
        return v.toString();
    }
    bool setValue(const QString&, const QString& section, const QString& key, const QString& text) override
    {
        // QJsonObject is a value type, so the section is copied, changed and put back.
        QJsonObject s = sections.value(section).toObject();
        s.insert(key, text);
        sections.insert(section, s);
        return true;
    }
    QJsonObject sections;
};

} // namespace

QString DirectLayoutText(const DirectLabelLayout& layout, const QString& priceFormat)
{
    SectionsStore store;
    // SetGetLabelDefs takes the layout by non-const reference even when saving, so a copy is
    // passed.
    DirectLabelLayout copy = layout;
    SetGetLabelDefs(1, copy, store);
    QJsonArray lines;
    // FieldName and IsPrice are not part of the stored sections, so they travel beside them, one
    // object per line in line order.
    for (const LabelLineDef& l : layout.lines)
        lines.append(QJsonObject{{QStringLiteral("FieldName"), l.FieldName}, {QStringLiteral("IsPrice"), l.IsPrice}});
    QJsonObject whole{{QStringLiteral("sections"), store.sections},
                      {QStringLiteral("lines"), lines},
                      {QStringLiteral("priceFormat"), priceFormat}};
    return QString::fromUtf8(QJsonDocument(whole).toJson(QJsonDocument::Compact));
}

bool DirectLayoutFromText(const QString& text, DirectLabelLayout* layout, QString* priceFormat)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonArray lines = doc.object().value(QStringLiteral("lines")).toArray();
    // Exactly kDirectLines entries are required. When the text is not a JSON object, doc.object()
    // is empty, so lines is empty too and the check fails.
    if (!doc.isObject() || lines.size() != kDirectLines)
        return false;
    SectionsStore store;
    store.sections = doc.object().value(QStringLiteral("sections")).toObject();
    // Starts from the struct defaults; the load pass then sets every key it moves, from the stored
    // text or its fallback.
    DirectLabelLayout read;
    // The barcode's section is read only for a layout that has one.
    read.bar.BarType = store.sections.contains(QStringLiteral("LabelBar")) ? 0 : -1;
    SetGetLabelDefs(2, read, store);
    for (int i = 0; i < kDirectLines; ++i) {
        const QJsonObject l = lines[i].toObject();
        read.lines[size_t(i)].FieldName = l.value(QStringLiteral("FieldName")).toString();
        read.lines[size_t(i)].IsPrice = l.value(QStringLiteral("IsPrice")).toBool();
    }
    *layout = read;
    // priceFormat may be null when the caller does not need it.
    if (priceFormat)
        *priceFormat = doc.object().value(QStringLiteral("priceFormat")).toString();
    return true;
}

} // namespace tagora
