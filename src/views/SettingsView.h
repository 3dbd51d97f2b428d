// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "views/AboutSettingsView.h"
#include "views/AudioSettingsView.h"
#include "views/GeneralSettingsView.h"

#include <QUuid>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace tavik {

class LanguageManager;
class NotificationCenter;

// The content of the settings window: a dark sidebar with the brand and one button per
// tab, and beside it the selected tab's title above the tab itself. A switch of the
// interface language rebuilds the whole tree, so every text is looked up again; the
// selected tab stays. Main thread only.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    enum class SettingsTab { general, audio, about };

    static constexpr int kWidth = 760;
    static constexpr int kHeight = 540;

    // What the window and its tabs use.
    struct Components {
        std::function<LanguageManager&()> language;
        NotificationCenter* notifications = nullptr;
        GeneralSettingsView::Components general;
        AudioSettingsView::Components audio;
        AboutSettingsView::Components about;
    };

    SettingsView(Components components, SettingsTab initialTab, QWidget* parent = nullptr);
    ~SettingsView() override;

    SettingsTab selectedTab() const { return selectedTab_; }
    // What a sidebar button does: shows `tab`, with its state starting afresh; the tab
    // already shown is left as it is.
    void selectTab(SettingsTab tab);
    // Identity of the current tree: a new value each time a language switch rebuilt it.
    QUuid languageUpdateTrigger() const { return languageUpdateTrigger_; }

    // "general", "audio" or "about": the key of the tab's title.
    static const char* titleKey(SettingsTab tab);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTree();
    void handleEscape();
    void applyDerivedColors(bool force);
    QWidget* buildSidebar();
    QWidget* buildDetailPane();
    QWidget* buildTabContent();

    Components c_;
    SettingsTab selectedTab_;
    QUuid languageUpdateTrigger_ = QUuid::createUuid();
    QWidget* tree_ = nullptr;
    std::uint64_t languageObserver_ = 0;
};

} // namespace tavik
