#include "labels/sheetcatalog.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>

namespace tagora {

namespace {

// A gLabels length in millimetres: a number and its unit (mm, cm, in, pt,
// pc; none is points). Empty text is 0, as gLabels takes a missing offset.
std::optional<double> lengthMm(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return 0.0;
    qsizetype end = 0;
    while (end < text.size() && (text[end].isDigit() || text[end] == u'.' || text[end] == u'-' || text[end] == u'+'))
        ++end;
    bool ok = false;
    const double value = text.left(end).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    const QStringView unit = text.mid(end).trimmed();
    constexpr double mmPerPoint = 25.4 / 72.0;
    if (unit.isEmpty() || unit == u"pt")
        return value * mmPerPoint;
    if (unit == u"mm")
        return value;
    if (unit == u"cm")
        return value * 10.0;
    if (unit == u"in")
        return value * 25.4;
    if (unit == u"pc")
        return value * 12.0 * mmPerPoint;
    return std::nullopt;
}

// One <Template> as the file gives it, before equivalents are resolved.
struct RawTemplate {
    QString brand;
    QString part;
    QString description;
    QString equiv;       // part of the same brand whose sheet this one shares
    QStringList aliases; // further "Brand Part" names
    bool usable = false; // a sheet we can place labels on
    SheetGeometry sheet;
};

QString key(const QString& brand, const QString& part)
{
    return (brand + QLatin1Char(' ') + part).toCaseFolded();
}

QHash<QString, QSizeF> readPaperSizes(const QString& path)
{
    QHash<QString, QSizeF> sizes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return sizes;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Paper-size")
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        const auto w = lengthMm(a.value(QLatin1String("width")));
        const auto h = lengthMm(a.value(QLatin1String("height")));
        if (w && h && *w > 0 && *h > 0)
            sizes.insert(a.value(QLatin1String("id")).toString(), QSizeF(*w, *h));
    }
    return sizes;
}

// The label shapes of one template, and what its rectangle and layout say.
struct Shape {
    int shapes = 0;
    int layouts = 0;
    bool rectangle = false;
    std::optional<double> width, height, x0, y0, dx, dy;
    int nx = 0, ny = 0;
};

void readShape(QXmlStreamReader& xml, Shape* shape)
{
    ++shape->shapes;
    shape->rectangle = xml.name() == u"Label-rectangle";
    if (!shape->rectangle) {
        xml.skipCurrentElement();
        return;
    }
    shape->width = lengthMm(xml.attributes().value(QLatin1String("width")));
    shape->height = lengthMm(xml.attributes().value(QLatin1String("height")));
    while (xml.readNextStartElement()) {
        if (xml.name() == u"Layout") {
            const QXmlStreamAttributes a = xml.attributes();
            ++shape->layouts;
            shape->nx = a.value(QLatin1String("nx")).toInt();
            shape->ny = a.value(QLatin1String("ny")).toInt();
            shape->x0 = lengthMm(a.value(QLatin1String("x0")));
            shape->y0 = lengthMm(a.value(QLatin1String("y0")));
            shape->dx = lengthMm(a.value(QLatin1String("dx")));
            shape->dy = lengthMm(a.value(QLatin1String("dy")));
        }
        xml.skipCurrentElement();
    }
}

// The sheet of a template's one rectangular shape with one layout; empty when
// the template is anything else, a length does not read, or CheckSheet
// refuses it (a few catalogue entries overlap their labels or overhang the
// paper by rounding; offered, they would fail only when printed).
std::optional<SheetGeometry> sheetOf(const Shape& s, QSizeF paper)
{
    if (s.shapes != 1 || !s.rectangle || s.layouts != 1)
        return std::nullopt;
    if (!(s.width && s.height && s.x0 && s.y0 && s.dx && s.dy) || s.nx < 1 || s.ny < 1)
        return std::nullopt;
    if (!(paper.width() > 0 && paper.height() > 0))
        return std::nullopt;
    SheetGeometry g;
    g.paper = paper;
    g.cols = s.nx;
    g.rows = s.ny;
    g.labelWidth = *s.width;
    g.labelHeight = *s.height;
    // A single column or row has no pitch of its own (often written 0).
    g.pitchX = s.nx == 1 ? std::max(*s.dx, g.labelWidth) : *s.dx;
    g.pitchY = s.ny == 1 ? std::max(*s.dy, g.labelHeight) : *s.dy;
    g.top = *s.y0;
    // The last label across from gLabels' left is our first from the right.
    g.side = paper.width() - (*s.x0 + (s.nx - 1) * g.pitchX + g.labelWidth);
    if (!CheckSheet(g).isEmpty())
        return std::nullopt;
    return g;
}

RawTemplate readTemplate(QXmlStreamReader& xml, const QHash<QString, QSizeF>& papers)
{
    RawTemplate t;
    const QXmlStreamAttributes a = xml.attributes();
    t.brand = a.value(QLatin1String("brand")).trimmed().toString();
    t.part = a.value(QLatin1String("part")).trimmed().toString();
    t.equiv = a.value(QLatin1String("equiv")).trimmed().toString();
    const QLatin1String translatable("_description"), plain("description");
    t.description = a.value(a.hasAttribute(translatable) ? translatable : plain).toString();
    // A paper the sizes file names; otherwise ("Other", a roll, a name we do
    // not know) the template's own size, when it gives one.
    QSizeF paper = papers.value(a.value(QLatin1String("size")).toString());
    if (paper.isEmpty()) {
        const auto w = lengthMm(a.value(QLatin1String("width")));
        const auto h = lengthMm(a.value(QLatin1String("height")));
        if (w && h)
            paper = QSizeF(*w, *h);
    }
    Shape shape;
    while (xml.readNextStartElement()) {
        if (xml.name().startsWith(u"Label-"))
            readShape(xml, &shape);
        else {
            if (xml.name() == u"Alias") {
                const QXmlStreamAttributes alias = xml.attributes();
                const QStringView brand = alias.value(QLatin1String("brand")).trimmed();
                const QStringView part = alias.value(QLatin1String("part")).trimmed();
                if (!part.isEmpty())
                    t.aliases << (brand.isEmpty() ? t.brand : brand.toString()) + QLatin1Char(' ') + part.toString();
            }
            xml.skipCurrentElement();
        }
    }
    if (t.equiv.isEmpty()) {
        if (const auto sheet = sheetOf(shape, paper)) {
            t.sheet = *sheet;
            t.usable = true;
        }
    }
    return t;
}

void readTemplates(const QString& path, const QHash<QString, QSizeF>& papers, QVector<RawTemplate>* out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != u"Glabels-templates")
        return; // paper sizes, categories, vendors
    while (xml.readNextStartElement()) {
        if (xml.name() != u"Template") {
            xml.skipCurrentElement();
            continue;
        }
        RawTemplate t = readTemplate(xml, papers);
        // A template cut short by broken XML is not taken.
        if (xml.hasError())
            return;
        if (!t.brand.isEmpty() && !t.part.isEmpty())
            out->append(std::move(t));
    }
}

