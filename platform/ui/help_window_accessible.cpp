// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/help_window_accessible.h"

#include "platform/ui/accessible_factory.h"
#include "platform/ui/help_window.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QTextBlock>
#include <QTextBrowser>

#include <vector>

namespace platform {
namespace {

// Shows the links of a help page to assistive tools as children of the help window. linksOf reads
// them from the text document into PageLink records, HelpLink presents one record as an accessible
// object, and AccessibleHelpWindow lists these objects after its real child widgets. They are
// built on demand and replaced once the browser's source differs from the one they were built for,
// because the positions in the records fit only that page.
struct PageLink
{
    QString href;
    QString text;
    int position = 0; // where its text starts in the document
    int length = 0;
};

// The page's links in reading order; a link whose text has several formats
// comes in several fragments and is one link all the same.
std::vector<PageLink> linksOf(const QTextDocument &doc)
{
    std::vector<PageLink> links;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            // An anchor without an href is a place to jump to, not a link.
            if (!format.isAnchor() || format.anchorHref().isEmpty())
                continue;
            // A fragment continues the last link when it has the same href and starts right where
            // that link ends: a link at 10 with length 4 takes in a fragment at 14. Two links to
            // one topic with text between them stay two, and so do links in separate blocks, since
            // a block's end takes up a position.
            PageLink *last = links.empty() ? nullptr : &links.back();
            if (last && last->href == format.anchorHref() &&
                last->position + last->length == f.position()) {
                last->text += f.text();
                last->length += f.length();
            } else {
                links.push_back({format.anchorHref(), f.text(), f.position(), f.length()});
            }
        }
    }
    return links;
}

// One link of the page: a child of the help window with no widget of its own.
class HelpLink : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    HelpLink(QWidget *window, QTextBrowser *browser, PageLink link)
        : m_window(window), m_browser(browser), m_link(std::move(link))
    {
    }

    bool isValid() const override { return m_window && m_browser; }
    // With no QObject behind it, a link cannot be found through one, so AccessibleHelpWindow
    // registers it and keeps its id.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_window ? m_window->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_window);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // Line breaks and runs of spaces in the page's text become single spaces, so the name
            // reads as one phrase.
            return m_link.text.simplified();
        case QAccessible::Description:
            return m_link.href;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = inView();
        // inView is in the viewport's coordinates, while accessible tools expect those of the
        // screen.
        return QRect(m_browser->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.linked = true;
        // A link scrolled out of view remains a child and is only marked offscreen. isValid is
        // tested first, so a browser that is gone is not touched.
        s.offscreen = !isValid() || !m_browser->viewport()->rect().intersects(inView());
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed: with two base classes the action part lies at another address than
        // the object's start, and a void pointer made from plain this would lose that offset.
        return type == QAccessible::ActionInterface
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    // As a click on it would: the browser follows it and keeps its history.
    void doAction(const QString &action) override
    {
        // The href may be relative, so it is resolved against the current page: "topic.html" leads
        // to that file in the folder of the page shown.
        if (action == pressAction() && isValid())
            m_browser->setSource(m_browser->source().resolved(QUrl(m_link.href)));
    }

private:
    // Where its text is in the browser's view, from its first character to its last.
    QRect inView() const
    {
        QTextCursor first(m_browser->document());
        first.setPosition(m_link.position);
        QTextCursor last(m_browser->document());
        last.setPosition(m_link.position + m_link.length);
        // Each cursorRect is a narrow caret box, and the union spans both: carets at x 20 and x 90
        // on one line give a box from 20 to just past 90.
        return m_browser->cursorRect(first).united(m_browser->cursorRect(last));
    }

    // These turn null when the widgets are destroyed, so a link object that outlives them reports
    // itself invalid instead of following a dangling pointer.
    QPointer<QWidget> m_window;
    QPointer<QTextBrowser> m_browser;
    PageLink m_link;
};

// The help window: its widgets, then the links of the page shown now.
class AccessibleHelpWindow : public QAccessibleWidget
{
public:
    explicit AccessibleHelpWindow(QWidget *window) : QAccessibleWidget(window, QAccessible::Window)
    {
    }
    // The registered links belong to Qt's accessibility registry, not to the vector of ids, so
    // they have to be deleted by id.
    ~AccessibleHelpWindow() override { dropLinks(); }

    int childCount() const override
    {
        return QAccessibleWidget::childCount() + int(links().size());
    }
    QAccessibleInterface *child(int index) const override
    {
        // Widgets come first, links after them: with 3 widgets and 2 links, index 3 is the first
        // link, 4 the second, and 5 gives null. indexOfChild has to keep the same order.
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        const auto &ids = links();
        return index - widgets < int(ids.size())
                   ? QAccessible::accessibleInterface(ids[std::size_t(index - widgets)])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        const auto &ids = links();
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (QAccessible::accessibleInterface(ids[i]) == child)
                return widgets + int(i);
        // The base class knows only the widgets, so it is asked once no link has matched.
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    QTextBrowser *browser() const { return widget()->findChild<QTextBrowser *>(); }

    // Made afresh for each page the browser shows.
    const std::vector<QAccessible::Id> &links() const
    {
        QTextBrowser *b = browser();
        const QUrl shown = b ? b->source() : QUrl();
        // An empty source equals the initial m_linksOf, so no links are made before a page is set.
        // A source that differs only in its fragment counts as new as well. Rebuilding deletes the
        // old objects, so ids and pointers from before must not be used after it.
        if (shown != m_linksOf || !b) {
            dropLinks();
            m_linksOf = shown;
            if (b)
                for (PageLink &link : linksOf(*b->document()))
                    m_links.push_back(QAccessible::registerAccessibleInterface(
                        new HelpLink(widget(), b, std::move(link))));
        }
        return m_links;
    }
    void dropLinks() const
    {
        for (const QAccessible::Id id : m_links)
            QAccessible::deleteAccessibleInterface(id);
        m_links.clear();
    }

    // Mutable because the const queries for children fill and renew this cache.
    mutable std::vector<QAccessible::Id> m_links;
    mutable QUrl m_linksOf;
};

QAccessibleInterface *helpWindowFactory(const QString &className, QObject *object)
{
    // Only the exact class name matches, and isWidgetType is checked before the static_cast relies
    // on it. Null leaves the object to Qt's other factories.
    if (className == QLatin1String("platform::HelpWindow") && object && object->isWidgetType())
        return new AccessibleHelpWindow(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

void installAccessibleHelpWindow()
{
    platform::installAccessibleFactoryOnce<helpWindowFactory>();
}

} // namespace platform
