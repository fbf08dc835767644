// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/streaming/form_reader.h"

#include "vcl/string_list.h"
#include "vcl/types.h"

#include <QMetaProperty>

namespace vcl {
namespace {

// Turns a live component into a description tree by reading the properties its meta-objects
// declare. writeComponent collects the classes base first, then picks the form of each value from
// the property's type and skips types it has no form for. shortName cuts the namespace off, so
// vcl::TLabel is written as TLabel, and ident wraps bare words such as True. Child components are
// not visited, so the result's children list is empty.
std::string shortName(const char *className)
{
    const std::string name = className;
    const auto colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

DfmValue ident(std::string text)
{
    DfmValue v;
    v.kind = DfmValue::Ident;
    v.text = std::move(text);
    return v;
}

} // namespace

DfmObject writeComponent(const QObject *component)
{
    DfmObject out;
    out.name = component->objectName().toStdString();
    out.className = shortName(component->metaObject()->className());

    // The published properties are those our classes declare, base first;
    // Qt's own classes publish nothing.
    std::vector<const QMetaObject *> chain;
    // Each class goes in front of the ones found before it, which puts the base first. For a
    // TLabel only vcl::TLabel is kept, since QLabel, QFrame, QWidget and QObject start with Q.
    for (const QMetaObject *m = component->metaObject(); m; m = m->superClass())
        if (m->className()[0] != 'Q')
            chain.insert(chain.begin(), m);

    for (const QMetaObject *m : chain) {
        // propertyCount includes inherited properties; starting at the offset keeps each class to
        // its own, so none is written twice and Qt's stay out.
        for (int i = m->propertyOffset(); i < m->propertyCount(); ++i) {
            const QMetaProperty prop = m->property(i);
            if (!prop.isStored())
                continue;
            const QMetaType type = prop.metaType();
            const QVariant value = prop.read(component);
            DfmProperty p;
            p.name = prop.name();
            if (type == QMetaType::fromType<TStringList *>()) {
                // Like the VCL, an empty list is not written at all.
                const TStringList *list = value.value<TStringList *>();
                if (!list || list->Count() == 0)
                    continue;
                p.name += ".Strings";
                p.value.kind = DfmValue::List;
                for (int line = 0; line < list->Count(); ++line) {
                    DfmValue s;
                    s.kind = DfmValue::String;
                    s.text = (*list)[line];
                    p.value.items.push_back(std::move(s));
                }
            } else if (type == QMetaType::fromType<std::string>()) {
                p.value.kind = DfmValue::String;
                p.value.text = value.value<std::string>();
            } else if (type == QMetaType::fromType<bool>()) {
                p.value = ident(value.toBool() ? "True" : "False");
            } else if (prop.isEnumType()) {
                p.value = ident(prop.enumerator().valueToKey(value.toInt()));
            } else if (QMetaType::canConvert(type, QMetaType::fromType<QStringList>()) &&
                       type.id() >= QMetaType::User) {
                p.value.kind = DfmValue::Set;
                for (const QString &n : value.value<QStringList>())
                    p.value.names.push_back(n.toStdString());
            } else if (type.flags() & QMetaType::PointerToQObject) {
                const QObject *ref = value.value<QObject *>();
                if (!ref)
                    continue;
                // An unnamed component is known by its owner's name and a dot.
                const QObject *owner = ref->parent();
                // An unnamed component owned by Form1 becomes "Form1.", which the parser reads
                // back as one word because it allows dots in identifiers.
                p.value = ident(!ref->objectName().isEmpty() || !owner
                                    ? ref->objectName().toStdString()
                                    : owner->objectName().toStdString() + '.');
            } else if (type.id() == QMetaType::Int || type.id() == QMetaType::LongLong) {
                // The kind is left at its default, Integer.
                p.value.integer = value.toLongLong();
            } else {
                continue; // events and other runtime-only values
            }
            out.properties.push_back(std::move(p));
        }
    }
    return out;
}

} // namespace vcl
