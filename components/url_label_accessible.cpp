// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/url_label_accessible.h"

#include "components/KVURLLabel.h"
#include "platform/ui/accessible_factory.h"
#include "vcl/text.h"

#include <QAccessibleWidget>

namespace KVURLLabel {
namespace {

// Presents a link label to Qt's accessibility layer. The installer registers a factory; the
// factory wraps a matching widget, and the wrapper reads its texts from the label and passes
// actions back to it. The wrapper keeps no copies, so a changed caption or target shows at the
// next query.
class AccessibleLink : public QAccessibleWidget
{
public:
    explicit AccessibleLink(TKVURLLabel *label) : QAccessibleWidget(label, QAccessible::Link)
    {
        addControllingSignal(QStringLiteral("destroyed(QObject*)"));
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return label()->text();
        case QAccessible::Description:
            return vcl::toQt(label()->URLTarget());
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }

    void doAction(const QString &action) override
    {
        if (action == pressAction())
            label()->Activate();
        else if (action == showMenuAction())
            label()->ShowPopup();
    }

private:
    // The cast is unchecked: it relies on linkFactory having matched the class name first.
    TKVURLLabel *label() const { return static_cast<TKVURLLabel *>(widget()); }
};

QAccessibleInterface *linkFactory(const QString &className, QObject *object)
{
    // Qt also asks with the names of base classes, so a subclass of the label matches here too.
    if (className == QLatin1String("KVURLLabel::TKVURLLabel") && object && object->isWidgetType())
        return new AccessibleLink(static_cast<TKVURLLabel *>(object));
    // Null lets Qt go on to its other factories.
    return nullptr;
}

} // namespace

void installAccessibleLink()
{
    platform::installAccessibleFactoryOnce<linkFactory>();
}

} // namespace KVURLLabel
