// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/SettingsIcons.h"

#include "platform/ResourceLocator.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cmath>
#include <functional>

namespace tavik {
namespace {

// Drawings are made on a 24 × 24 grid, scaled to the requested size.
using Drawing = void (*)(QPainter&);

void drawSliders(QPainter& p) {
    for (const auto& [y, knob] : {std::pair{6.0, 15.0}, {12.0, 8.0}, {18.0, 13.0}}) {
        p.drawLine(QPointF(3, y), QPointF(21, y));
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(knob, y), 2.4, 2.4);
        p.setBrush(Qt::NoBrush);
    }
}

void drawWaveform(QPainter& p) {
    const std::array heights{4.0, 10.0, 16.0, 8.0, 13.0, 6.0};
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const double x = 4.5 + 3.0 * static_cast<double>(i);
        p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
    }
}

void drawInfoCircle(QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawLine(QPointF(12, 11), QPointF(12, 17));
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(12, 7.5), 0.8, 0.8);
}

void drawPower(QPainter& p) {
    p.drawArc(QRectF(4, 5, 16, 16), 120 * 16, -240 * 16);
    p.drawLine(QPointF(12, 3), QPointF(12, 12));
}

void drawTextCursor(QPainter& p) {
    p.drawLine(QPointF(4, 18), QPointF(8, 6));
    p.drawLine(QPointF(8, 6), QPointF(12, 18));
    p.drawLine(QPointF(5.5, 14), QPointF(10.5, 14));
    p.drawLine(QPointF(17, 5), QPointF(17, 19));
    p.drawLine(QPointF(15, 5), QPointF(19, 5));
    p.drawLine(QPointF(15, 19), QPointF(19, 19));
}

void drawHalfFilledCircle(QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 9, 9);
    QPainterPath half;
    half.moveTo(12, 3);
    half.arcTo(QRectF(3, 3, 18, 18), 90, 180);
    half.closeSubpath();
    p.fillPath(half, Qt::black);
}

void drawPaintbrush(QPainter& p) {
    p.drawLine(QPointF(20, 4), QPointF(11, 13));
    QPainterPath tip;
    tip.moveTo(11, 12);
    tip.cubicTo(6, 12, 7, 17, 4, 20);
    tip.cubicTo(9, 20, 13, 18, 12, 13);
    p.fillPath(tip, Qt::black);
}

void drawGlobe(QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawEllipse(QPointF(12, 12), 4, 9);
    p.drawLine(QPointF(3, 12), QPointF(21, 12));
}

void drawCommand(QPainter& p) {
    p.drawRoundedRect(QRectF(2.5, 6, 19, 12), 2, 2);
    for (double x : {6.0, 10.0, 14.0, 18.0})
        p.drawPoint(QPointF(x, 10));
    p.drawLine(QPointF(8, 14.5), QPointF(16, 14.5));
}

void drawHeadphones(QPainter& p) {
    p.drawArc(QRectF(4, 4, 16, 16), 0, 180 * 16);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(3.5, 12, 4, 8), 1.5, 1.5);
    p.drawRoundedRect(QRectF(16.5, 12, 4, 8), 1.5, 1.5);
}

void drawHifiSpeaker(QPainter& p) {
    p.drawRoundedRect(QRectF(6, 2.5, 12, 19), 2, 2);
    p.drawEllipse(QPointF(12, 7), 1.6, 1.6);
    p.drawEllipse(QPointF(12, 15), 3.5, 3.5);
}

void drawSpeaker(QPainter& p, int waves) {
    QPainterPath body;
    body.moveTo(3, 9);
    body.lineTo(7, 9);
    body.lineTo(12, 4.5);
    body.lineTo(12, 19.5);
    body.lineTo(7, 15);
    body.lineTo(3, 15);
    body.closeSubpath();
    p.fillPath(body, Qt::black);
    for (int i = 1; i <= waves; ++i) {
        const double r = 2.5 + 3.0 * i;
        p.drawArc(QRectF(12 - r, 12 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
}

void drawKeyboard(QPainter& p) {
    QPainterPath body;
    body.addRoundedRect(QRectF(2, 6, 20, 12), 2, 2);
    p.fillPath(body, Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    for (double x : {5.0, 9.0, 13.0, 17.0})
        p.fillRect(QRectF(x, 8.5, 2, 2), Qt::black);
    p.fillRect(QRectF(7, 13, 10, 2), Qt::black);
}

struct Symbol {
    std::string_view name;
    std::function<void(QPainter&)> draw;
};

const std::array<Symbol, 16>& symbols() {
    static const std::array<Symbol, 16> table{{
        {"slider.horizontal.3", drawSliders},
        {"waveform", drawWaveform},
        {"info.circle", drawInfoCircle},
        {"power", drawPower},
        {"character.cursor.ibeam", drawTextCursor},
        {"circle.lefthalf.filled", drawHalfFilledCircle},
        {"paintbrush.fill", drawPaintbrush},
        {"globe", drawGlobe},
        {"command", drawCommand},
        {"headphones", drawHeadphones},
        {"hifispeaker", drawHifiSpeaker},
        {"speaker.fill", [](QPainter& p) { drawSpeaker(p, 0); }},
        {"speaker.wave.1", [](QPainter& p) { drawSpeaker(p, 1); }},
        {"speaker.wave.2", [](QPainter& p) { drawSpeaker(p, 2); }},
        {"speaker.wave.3", [](QPainter& p) { drawSpeaker(p, 3); }},
        {"keyboard.fill", drawKeyboard},
    }};
    return table;
}

const Symbol* find(std::string_view name) {
    for (const Symbol& symbol : symbols())
        if (symbol.name == name)
            return &symbol;
    return nullptr;
}

double devicePixelRatio() {
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

// Keeps the picture's shape and replaces its colours with `color`.
QPixmap tinted(QPixmap source, const QColor& color) {
    QPainter painter(&source);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(source.rect(), color);
    painter.end();
    return source;
}

} // namespace

QPixmap SettingsIcons::drawing(std::string_view symbol, int size) {
    const Symbol* found = find(symbol);
    if (!found)
        return {};
    const double ratio = devicePixelRatio();
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    painter.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    found->draw(painter);
    painter.end();
    return pixmap;
}

QPixmap SettingsIcons::appIcon(int size, double cornerRadius) {
    const auto resources = ResourceLocator::directory();
    if (!resources)
        return {};
    const QPixmap source(QString::fromStdString((*resources / "icons" / "AppIcon.png").string()));
    if (source.isNull())
        return {};
    const double ratio = devicePixelRatio();
    QPixmap rounded(QSize(size, size) * ratio);
    rounded.setDevicePixelRatio(ratio);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    painter.drawPixmap(QRectF(0, 0, size, size), source, source.rect());
    return rounded;
}

QPixmap SettingsIcons::pixmap(std::string_view symbol, int size, const QColor& color) {
    QPixmap picture = drawing(symbol, size);
    if (picture.isNull())
        return {};
    return tinted(std::move(picture), color);
}

QIcon SettingsIcons::icon(std::string_view symbol, int size, const QColor& color) {
    return QIcon(pixmap(symbol, size, color));
}

} // namespace tavik
