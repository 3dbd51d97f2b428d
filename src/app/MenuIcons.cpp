// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MenuIcons.h"

#include "app/EmphasizedMenuItemStyle.h"
#include "platform/ResourceLocator.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace tavik {
namespace {

constexpr int kIconSize = 44; // drawn for high-density trays; hosts scale it down

QIcon withOpacity(const QPixmap& source, double opacity) {
    QPixmap faded(source.size());
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
    painter.drawPixmap(0, 0, source);
    painter.end();
    return QIcon(faded);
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
    QPainterPath check;
    check.moveTo(0.28, 0.52);
    check.lineTo(0.44, 0.67);
    check.lineTo(0.73, 0.35);
    return circleWithMark(
        enabled ? QColor::fromRgbF(0.2f, 0.8f, 0.2f) : QColor::fromRgbF(0.6f, 0.6f, 0.6f), check);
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

std::optional<QIcon> MenuIcons::menuBarIcon(double opacity) {
    const auto resources = ResourceLocator::directory();
    if (!resources)
        return std::nullopt;
    const QPixmap pixmap(
        QString::fromStdString((*resources / "icons" / "MenuBarIcon.png").string()));
    if (pixmap.isNull())
        return std::nullopt;
    return withOpacity(pixmap, opacity);
}

std::optional<QIcon> MenuIcons::keyboardSymbol(double opacity) {
    const QIcon themed = QIcon::fromTheme("input-keyboard");
    if (themed.isNull())
        return std::nullopt;
    return withOpacity(themed.pixmap(kIconSize, kIconSize), opacity);
}

} // namespace tavik
