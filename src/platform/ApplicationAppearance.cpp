// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ApplicationAppearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace tavik {
namespace {
QPalette lightPalette() {
    // Qt's own light palette, generated from the window colour.
    QPalette palette(QColor(239, 239, 239));
    // These overrides sit on top of the generated palette. They give a white base, pale tooltips
    // and a blue highlight and link, which the window colour alone does not produce.
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(247, 247, 247));
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(48, 140, 198));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0, 102, 204));
    return palette;
}

// Every role is set for all colour groups first. The Disabled group is then adjusted to grey text
// and a muted highlight.
QPalette darkPalette() {
    const QColor window(53, 53, 53);
    const QColor disabledText(127, 127, 127);
    // Constructing from the window colour derives every role. The explicit calls below then
    // replace the ones this look needs.
    QPalette palette(window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(42, 42, 42));
    palette.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(42, 130, 218));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // These run after the group-less setColor calls, because a call without a group writes every
    // group and would overwrite these Disabled entries.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return palette;
}

// Skips setStyle when the named style is already in use. The comparison ignores case, so "Fusion"
// matches a style whose name() reports "fusion", and no needless switch happens.
void useStyle(const QString& name) {
    if (QApplication::style()->name().compare(name, Qt::CaseInsensitive) != 0)
        QApplication::setStyle(name);
}
} // namespace

void ApplicationAppearance::apply(AppAppearance appearance) {
    // The platform's choice, remembered before the first switch replaces it.
    static const QString platformStyle = QApplication::style()->name();
    switch (appearance) {
    case AppAppearance::system:
        // This restores the style captured on the very first apply call. So system after dark
        // returns to the startup style, not to Fusion.
        useStyle(platformStyle);
        // A palette that sets no colour of its own takes every colour from the style
        // and the platform theme.
        QApplication::setPalette(QPalette());
        break;
    case AppAppearance::light:
        // Light and dark share Fusion and differ only in the palette. Moving between them
        // therefore changes no style, thanks to useStyle.
        useStyle("Fusion");
        QApplication::setPalette(lightPalette());
        break;
    case AppAppearance::dark:
        useStyle("Fusion");
        QApplication::setPalette(darkPalette());
        break;
    }
}

} // namespace tavik
