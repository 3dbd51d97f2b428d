// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MenuIcons.h"

#include "app/EmphasizedMenuItemStyle.h"
#include "platform/ResourceLocator.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace tavik {
namespace {

constexpr int kIconSize = 44; // drawn for high-density trays; hosts scale it down

QPixmap faded(const QPixmap& source, double opacity) {
    QPixmap result(source.size());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
    painter.drawPixmap(0, 0, source);
    painter.end();
    return result;
}

QIcon withOpacity(const QPixmap& source, double opacity) {
    return QIcon(faded(source, opacity));
}

// A filled circle with a white mark drawn over it; the mark's coordinates run from 0 to 1.
QIcon circleWithMark(const QColor& fill, const QPainterPath& mark) {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(2, 2, kIconSize - 4, kIconSize - 4));
    painter.scale(kIconSize, kIconSize);
    painter.setPen(QPen(Qt::white, 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mark);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

QIcon MenuIcons::enableCheckmark(bool enabled) {
    if (!enabled) {
        // Off: an empty grey ring, so that the state shows in the shape, not only in
        // the colour.
        QPixmap pixmap(kIconSize, kIconSize);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgbF(0.6f, 0.6f, 0.6f), 4));
        painter.drawEllipse(QRectF(4, 4, kIconSize - 8, kIconSize - 8));
        painter.end();
        return QIcon(pixmap);
    }
    QPainterPath check;
    check.moveTo(0.28, 0.52);
    check.lineTo(0.44, 0.67);
    check.lineTo(0.73, 0.35);
    return circleWithMark(QColor::fromRgbF(0.2f, 0.8f, 0.2f), check);
}

QPixmap MenuIcons::dialogIcon(int size, const QColor& fill) {
    const double ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QPointF(12, 12), 11, 11);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(12, 7), 1.6, 1.6);
    painter.drawRoundedRect(QRectF(10.6, 10, 2.8, 8.5), 1.2, 1.2);
    painter.end();
    return pixmap;
}

QIcon MenuIcons::updateArrow() {
    QPainterPath arrow;
    arrow.moveTo(0.5, 0.25);
    arrow.lineTo(0.5, 0.72);
    arrow.moveTo(0.3, 0.52);
    arrow.lineTo(0.5, 0.72);
    arrow.lineTo(0.7, 0.52);
    return circleWithMark(EmphasizedMenuItemStyle::orange(), arrow);
}

QIcon MenuIcons::applicationIcon() {
    QIcon bundled;
    if (const auto resources = ResourceLocator::directory())
        bundled.addFile(QString::fromStdString((*resources / "icons" / "AppIcon.png").string()));
    return QIcon::fromTheme(QGuiApplication::desktopFileName(), bundled);
}

std::optional<QIcon> MenuIcons::menuBarIcon(double opacity) {
    const auto resources = ResourceLocator::directory();
    if (!resources)
        return std::nullopt;
    const QPixmap pixmap(
        QString::fromStdString((*resources / "icons" / "MenuBarIcon.png").string()));
    if (pixmap.isNull())
        return std::nullopt;
    QIcon icon(faded(pixmap, opacity));
    // Twice the size, for trays at scale 2: sharp instead of enlarged.
    const QPixmap large(
        QString::fromStdString((*resources / "icons" / "MenuBarIcon@2x.png").string()));
    if (!large.isNull())
        icon.addPixmap(faded(large, opacity));
    return icon;
}

std::optional<QIcon> MenuIcons::keyboardSymbol(double opacity) {
    const QIcon themed = QIcon::fromTheme("input-keyboard");
    if (themed.isNull())
        return std::nullopt;
    return withOpacity(themed.pixmap(kIconSize, kIconSize), opacity);
}

} // namespace tavik
