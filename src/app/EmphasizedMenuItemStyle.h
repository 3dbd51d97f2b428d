// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QProxyStyle>

class QAction;
class QMenu;

namespace tavik {

// Draws chosen items of one menu with their title in orange and everything else as the
// application's style does. Menus that a tray host draws itself show plain titles.
class EmphasizedMenuItemStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The system orange of the update offer.
    static QColor orange() { return QColor(255, 149, 0); }
    // The orange darkened (on light menus) or lightened (on dark ones) just enough to be
    // readable as text on the menu of `palette`.
    static QColor readableOrange(const QPalette& palette);

    // Draws `item` of `menu` in orange from now on. The style lives as long as the menu.
    static void emphasize(QMenu& menu, QAction& item);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

private:
    using QProxyStyle::QProxyStyle;
};

} // namespace tavik
