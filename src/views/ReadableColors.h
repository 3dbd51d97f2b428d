// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPalette>

namespace tavik {

// The colours the settings window and the tray menu draw beyond the theme's own: the
// secondary text, the section panels, links, the selected segment and the orange of the
// update offer. Desktop themes set only some palette roles (a dark KDE scheme leaves
// PlaceholderText and AlternateBase at Qt's light defaults), so every colour here is
// derived from the window and text colours, which every theme sets, and then moved until
// it reaches the contrast that keeps it readable: 4.5:1 for text, 3:1 for icons and
// the outline of a selected control.
class ReadableColors {
public:
    static constexpr double kTextContrast = 4.5;
    static constexpr double kIconContrast = 3.0;

    // The WCAG contrast ratio of two opaque colours, from 1 to 21.
    static double contrastRatio(const QColor& a, const QColor& b);
    // `color`, moved away from `background` (towards black or white) just far enough to
    // reach `ratio`; unchanged when it already does.
    static QColor readable(const QColor& color, const QColor& background, double ratio);
    // `foreground` drawn with its alpha over `background`, as one opaque colour.
    static QColor composited(const QColor& foreground, const QColor& background);

    // The panel a section of settings sits on: a shade lighter than the window.
    static QColor sectionBackground(const QPalette& palette);
    // Captions, hints, row icons and the About texts: between text and window colour,
    // readable on the window and on the section panels.
    static QColor secondaryText(const QPalette& palette);
    // The theme's link colour, readable on the window.
    static QColor link(const QPalette& palette);
    // The selected segment of a segmented control: its fill, set off from the panel,
    // and the text on it.
    static QColor selectionFill(const QPalette& palette);
    static QColor selectionText(const QPalette& palette);
    // An accent such as the update offer's orange, kept in its hue and made readable on
    // `background`.
    static QColor accentText(const QColor& accent, const QColor& background);

    // `palette` with the derived colours set in the roles the window's widgets use:
    // PlaceholderText (secondary text), AlternateBase (section panels) and Link.
    static QPalette withDerivedRoles(const QPalette& palette);

    static bool isDark(const QColor& color);
};

} // namespace tavik
