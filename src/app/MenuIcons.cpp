// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MenuIcons.h"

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

} // namespace

QIcon MenuIcons::enableCheckmark(bool enabled) {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(enabled ? QColor::fromRgbF(0.2f, 0.8f, 0.2f)
                             : QColor::fromRgbF(0.6f, 0.6f, 0.6f));
    painter.drawEllipse(QRectF(2, 2, kIconSize - 4, kIconSize - 4));
    QPainterPath check;
    check.moveTo(kIconSize * 0.28, kIconSize * 0.52);
    check.lineTo(kIconSize * 0.44, kIconSize * 0.67);
    check.lineTo(kIconSize * 0.73, kIconSize * 0.35);
    painter.setPen(QPen(Qt::white, kIconSize * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(check);
    painter.end();
    return QIcon(pixmap);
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
