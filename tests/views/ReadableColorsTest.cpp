// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ReadableColors.h"

#include <QApplication>
#include <gmock/gmock.h>

namespace tavik {
namespace {

using Colors = ReadableColors;

// Palettes as desktop themes leave them: only some roles set, the rest at Qt's defaults.
struct ThemeCase {
    const char* name;
    QPalette palette;
};

QPalette withRoles(std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles) {
    QPalette palette;
    for (const auto& [role, color] : roles)
        palette.setColor(role, color);
    return palette;
}

std::vector<ThemeCase> themes() {
    return {
        // KDE's Breeze Dark as Qt reads it: no PlaceholderText, no AlternateBase.
        {"Breeze Dark without placeholder",
         withRoles({{QPalette::Window, QColor(32, 35, 38)},
                    {QPalette::WindowText, QColor(252, 252, 252)},
                    {QPalette::Base, QColor(20, 22, 24)},
                    {QPalette::Text, QColor(252, 252, 252)},
                    {QPalette::Button, QColor(41, 44, 48)},
                    {QPalette::ButtonText, QColor(252, 252, 252)},
                    {QPalette::Highlight, QColor(61, 174, 233)},
                    {QPalette::HighlightedText, QColor(252, 252, 252)},
                    {QPalette::Link, QColor(29, 153, 243)}})},
        {"only window and text, dark", withRoles({{QPalette::Window, QColor(30, 30, 30)},
                                                  {QPalette::WindowText, QColor(230, 230, 230)}})},
        {"only window and text, light", withRoles({{QPalette::Window, QColor(246, 245, 244)},
                                                   {QPalette::WindowText, QColor(46, 52, 54)}})},
        {"Fusion light", QPalette(QColor(239, 239, 239))},
        {"mid grey window", withRoles({{QPalette::Window, QColor(128, 128, 128)},
                                       {QPalette::WindowText, QColor(0, 0, 0)}})},
        {"weak text on dark", withRoles({{QPalette::Window, QColor(60, 60, 60)},
                                         {QPalette::WindowText, QColor(120, 120, 120)},
                                         {QPalette::Link, QColor(0, 0, 160)}})},
        {"high contrast", withRoles({{QPalette::Window, Qt::black},
                                     {QPalette::WindowText, Qt::white},
                                     {QPalette::Highlight, Qt::white}})},
        {"light with a pale highlight", withRoles({{QPalette::Window, QColor(250, 250, 250)},
                                                   {QPalette::WindowText, Qt::black},
                                                   {QPalette::Highlight, QColor(200, 230, 255)},
                                                   {QPalette::Link, QColor(120, 180, 255)}})},
    };
}

QColor opaqueWindow(const QPalette& palette) {
    QColor window = palette.color(QPalette::Window);
    window.setAlpha(255);
    return window;
}

TEST(ReadableColorsTest, ContrastRatioFollowsTheWcagFormula) {
    EXPECT_DOUBLE_EQ(Colors::contrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(Colors::contrastRatio(Qt::white, Qt::white), 1.0);
    EXPECT_NEAR(Colors::contrastRatio(QColor(118, 118, 118), Qt::white), 4.54, 0.01);
    // The update offer's orange on a white menu: what the issue measured.
    EXPECT_NEAR(Colors::contrastRatio(QColor(255, 149, 0), Qt::white), 2.20, 0.01);
}

TEST(ReadableColorsTest, TheBreezeDarkPlaceholderIsTheUnreadableColourItReplaces) {
    const QPalette breeze = themes().front().palette;
    EXPECT_LT(Colors::contrastRatio(
                  Colors::composited(breeze.color(QPalette::PlaceholderText), opaqueWindow(breeze)),
                  opaqueWindow(breeze)),
              2.0);
}

TEST(ReadableColorsTest, DerivedColoursAreReadableInEveryTheme) {
    for (const ThemeCase& theme : themes()) {
        SCOPED_TRACE(theme.name);
        const QPalette& palette = theme.palette;
        const QColor window = opaqueWindow(palette);
        const QColor panel = Colors::sectionBackground(palette);
        const QColor secondary = Colors::secondaryText(palette);
        EXPECT_GE(Colors::contrastRatio(secondary, window), Colors::kTextContrast);
        EXPECT_GE(Colors::contrastRatio(secondary, panel), Colors::kTextContrast);
        EXPECT_GE(Colors::contrastRatio(Colors::link(palette), window), Colors::kTextContrast);
        EXPECT_GE(
            Colors::contrastRatio(Colors::selectionText(palette), Colors::selectionFill(palette)),
            Colors::kTextContrast);
        EXPECT_GE(Colors::contrastRatio(Colors::selectionFill(palette), panel),
                  Colors::kIconContrast);
        // Secondary text is set off from the main text, not a copy of it.
        EXPECT_NE(secondary, Colors::composited(palette.color(QPalette::WindowText), window));
        const QColor orange = Colors::accentText(QColor(255, 149, 0), window);
        EXPECT_GE(Colors::contrastRatio(orange, window), Colors::kTextContrast);
        if (orange != Qt::black && orange != Qt::white) {
            EXPECT_NEAR(orange.hslHue(), 35, 5); // still orange
        }
    }
}

TEST(ReadableColorsTest, DerivedRolesReplaceOnlyTheirOwn) {
    for (const ThemeCase& theme : themes()) {
        SCOPED_TRACE(theme.name);
        const QPalette derived = ReadableColors::withDerivedRoles(theme.palette);
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_EQ(derived.color(group, QPalette::PlaceholderText),
                      Colors::secondaryText(theme.palette));
            EXPECT_EQ(derived.color(group, QPalette::AlternateBase),
                      Colors::sectionBackground(theme.palette));
        }
        EXPECT_EQ(derived.color(QPalette::Window), theme.palette.color(QPalette::Window));
        EXPECT_EQ(derived.color(QPalette::WindowText), theme.palette.color(QPalette::WindowText));
    }
}

} // namespace
} // namespace tavik
