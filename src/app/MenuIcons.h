// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <optional>

namespace tavik {

// The pictures of the tray item and its menu.
class MenuIcons {
public:
    // A filled circle with a white check mark: bright green while sound is on, grey
    // while it is off.
    static QIcon enableCheckmark(bool enabled);

    // A filled orange circle with a white arrow pointing down: a newer release is offered.
    static QIcon updateArrow();

    // The bundled "MenuBarIcon" in its own colours at the given opacity; none when the
    // resource is missing.
    static std::optional<QIcon> menuBarIcon(double opacity);

    // The icon theme's keyboard at the given opacity; none when the theme has none.
    static std::optional<QIcon> keyboardSymbol(double opacity);
};

} // namespace tavik
