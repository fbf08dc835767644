// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/bevel.h"
#include "vcl/form.h"
#include "vcl/label.h"

#include <QAccessible>
#include <QtTest>

// What assistive tools are told the plain widgets of a form are, instead of
// nameless fillers: the form a dialog or a window named by its caption, a
// bevel a separator or a group named by the label at its top.
class tst_AccessibleRoles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void role_data()
    {
        QTest::addColumn<int>("border");
        QTest::addColumn<int>("role");
        QTest::newRow("sizeable") << int(vcl::bsSizeable) << int(QAccessible::Window);
        QTest::newRow("single") << int(vcl::bsSingle) << int(QAccessible::Window);
        QTest::newRow("dialog") << int(vcl::bsDialog) << int(QAccessible::Dialog);
    }
    void role()
    {
        QFETCH(int, border);
        QFETCH(int, role);
        vcl::TForm form(nullptr);
        // Asked for before the border is known, as the bridge may do.
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&form);
        QVERIFY(a);
        form.SetBorderStyle(vcl::TFormBorderStyle(border));
        form.SetCaption("Some Window");
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(QAccessible::queryAccessibleInterface(&form), a);
        QCOMPARE(int(a->role()), role);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Some Window"));
    }

    void bevel_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("box") << int(vcl::bsBox) << int(QAccessible::Grouping) << "Drives:";
        QTest::newRow("frame") << int(vcl::bsFrame) << int(QAccessible::Grouping) << "Drives:";
        QTest::newRow("top line") << int(vcl::bsTopLine) << int(QAccessible::Separator) << "";
        QTest::newRow("left line") << int(vcl::bsLeftLine) << int(QAccessible::Separator) << "";
    }
    void bevel()
    {
        QFETCH(int, shape);
        QFETCH(int, role);
        QFETCH(QString, name);
        vcl::TForm form(nullptr);
        auto *bevel = new vcl::TBevel(&form);
        bevel->setGeometry(8, 8, 200, 100);
        bevel->SetShape(vcl::TBevelShape(shape));
        // Inside the box, lowest first: the one at its top names it.
        const std::pair<const char *, QPoint> labels[] = {
            {"Options", {20, 60}}, {"&Drives:", {20, 16}}, {"Right", {120, 16}}};
        for (const auto &[caption, at] : labels) {
            auto *label = new vcl::TLabel(&form);
            label->SetCaption(caption);
            label->move(at);
        }
        // Above the box, outside it.
        auto *outside = new vcl::TLabel(&form);
        outside->SetCaption("Title");
        outside->move(20, 0);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(bevel);
        QVERIFY(a);
        QCOMPARE(int(a->role()), role);
        QCOMPARE(a->text(QAccessible::Name), name);
    }
};

QTEST_MAIN(tst_AccessibleRoles)
#include "tst_accessible_roles.moc"
