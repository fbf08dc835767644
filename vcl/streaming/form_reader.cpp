// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/streaming/form_reader.h"

#include "vcl/control.h"
#include "vcl/string_list.h"
#include "vcl/text.h"
#include "vcl/types.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaProperty>
#include <QPointer>

#include <map>

namespace vcl {
namespace {

// Identifiers that stand for integers, as the VCL registers them.
const std::map<std::string, std::int64_t> &integerConstants()
{
    // Built once, on the first call. An identifier that is absent here leaves plainValue as a
    // QString, which write refuses for a numeric property.
    static const std::map<std::string, std::int64_t> constants = {
        {"clBlack", clBlack},
        {"clMaroon", clMaroon},
        {"clGreen", clGreen},
        {"clNavy", clNavy},
        {"clPurple", clPurple},
        {"clRed", clRed},
        {"clBlue", clBlue},
        {"clWhite", clWhite},
        {"clWindowText", clWindowText},
        {"clBtnFace", clBtnFace},
        {"ANSI_CHARSET", ANSI_CHARSET},
        {"DEFAULT_CHARSET", DEFAULT_CHARSET},
    };
    return constants;
}

// Descriptions carry bare class names while className() is qualified: in "vcl::TLabel" the last
// colon is at 4, so the result starts at 5, "TLabel". A name without a colon comes back whole.
std::string shortClassName(const QMetaObject *meta)
{
    const std::string name = meta->className();
    const auto colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// A reference to a component, kept until the whole tree exists, because it may name one that comes
// later in the description.
struct Fixup
{
    // Turns null if the object is destroyed before the references are resolved.
    QPointer<QObject> target;
    QMetaProperty property;
    std::string reference;
    // Kept so that a late failure still reports the line of the property.
    int line;
};

// Walks one description and applies it to m_root. apply sets an object's properties and then calls
// create for its children, which calls apply again. Component references met on the way are queued
// in m_fixups. A step that fails records m_error through fail and returns false, and its callers
// return at once, so the first error is the one reported. What was set or created before that
// stays in place.
class Reader
{
public:
    explicit Reader(QObject *root) : m_root(root) {}

    std::optional<DfmError> read(const DfmObject &d)
    {
        // The name has to be set before resolveFixups, which compares references with it, and the
        // context before apply, which translates captions.
        m_root->setObjectName(QString::fromStdString(d.name));
        m_context = d.className;
        // References are resolved only if apply succeeded, as the components they name may
        // otherwise not exist.
        if (!apply(m_root, d) || !resolveFixups())
            return m_error;
        return std::nullopt;
    }

private:
    bool fail(int line, std::string message)
    {
        m_error = DfmError{line, std::move(message)};
        return false;
    }

    bool apply(QObject *object, const DfmObject &d)
    {
        // An object's own properties come before its children, so a property that names a child
        // cannot be resolved yet and goes through m_fixups.
        for (const DfmProperty &p : d.properties)
            if (!setProperty(object, p))
                return false;
        for (const DfmObject &child : d.children)
            if (!create(object, child))
                return false;
        return true;
    }

    // A nested object's class comes from root's field of the same name, as
    // the VCL finds it in the form's field table.
    bool create(QObject *container, const DfmObject &d)
    {
        const QMetaObject *rootMeta = m_root->metaObject();
        const int index = rootMeta->indexOfProperty(d.name.c_str());
        if (index < 0)
            return fail(d.line, "the form has no field " + d.name);
        const QMetaProperty field = rootMeta->property(index);
        const QMetaObject *meta = field.metaType().metaObject();
        // The described class must equal the field's declared class; a derived class is refused
        // too. meta is null for a field whose type has no meta-object, such as int.
        if (!meta || shortClassName(meta) != d.className)
            return fail(d.line, d.name + " is not a " + d.className);
        // newInstance finds only constructors marked Q_INVOKABLE, here one that accepts a QObject
        // *, and returns null if there is none.
        QObject *object = meta->newInstance(Q_ARG(QObject *, m_root));
        if (!object)
            return fail(d.line, "cannot create a " + d.className);
        object->setObjectName(QString::fromStdString(d.name));
        // QVariant copies the value found at the address it is given. The value here is the
        // pointer itself, so its address is passed, along with the field's exact type.
        void *pointer = object;
        field.write(m_root, QVariant(field.metaType(), &pointer));
        // Placement applies only below the first level; direct children of root skip it. It
        // precedes apply, so the child's properties are set once it is in its container.
        if (container != m_root && !setParentComponent(object, container))
            return fail(d.line,
                        d.name + " cannot be placed in " + container->objectName().toStdString());
        return apply(object, d);
    }

    static bool setParentComponent(QObject *object, QObject *container)
    {
        // The call goes by name, so it returns false for a container without such an invokable
        // method, and create reports that.
        return QMetaObject::invokeMethod(container, "AddChildComponent", Q_ARG(QObject *, object));
    }

    // Follows a dotted name to the object that holds its last part, then tries that object's Qt
    // property, then the control's SetStoredProperty. Errors quote the full stored name, not the
    // part reached.
    bool setProperty(QObject *object, const DfmProperty &p)
    {
        std::string path = p.name;
        QObject *target = object;
        // Each turn takes one part off the front: "Font.Color" gives head "Font" and path "Color",
        // and the loop ends with target at the font.
        for (auto dot = path.find('.'); dot != std::string::npos; dot = path.find('.')) {
            const std::string head = path.substr(0, dot);
            path = path.substr(dot + 1);
            const QMetaObject *meta = target->metaObject();
            const int index = meta->indexOfProperty(head.c_str());
            if (index >= 0) {
                const QMetaProperty prop = meta->property(index);
                const QVariant v = prop.read(target);
                // TStringList is no QObject, so this has to come before the pointer test below,
                // which would refuse it.
                if (prop.metaType() == QMetaType::fromType<TStringList *>() && path == "Strings")
                    return setStrings(v.value<TStringList *>(), p);
                if (!(prop.metaType().flags() & QMetaType::PointerToQObject))
                    return fail(p.line, head + " holds no properties");
                target = v.value<QObject *>();
            } else if (auto *control = dynamic_cast<TControl *>(target);
                       control && head == "Font") {
                // Reached when the control's meta-object lists no property called Font.
                target = control->Font();
            } else {
                target = nullptr;
            }
            // Also catches an object property that currently holds null.
            if (!target)
                return fail(p.line, "no property " + p.name);
        }
        const int index = target->metaObject()->indexOfProperty(path.c_str());
        if (index >= 0)
            return write(target, target->metaObject()->property(index), p);
        // A false result is not yet an error; the check for Left and Top still follows. Sets,
        // lists, collections and binary data arrive as an invalid QVariant.
        if (auto *control = dynamic_cast<TControl *>(target))
            if (control->SetStoredProperty(QByteArray::fromStdString(path), plainValue(p.value)))
                return true;
        // Where a non-visual component lay on the designer's form; nothing to show here.
        if (!target->isWidgetType() && (path == "Left" || path == "Top"))
            return true;
        return fail(p.line, "no property " + p.name);
    }

    // The variant's type tells the kinds apart: numbers and known constants become qint64 or
    // double, so clMaroon gives 128, other identifiers QString, and quoted strings QByteArray with
    // their bytes unchanged.
    static QVariant plainValue(const DfmValue &v)
    {
        switch (v.kind) {
        case DfmValue::Integer:
            return QVariant::fromValue(qint64(v.integer));
        case DfmValue::Float:
            return v.real;
        case DfmValue::Ident:
            if (v.text == "True" || v.text == "False")
                return v.text == "True";
            if (const auto it = integerConstants().find(v.text); it != integerConstants().end())
                return QVariant::fromValue(qint64(it->second));
            return QString::fromStdString(v.text);
        case DfmValue::String:
            return QByteArray::fromStdString(v.text);
        default:
            return {};
        }
    }

    bool setStrings(TStringList *list, const DfmProperty &p)
    {
        if (!list || p.value.kind != DfmValue::List)
            return fail(p.line, p.name + " needs a list of strings");
        // The stored lines replace those the constructor left. If a later item is not a string,
        // the list keeps the ones added before it.
        list->Clear();
        for (const DfmValue &item : p.value.items) {
            if (item.kind != DfmValue::String)
                return fail(p.line, p.name + " needs a list of strings");
            list->Add(item.text);
        }
        return true;
    }

    // Chooses by the property's declared type first and checks the value's kind within each case.
    // Event types and object pointers return early, as they are bound or queued instead of
    // converted.
    bool write(QObject *target, const QMetaProperty &prop, const DfmProperty &p)
    {
        const QMetaType type = prop.metaType();
        const DfmValue &v = p.value;
        bool ok = false;
        if (type == QMetaType::fromType<TNotifyEvent>() ||
            type == QMetaType::fromType<TCloseEvent>())
            return bindEvent(target, prop, p);
        if (type.flags() & QMetaType::PointerToQObject) {
            // The collection object already exists, so it is read and filled, not replaced.
            if (v.kind == DfmValue::Collection)
                return readCollection(prop.read(target).value<QObject *>(), p);
            if (v.kind != DfmValue::Ident)
                return fail(p.line, p.name + " needs a component name");
            // Success here only means the name was queued; a wrong name fails later, in
            // resolveFixups.
            m_fixups.push_back({target, prop, v.text, p.line});
            return true;
        }
        if (prop.isEnumType()) {
            const int value = prop.enumerator().keyToValue(v.text.c_str(), &ok);
            // The kind is checked as well, since a quoted 'alTop' has the same text as the
            // identifier and would be found by keyToValue.
            if (v.kind != DfmValue::Ident || !ok)
                return fail(p.line, "'" + v.text + "' is not a value of " + p.name);
            ok = prop.write(target, value);
        } else if (v.kind == DfmValue::Set) {
            QStringList names;
            for (const std::string &n : v.names)
                names << QString::fromStdString(n);
            QVariant value(names);
            // Members the set does not know are lost in the conversion.
            QStringList known = value.convert(type) ? value.value<QStringList>() : QStringList();
            // The stored set may list members in another order or twice, so [fsItalic, fsBold,
            // fsBold] is reduced to fsBold, fsItalic before the comparison. convert has already
            // turned value into the set type, and that is what gets written.
            known.sort();
            names.sort();
            names.removeDuplicates();
            ok = known == names && prop.write(target, value);
            if (!ok)
                return fail(p.line, "a member of " + p.name + " is not known");
        } else if (type == QMetaType::fromType<std::string>()) {
            ok = v.kind == DfmValue::String &&
                 prop.write(target, QVariant::fromValue(translated(prop.name(), v.text)));
        } else if (type == QMetaType::fromType<bool>()) {
            ok = v.kind == DfmValue::Ident && (v.text == "True" || v.text == "False") &&
                 prop.write(target, v.text == "True");
        } else {
            // What remains is numeric: clRed arrives as 255 and is accepted, while an unknown
            // identifier arrives as a QString and is refused.
            const QVariant value = plainValue(v);
            ok = (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double) &&
                 prop.write(target, value);
        }
        return ok || fail(p.line, "a wrong value for " + p.name);
    }

    bool readCollection(QObject *collection, const DfmProperty &p)
    {
        for (const auto &element : p.value.elements) {
            // Starts null so that an Add that yields nothing is noticed.
            QObject *item = nullptr;
            if (!collection ||
                !QMetaObject::invokeMethod(collection, "Add", Q_RETURN_ARG(QObject *, item)) ||
                !item)
                return fail(p.line, p.name + " is not a collection");
            // Items go through setProperty like any object, so they may hold dotted names,
            // references and further collections.
            for (const DfmProperty &ip : element)
                if (!setProperty(item, ip))
                    return false;
        }
        return true;
    }

    // Events call root's method of the stored name, which takes the event's arguments.
    bool bindEvent(QObject *target, const QMetaProperty &prop, const DfmProperty &p)
    {
        const bool isClose = prop.metaType() == QMetaType::fromType<TCloseEvent>();
        const QMetaObject *meta = m_root->metaObject();
        int index = -1;
        // methodCount includes inherited methods, and the first one with the name is taken,
        // whatever its parameters. The index counts from the base class, as metacall expects.
        for (int i = 0; i < meta->methodCount() && index < 0; ++i)
            if (meta->method(i).name() == QByteArray::fromStdString(p.value.text))
                index = i;
        if (index < 0)
            return fail(p.line, "the form has no method " + p.value.text);
        const QMetaMethod method = meta->method(index);
        // metacall passes bare addresses and converts nothing, so a method with another parameter
        // count or sender type must be refused before it is bound.
        if (method.parameterCount() != (isClose ? 2 : 1) ||
            method.parameterMetaType(0) != QMetaType::fromType<QObject *>())
            return fail(p.line, p.value.text + " does not take the arguments of " + p.name);
        // The handler lives in target and may outlast root; the guarded pointer then makes it do
        // nothing.
        QPointer<QObject> root = m_root;
        if (isClose) {
            TCloseEvent handler = [root, index](TObject *sender, TCloseAction &action) {
                // The first slot is for a return value, which is not wanted; the others are the
                // addresses of the arguments. Passing action's address lets the method change the
                // caller's variable.
                void *args[] = {nullptr, &sender, &action};
                if (root)
                    QMetaObject::metacall(root, QMetaObject::InvokeMetaMethod, index, args);
            };
            return prop.write(target, QVariant::fromValue(handler));
        }
        TNotifyEvent handler = [root, index](TObject *sender) {
            void *args[] = {nullptr, &sender};
            if (root)
                QMetaObject::metacall(root, QMetaObject::InvokeMetaMethod, index, args);
        };
        return prop.write(target, QVariant::fromValue(handler));
    }

    bool resolveFixups()
    {
        for (const Fixup &f : m_fixups) {
            if (!f.target)
                continue;
            std::string name = f.reference;
            if (const auto dot = name.find('.'); dot != std::string::npos) {
                // "Form.Component": a reference into a form other than this
                // one is not ours to resolve, and the property keeps its value.
                if (name.substr(0, dot) != m_root->objectName().toStdString())
                    continue;
                // In a form named Main, "Main.Edit1" becomes "Edit1"; a name without a dot is
                // looked up as it stands.
                name = name.substr(dot + 1);
            }
            // findChild searches the descendants at every depth but not root itself, so root's own
            // name is compared first.
            QObject *object = name == m_root->objectName().toStdString()
                                  ? m_root
                                  : m_root->findChild<QObject *>(QString::fromStdString(name));
            if (!object)
                return fail(f.line, "no component " + f.reference);
            const QMetaObject *wanted = f.property.metaType().metaObject();
            // The pointer is stored below under the property's type without a cast, so the class
            // has to be verified here.
            if (wanted && !object->metaObject()->inherits(wanted))
                return fail(f.line, f.reference + " is not a " + shortClassName(wanted));
            void *pointer = object;
            f.property.write(f.target, QVariant(f.property.metaType(), &pointer));
        }
        return true;
    }

    // The texts a user reads, in the user's language where a translation is
    // installed: looked up, as uic's forms are, in the context of the form's class.
    std::string translated(const char *property, const std::string &text) const
    {
        // Only these two properties are translated; other strings, such as names or file paths,
        // must keep their stored bytes.
        if (text.empty() || (qstrcmp(property, "Caption") != 0 && qstrcmp(property, "Text") != 0))
            return text;
        // translate returns the source text if no translation is found.
        return fromQt(QCoreApplication::translate(m_context.c_str(), text.c_str()));
    }

    QObject *m_root;
    std::string m_context;
    std::vector<Fixup> m_fixups;
    // Meaningful only after a step has returned false.
    DfmError m_error;
};

} // namespace

std::optional<DfmError> readComponent(QObject *root, const DfmObject &description)
{
    return Reader(root).read(description);
}

std::optional<DfmError> readComponentResource(QObject *root, const QString &resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return DfmError{0, "no form description " + resource.toStdString()};
    const QByteArray text = file.readAll();
    // The view points into text, which therefore has to live until parsing is done.
    auto parsed = parseFormDescription(std::string_view(text.constData(), size_t(text.size())));
    if (auto *error = std::get_if<DfmError>(&parsed))
        return *error;
    return readComponent(root, std::get<DfmObject>(parsed));
}

} // namespace vcl
