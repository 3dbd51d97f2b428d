// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <optional>

namespace tavik {

// The pictures of the tray item and its menu.
class MenuIcons {
public:
    // A bright green filled circle with a white check mark while sound is on, an empty
    // grey ring while it is off.
    static QIcon enableCheckmark(bool enabled);

    // The information sign of the dialogs: a circle of `fill` with a white "i", drawn
    // at the screen's pixel ratio so that it stays sharp at scale 2.
    static QPixmap dialogIcon(int size, const QColor& fill);

    // A filled orange circle with a white arrow pointing down: a newer release is offered.
    static QIcon updateArrow();

    // The application's icon for its windows: the desktop's icon of the application's
    // desktop entry, else the bundled one.
    static QIcon applicationIcon();

    // The bundled "MenuBarIcon" in its own colours at the given opacity; none when the
    // resource is missing.
    static std::optional<QIcon> menuBarIcon(double opacity);

    // The icon theme's keyboard at the given opacity; none when the theme has none.
    static std::optional<QIcon> keyboardSymbol(double opacity);
};

} // namespace tavik
