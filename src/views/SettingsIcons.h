// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <string_view>

namespace tavik {

// The small one-colour pictures of the settings window and the tray menu, named by the
// symbol they stand for ("waveform", "globe", "speaker.wave.2"). They are drawn by the
// program itself in the symbolic style, as lines of one colour, and tinted by the caller
// from a palette role. Desktop icon themes are not used: their full-colour icons
// (Adwaita's under GNOME) turn into flat silhouettes when tinted.
class SettingsIcons {
public:
    // `size` is in device-independent pixels, drawn at the screen's pixel ratio. An
    // unknown symbol gives an empty pixmap.
    static QPixmap pixmap(std::string_view symbol, int size, const QColor& color);
    // The same picture as an icon, for menu items.
    static QIcon icon(std::string_view symbol, int size, const QColor& color);

    // The bundled application icon, `size` pixels square with corners rounded by
    // `cornerRadius`; null when the resource is missing.
    static QPixmap appIcon(int size, double cornerRadius);

    // The drawing in black; null for an unknown symbol.
    static QPixmap drawing(std::string_view symbol, int size);
};

} // namespace tavik
