// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EmphasizedMenuItemStyle.h"

#include "views/ReadableColors.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace tavik {
namespace {

constexpr const char* kEmphasized = "tavikEmphasized";

} // namespace

void EmphasizedMenuItemStyle::emphasize(QMenu& menu, QAction& item) {
    item.setProperty(kEmphasized, true);
    if (qobject_cast<EmphasizedMenuItemStyle*>(menu.style()))
        return;
    // Based on a fresh instance of the application's current style, so that the menu
    // looks like every other one in the chosen appearance.
    auto* style = new EmphasizedMenuItemStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(&menu);
    menu.setStyle(style);
}

QColor EmphasizedMenuItemStyle::readableOrange(const QPalette& palette) {
    // Styles fill menus from the window or the base colour; the title reads on both.
    QColor orangeOnBoth = orange();
    for (const auto role : {QPalette::Window, QPalette::Base}) {
        QColor background = palette.color(role);
        background.setAlpha(255);
        orangeOnBoth = ReadableColors::accentText(orangeOnBoth, background);
    }
    return orangeOnBoth;
}

void EmphasizedMenuItemStyle::drawControl(ControlElement element, const QStyleOption* option,
                                          QPainter* painter, const QWidget* widget) const {
    const auto* menu = qobject_cast<const QMenu*>(widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const QAction* action = menu && item ? menu->actionAt(item->rect.center()) : nullptr;
    if (element != CE_MenuItem || !action || !action->property(kEmphasized).toBool()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionMenuItem orangeTitle = *item;
    const QColor title = readableOrange(item->palette);
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        orangeTitle.palette.setColor(role, title);
    QProxyStyle::drawControl(element, &orangeTitle, painter, widget);
}

} // namespace tavik