bool byName(const SheetProduct& a, const SheetProduct& b)
{
    return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
}

QVector<SheetProduct> readFolder(const QString& folder)
{
    const QDir dir(folder);
    const QHash<QString, QSizeF> papers = readPaperSizes(dir.filePath(QStringLiteral("paper-sizes.xml")));
    QVector<RawTemplate> templates;
    // In name order, so that of two products named alike the same one wins every time.
    for (const QString& name : dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name))
        readTemplates(dir.filePath(name), papers, &templates);

    QHash<QString, qsizetype> byKey;
    for (qsizetype i = 0; i < templates.size(); ++i)
        byKey.insert(key(templates[i].brand, templates[i].part), i);

    QHash<QString, SheetProduct> products; // by folded name: the first one read
    for (const RawTemplate& t : templates) {
        // An equivalent takes its sheet (and, lacking its own, the
        // description) from the product it names, which may be one itself.
        const RawTemplate* source = &t;
        for (int hops = 0; hops < 8 && !source->equiv.isEmpty(); ++hops) {
            const auto it = byKey.constFind(key(source->brand, source->equiv));
            if (it == byKey.cend())
                break;
            source = &templates[*it];
        }
        if (!source->usable)
            continue;
        SheetProduct p;
        p.description = t.description.isEmpty() ? source->description : t.description;
        p.sheet = source->sheet;
        for (const QString& name : QStringList {t.brand + QLatin1Char(' ') + t.part} + t.aliases) {
            p.name = name;
            if (!products.contains(name.toCaseFolded()))
                products.insert(name.toCaseFolded(), p);
        }
    }
    QVector<SheetProduct> list(products.cbegin(), products.cend());
    std::sort(list.begin(), list.end(), byName);
    return list;
}

const QVector<SheetProduct>& defaultCatalog()
{
    // Package data: read once, on first use (thread-safe initialisation).
    static const QVector<SheetProduct> catalog = readFolder(QString::fromLatin1(kSheetCatalogFolder));
    return catalog;
}

} // namespace

QVector<SheetProduct> ReadSheetCatalog(const QString& folder)
{
    if (folder.isEmpty() || QDir::cleanPath(folder) == QLatin1String(kSheetCatalogFolder))
        return defaultCatalog();
    return readFolder(folder);
}

std::optional<SheetProduct> FindSheetProduct(const QString& name)
{
    const QVector<SheetProduct>& catalog = defaultCatalog();
    SheetProduct wanted;
    wanted.name = name.trimmed();
    const auto it = std::lower_bound(catalog.cbegin(), catalog.cend(), wanted, byName);
    if (it == catalog.cend() || QString::compare(it->name, wanted.name, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return *it;
}

} // namespace tagora
