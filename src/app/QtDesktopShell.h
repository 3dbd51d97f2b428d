// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DesktopShell.h"

namespace tavik {

// DesktopShell on Qt Widgets: QMessageBox, QDesktopServices and QCoreApplication.
class QtDesktopShell final : public DesktopShell {
public:
    int runAlert(const Alert& alert) override;
    bool openUrl(const QUrl& url) override;
    void activateApplication() override;
    void terminate() override;
};

} // namespace tavik
