/*
 * Gives a host script name-based access to widgets: finding them, listing them, clicking them, and
 * calling their public methods with arguments given as text. Everything goes through Qt's object
 * names and meta-object tables, so only moc-registered public methods and slots can be reached.
 * callMethod picks a method entry by name and argument count and converts each text argument to
 * that parameter's type. A QObject* argument is resolved by name through findControl. Results come
 * back as QVariant, and variantText turns them into printable text.
 */
#include "platform/namedcontrols.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>

namespace tagora {

void renameIndexedControls(QWidget* root)
{
    // Only a letter-led identifier without underscores, then one underscore and digits, matches:
    // "Qty_3" becomes "Qty(3)", while "Row_Item_2" and "Qty_3a" keep their names.
    static const QRegularExpression indexed(QStringLiteral("^([A-Za-z][A-Za-z0-9]*)_([0-9]+)$"));
    const auto widgets = root->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        const auto m = indexed.match(w->objectName());
        if (m.hasMatch())
            w->setObjectName(m.captured(1) + QLatin1Char('(') + m.captured(2) + QLatin1Char(')'));
    }
}

QObject* findControl(const QObject* root, const QString& name)
{
    if (!root || name.isEmpty())
        return nullptr;
    // The root itself counts, so a script can address the form by its own name; otherwise the
    // first descendant with that name Qt finds is returned.
    if (root->objectName() == name)
        return const_cast<QObject*>(root);
    return root->findChild<QObject*>(name, Qt::FindChildrenRecursively);
}

QStringList namedControls(const QWidget* root)
{
    QStringList names;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        // A name shared by several widgets is listed once.
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && !names.contains(name))
            names << name;
    }
    // Elements of a control array in their own order: X(2) before X(10).
    const auto key = [](const QString& name) {
        // The key splits an element name into its lowercased base and numeric index: "X(10)" gives
        // ("x", 10) and "X(2)" gives ("x", 2), so X(2) sorts first. A plain name gets index -1,
        // putting "X" before "X(0)". Comparison ignores case.
        const qsizetype open = name.indexOf(QLatin1Char('('));
        return std::pair{open < 0 ? name.toLower() : name.left(open).toLower(),
                         open < 0 ? -1 : name.mid(open + 1).chopped(1).toInt()};
    };
    std::sort(names.begin(), names.end(), [&key](const QString& a, const QString& b) { return key(a) < key(b); });
    return names;
}

bool clickControl(QObject* control)
{
    if (!control)
        return false;
    // A disabled button is refused rather than clicked; buttons are handled here before the
    // generic signal path below.
    if (auto* b = qobject_cast<QAbstractButton*>(control)) {
        if (!b->isEnabled())
            return false;
        b->click();
        return true;
    }
    const QMetaObject* mo = control->metaObject();
    // Only a parameterless clicked() signal qualifies; the signal is emitted directly on the
    // control.
    const int idx = mo->indexOfSignal("clicked()");
    if (idx < 0)
        return false;
    return mo->method(idx).invoke(control, Qt::DirectConnection);
}

namespace {
// Signals and constructors are excluded, and so are protected and private members.
bool isCallable(const QMetaMethod& m)
{
    return m.access() == QMetaMethod::Public
        && (m.methodType() == QMetaMethod::Method || m.methodType() == QMetaMethod::Slot);
}

} // namespace

QStringList ownMethods(const QMetaObject& meta)
{
    QStringList methods;
    QStringList seen;
    // Starting at methodOffset skips every method inherited from base classes.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        // Default arguments give one entry per shorter form; the first is whole.
        if (!isCallable(m) || seen.contains(QString::fromLatin1(m.name())))
            continue;
        seen << QString::fromLatin1(m.name());
        QStringList types;
        for (int p = 0; p < m.parameterCount(); ++p)
            types << QString::fromLatin1(m.parameterTypeName(p));
        const QString text = QString::fromLatin1(m.name()) + QLatin1Char('(') + types.join(QStringLiteral(", ")) + QLatin1Char(')');
        methods << text;
    }
    return methods;
}

namespace {
std::optional<QVariant> convertArg(const QString& text, QMetaType type, const QObject* controlRoot, QString* error)
{
    const int id = type.id();
    // QVariant and QString parameters receive the text unchanged, untrimmed.
    if (id == QMetaType::QVariant)
        return QVariant(text);
    if (id == QMetaType::QString)
        return QVariant(text);
    if (id == QMetaType::Bool) {
        const QString t = text.trimmed().toLower();
        // "-1" counts as true alongside "1", "true" and "yes", compared case-insensitively after
        // trimming.
        if (t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("-1") || t == QLatin1String("1"))
            return QVariant(true);
        if (t == QLatin1String("false") || t == QLatin1String("no") || t == QLatin1String("0"))
            return QVariant(false);
        *error = QStringLiteral("'%1' is not true or false").arg(text);
        return std::nullopt;
    }
    if (id == QMetaType::QVariantMap) {
        QJsonParseError pe{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &pe);
        if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
            *error = QStringLiteral("'%1' is not a JSON object").arg(text);
            return std::nullopt;
        }
        return QVariant(doc.object().toVariantMap());
    }
    // The name is looked up under controlRoot, which callMethod sets to the target when none is
    // given.
    if (id == QMetaType::QObjectStar) {
        QObject* o = findControl(controlRoot, text);
        if (!o) {
            *error = QStringLiteral("no control named '%1'").arg(text);
            return std::nullopt;
        }
        return QVariant::fromValue(o);
    }
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok) {
        *error = QStringLiteral("'%1' is not a whole number").arg(text);
        return std::nullopt;
    }
    // Only these four integer types are accepted: "300" for an unsigned char fails as out of
    // range, and a double parameter reaches the default error.
    qlonglong lo = 0, hi = 0;
    switch (id) {
    case QMetaType::UChar: lo = 0; hi = 255; break;
    case QMetaType::Short: lo = -32768; hi = 32767; break;
    case QMetaType::Int: lo = INT_MIN; hi = INT_MAX; break;
    case QMetaType::LongLong: lo = LLONG_MIN; hi = LLONG_MAX; break;
    default:
        *error = QStringLiteral("arguments of type %1 cannot be given as text").arg(QString::fromLatin1(type.name()));
        return std::nullopt;
    }
    if (n < lo || n > hi) {
        *error = QStringLiteral("%1 is out of range for %2").arg(text, QString::fromLatin1(type.name()));
        return std::nullopt;
    }
    QVariant v(n);
    // The value was parsed as a long long and is narrowed to the parameter's exact type, because
    // invoke reads raw storage of that type.
    v.convert(type);
    return v;
}
} // namespace

