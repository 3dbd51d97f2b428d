// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ReadableColors.h"

#include <algorithm>
#include <cmath>

namespace tavik {
namespace {

double channel(float value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

QColor mix(const QColor& from, const QColor& to, double amount) {
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const auto blend = [amount](float x, float y) {
        return static_cast<float>(x + (y - x) * amount);
    };
    return QColor::fromRgbF(blend(a.redF(), b.redF()), blend(a.greenF(), b.greenF()),
                            blend(a.blueF(), b.blueF()));
}

// The palette's opaque window and text colours.
QColor windowColor(const QPalette& palette) {
    QColor window = palette.color(QPalette::Window);
    window.setAlpha(255);
    return window;
}

QColor textColor(const QPalette& palette) {
    return ReadableColors::composited(palette.color(QPalette::WindowText), windowColor(palette));
}

} // namespace

double ReadableColors::contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableColors::composited(const QColor& foreground, const QColor& background) {
    const double alpha = foreground.alphaF();
    QColor opaque = foreground;
    opaque.setAlpha(255);
    return mix(background, opaque, alpha);
}

bool ReadableColors::isDark(const QColor& color) {
    // Black text reads better than white above this luminance.
    return luminance(color) < 0.18;
}

QColor ReadableColors::readable(const QColor& color, const QColor& background, double ratio) {
    const QColor target = isDark(background) ? QColor(Qt::white) : QColor(Qt::black);
    constexpr int kSteps = 50;
    for (int step = 0; step <= kSteps; ++step) {
        const QColor candidate = mix(color, target, static_cast<double>(step) / kSteps);
        if (contrastRatio(candidate, background) >= ratio)
            return candidate;
    }
    return target;
}

QColor ReadableColors::sectionBackground(const QPalette& palette) {
    const QColor window = windowColor(palette);
    // Light themes: halfway to white. Dark ones: a step towards the text colour.
    return isDark(window) ? mix(window, textColor(palette), 0.06)
                          : mix(window, QColor(Qt::white), 0.5);
}

QColor ReadableColors::secondaryText(const QPalette& palette) {
    const QColor window = windowColor(palette);
    const QColor panel = sectionBackground(palette);
    const QColor text = textColor(palette);
    // The lower of the two contrasts decides: the text appears on both backgrounds.
    const QColor background =
        contrastRatio(text, window) < contrastRatio(text, panel) ? window : panel;
    return readable(mix(text, background, 0.35), background, kTextContrast);
}

QColor ReadableColors::link(const QPalette& palette) {
    return readable(palette.color(QPalette::Link), windowColor(palette), kTextContrast);
}

QColor ReadableColors::selectionFill(const QPalette& palette) {
    const QColor panel = sectionBackground(palette);
    QColor fill = palette.color(QPalette::Highlight);
    fill.setAlpha(255);
    fill = readable(fill, panel, kIconContrast);
    return readable(fill, selectionText(palette), kTextContrast);
}

QColor ReadableColors::selectionText(const QPalette& palette) {
    // Dark panels get a light selection with dark text, light panels the reverse, so
    // that the selection stands out from the panel and its text from the selection.
    return isDark(sectionBackground(palette)) ? QColor(Qt::black) : QColor(Qt::white);
}

QColor ReadableColors::accentText(const QColor& accent, const QColor& background) {
    return readable(accent, background, kTextContrast);
}

QPalette ReadableColors::withDerivedRoles(const QPalette& palette) {
    QPalette derived = palette;
    const QColor secondary = secondaryText(palette);
    const QColor panel = sectionBackground(palette);
    const QColor linkColor = link(palette);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        derived.setColor(group, QPalette::PlaceholderText, secondary);
        derived.setColor(group, QPalette::AlternateBase, panel);
        derived.setColor(group, QPalette::Link, linkColor);
    }
    derived.setColor(QPalette::Disabled, QPalette::AlternateBase, panel);
    return derived;
}

} // namespace tavik
