#pragma once

#include "labels/sheet.h"

#include <QString>
#include <QVector>
#include <optional>

namespace tagora {

// Where Debian's glabels-data puts gLabels' catalogue of label products:
// one XML file of templates per maker, and paper-sizes.xml beside them.
inline constexpr const char* kSheetCatalogFolder = "/usr/share/libglabels-3.0/templates";

// The sheet products of the catalogue in folder (empty: kSheetCatalogFolder),
// as "Brand Part", sorted and unique without regard to case. Only what one
// SheetGeometry can describe and CheckSheet accepts is offered:
// - a template of one rectangular label shape with one layout (round and CD
//   labels, and sheets of several layouts, are left out);
// - on a paper that paper-sizes.xml names, or else on the template's own
//   width and height ("Other", and a roll only when it gives both);
// - a further name of the same product (a template with equiv=, or an
//   <Alias>) is a product of its own with the same sheet.
// gLabels measures the first label from the paper's left edge; the sheet's
// side is mirrored to the right edge, so every label stays where the maker
// put it. A missing or unreadable catalogue gives an empty list. The default
// folder is read once per process; any other folder every time.
QVector<SheetProduct> ReadSheetCatalog(const QString& folder = QString());

// The product of the default catalogue named so, without regard to case.
std::optional<SheetProduct> FindSheetProduct(const QString& name);

} // namespace tagora
