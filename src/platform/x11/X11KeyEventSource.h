// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DisplayKeyCapture.h"
#include "platform/KeyEventDispatcher.h"
#include "platform/KeyEventSource.h"
#include "platform/KeyEventTranslator.h"

#include <QObject>
#include <memory>
#include <string>

class QSocketNotifier;
// Xlib's own name for a display connection, so that this header need not include Xlib.
typedef struct _XDisplay Display; // NOLINT(bugprone-reserved-identifier)

namespace tavik {

// Key capture through an X server: XInput 2 raw key events on the root window, which
// arrive whichever window has the focus and need no extra rights. Used when no keyboard
// device can be read. On a Wayland session it hears only keys typed into X11 windows.
//
// It keeps its own connection to the display, separate from the toolkit's, and listens
// only while subscribed. A connection the server dropped ends capture, not the process:
// it is closed once Xlib has returned, never used again, and a later subscription or
// isUsable() opens a fresh one. Main thread only.
class X11KeyEventSource : public DisplayKeyCapture {
public:
    // An empty name means $DISPLAY.
    explicit X11KeyEventSource(std::string displayName = {});
    ~X11KeyEventSource() override;
    X11KeyEventSource(const X11KeyEventSource&) = delete;
    X11KeyEventSource& operator=(const X11KeyEventSource&) = delete;

    // True when the display is reachable and offers XInput 2.1 or later. A connection
    // held while nobody listens is checked for a server that went away meanwhile.
    bool isUsable() override;

    std::unique_ptr<KeyEventSubscription> subscribe(std::uint64_t eventMask,
                                                    Handler handler) override;

private:
    bool connect();
    void closeDisplay();
    bool stillConnected();
    bool startListening();
    void stopListening();
    void selectRawKeyEvents(bool enable);
    void readEvents();
    void discardQueuedEvents();
    static void connectionLost(Display* display, void* self);

    std::string displayName_;
    Display* display_ = nullptr;
    int xiOpcode_ = 0;
    bool listening_ = false;
    // Set by Xlib's exit handler inside the call that met the I/O error.
    bool lost_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    KeyEventDispatcher dispatcher_;
    KeyEventTranslator translator_;
    QObject lifetime_;
};

} // namespace tavik
