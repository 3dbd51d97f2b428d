// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace tavik {

// The desktop services the application delegate needs beyond its own tray item: modal
// alerts, the user's browser, bringing the application forward and ending the process.
// Tests replace it with a recording fake.
class DesktopShell {
public:
    struct Alert {
        enum class Style { informational, critical };
        Style style = Style::informational;
        QString title;
        QString message;
        QStringList buttons; // in order; the first is the default
    };

    virtual ~DesktopShell() = default;

    // Runs the alert modally; returns the index of the chosen button, or -1 when it was
    // closed another way.
    virtual int runAlert(const Alert& alert) = 0;
    // Shows `url` in the user's browser or file viewer; false when nothing could.
    virtual bool openUrl(const QUrl& url) = 0;
    virtual void activateApplication() = 0;
    // Ends the event loop; the will-terminate handling runs on the way out.
    virtual void terminate() = 0;
};

} // namespace tavik
