// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/accessible_roles.h"

#include "platform/ui/accessible_factory.h"
#include "vcl/bevel.h"
#include "vcl/form.h"

#include <QAccessibleWidget>
#include <QLabel>

namespace vcl {
namespace {

class AccessibleForm : public QAccessibleWidget
{
public:
    explicit AccessibleForm(TForm *form) : QAccessibleWidget(form, QAccessible::Window) {}

    // Asked each time: the border style comes from the form description,
    // after the object was made.
    QAccessible::Role role() const override
    {
        return static_cast<TForm *>(widget())->BorderStyle() == bsDialog ? QAccessible::Dialog
                                                                         : QAccessible::Window;
    }
};

class AccessibleBevel : public QAccessibleWidget
{
public:
    explicit AccessibleBevel(TBevel *bevel) : QAccessibleWidget(bevel, QAccessible::Grouping) {}

    QAccessible::Role role() const override
    {
        return isBox() ? QAccessible::Grouping : QAccessible::Separator;
    }

    // The controls a box groups are its siblings, not its children: the box
    // takes the name of the label at its top, as a group box's title would be.
    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (t != QAccessible::Name || !own.isEmpty() || !isBox() || !widget()->parentWidget())
            return own;
        const QRect box = widget()->geometry();
        const QLabel *first = nullptr;
        for (const QLabel *label : widget()->parentWidget()->findChildren<QLabel *>(
                 QString(), Qt::FindDirectChildrenOnly)) {
            if (label->text().isEmpty() || !box.contains(label->geometry()))
                continue;
            if (!first || label->y() < first->y() ||
                (label->y() == first->y() && label->x() < first->x()))
                first = label;
        }
        // A caption's "&" marks its access key, which is no part of the name.
        return first ? QString(first->text()).remove(QLatin1Char('&')) : own;
    }

private:
    bool isBox() const
    {
        const TBevelShape shape = static_cast<TBevel *>(widget())->Shape();
        return shape == bsBox || shape == bsFrame;
    }
};

QAccessibleInterface *rolesFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("vcl::TForm"))
        return new AccessibleForm(static_cast<TForm *>(object));
    if (className == QLatin1String("vcl::TBevel"))
        return new AccessibleBevel(static_cast<TBevel *>(object));
    return nullptr;
}

} // namespace

void installAccessibleRoles()
{
    platform::installAccessibleFactoryOnce<rolesFactory>();
}

} // namespace vcl
