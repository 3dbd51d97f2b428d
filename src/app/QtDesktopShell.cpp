// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QtDesktopShell.h"

#include "app/MenuIcons.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

namespace tavik {

int QtDesktopShell::runAlert(const Alert& alert) {
    QMessageBox box;
    if (alert.style == Alert::Style::critical)
        box.setIcon(QMessageBox::Critical);
    else // drawn at the screen's scale, where the style's picture would be enlarged
        box.setIconPixmap(MenuIcons::dialogIcon(48, box.palette().color(QPalette::Highlight)));
    // The title names the dialog once, in its title bar; the body is the message.
    box.setWindowTitle(alert.title);
    box.setText(alert.message);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    std::vector<QAbstractButton*> buttons;
    for (const auto& title : alert.buttons)
        buttons.push_back(box.addButton(title, QMessageBox::AcceptRole));
    if (!buttons.empty()) {
        box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
        // Escape and the window's close button choose the last button ("Later", "OK"):
        // without an escape button the box could not be closed at all.
        box.setEscapeButton(buttons.back());
    }
    box.exec();
    const auto it = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return it == buttons.end() ? -1 : static_cast<int>(it - buttons.begin());
}

bool QtDesktopShell::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void QtDesktopShell::activateApplication() {
    if (auto* window = QApplication::activeWindow())
        window->raise();
}

void QtDesktopShell::terminate() {
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace tavik