// Inherited methods count too, since the loop starts at 0. For f(int, int = 0) the entries have 2
// and 1 parameters, which gives (1, 2).
std::optional<std::pair<int, int>> methodArity(const QObject* target, const QString& method)
{
    if (!target)
        return std::nullopt;
    const QMetaObject* mo = target->metaObject();
    std::optional<std::pair<int, int>> out;
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (!isCallable(m) || QString::fromLatin1(m.name()) != method)
            continue;
        const int n = m.parameterCount();
        if (!out)
            out = std::make_pair(n, n);
        else
            out = std::make_pair(std::min(out->first, n), std::max(out->second, n));
    }
    return out;
}

CallResult callMethod(QObject* target, const QString& method, const QStringList& args, const QObject* controlRoot)
{
    CallResult result;
    if (!target) {
        result.error = QStringLiteral("no object");
        return result;
    }
    const QMetaObject* mo = target->metaObject();
    QMetaMethod chosen;
    bool nameFound = false;
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (!isCallable(m) || QString::fromLatin1(m.name()) != method)
            continue;
        nameFound = true;
        // The first entry whose parameter count equals the argument count wins. Shorter
        // default-argument entries let fewer arguments work: two or one argument both reach f(int,
        // int = 0).
        if (m.parameterCount() == args.size()) {
            chosen = m;
            break;
        }
    }
    if (!chosen.isValid()) {
        result.error = nameFound ? QStringLiteral("%1 does not take %2 arguments").arg(method).arg(args.size())
                                 : QStringLiteral("no public method named '%1'").arg(method);
        return result;
    }

    std::vector<QVariant> values;
    values.reserve(size_t(args.size()));
    for (int i = 0; i < args.size(); ++i) {
        QString error;
        // A conversion failure stops before the call, and the message names the argument by
        // position and parameter name.
        auto v = convertArg(args[i], chosen.parameterMetaType(i), controlRoot ? controlRoot : target, &error);
        if (!v) {
            result.error = QStringLiteral("argument %1 (%2): %3")
                               .arg(i + 1)
                               .arg(QString::fromLatin1(chosen.parameterNames().value(i)), error);
            return result;
        }
        values.push_back(*v);
    }

    // Ten slots match the most arguments QMetaMethod::invoke accepts. Unused slots stay
    // default-constructed and are ignored. The pointers refer into values, which must stay alive
    // until invoke returns.
    QGenericArgument a[10];
    for (size_t i = 0; i < values.size(); ++i) {
        const QMetaType t = chosen.parameterMetaType(int(i));
        // A QVariant parameter takes the variant itself, any other type its payload.
        a[i] = QGenericArgument(t.name(), t.id() == QMetaType::QVariant ? static_cast<const void*>(&values[i])
                                                                         : values[i].constData());
    }

    const QMetaType rt = chosen.returnMetaType();
    result.hasValue = rt.id() != QMetaType::Void;
    // Constructing the QVariant from the return type gives storage of that type for invoke to
    // write into; a QVariant return receives the variant itself.
    QVariant ret = result.hasValue ? QVariant(rt) : QVariant();
    QGenericReturnArgument r;
    if (result.hasValue)
        r = QGenericReturnArgument(rt.name(), rt.id() == QMetaType::QVariant ? static_cast<void*>(&ret) : ret.data());
    result.ok = chosen.invoke(target, Qt::DirectConnection, r, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                              a[8], a[9]);
    if (!result.ok)
        result.error = QStringLiteral("%1 could not be called").arg(method);
    // The value is set even on failure, so callers should check ok first.
    result.value = ret;
    return result;
}

QString variantText(const QVariant& value)
{
    // An invalid or null value prints as empty text.
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.metaType().id()) {
    // Booleans print capitalised as True or False.
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // An unsigned char is printed as its number rather than through QVariant's generic string
    // conversion.
    case QMetaType::UChar: return QString::number(value.value<uchar>());
    case QMetaType::QVariantMap:
        // Maps print as compact single-line JSON, the same form convertArg accepts for a record
        // parameter.
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(value.toMap())).toJson(QJsonDocument::Compact));
    default: return value.toString();
    }
}

} // namespace tagora
