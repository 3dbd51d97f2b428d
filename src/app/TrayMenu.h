// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/SoundPack.h"

#include <QKeyCombination>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QMenu;

namespace tavik {

class AppSettings;

// The tray item's menu, built whole from the settings, the sound-pack catalogue and the
// key-capture permission; its items call back into the owner's actions. Main thread only.
class TrayMenu {
public:
    struct Actions {
        std::function<void()> toggleTavik;
        // The chosen volume in percent: 30, 60 or 100.
        std::function<void(int)> setVolume;
        // The chosen pack's identifier, as a QString.
        std::function<void(const QVariant&)> selectSoundPack;
        std::function<void()> requestPermission;
        std::function<void()> removeKeyboardAccess;
        std::function<void()> showSettings;
        std::function<void()> openAvailableUpdate;
        std::function<void()> quit;
    };
    using Catalogue = std::map<std::string, SoundPack>;
    // The interface text for a string-table key.
    using Text = std::function<QString(const char*)>;

    TrayMenu(Actions actions, Text text);

    // `isPermissionGranted` is asked after the sound-pack submenu is built, so that the
    // permission check logs its lines there. `offeredRelease`: the newer release on offer
    // as the menu shows it, "1.3.0 (42)". `canRemoveKeyboardAccess`: the keyboard access
    // rule is in place and can be taken out again.
    std::unique_ptr<QMenu> build(const AppSettings& settings, const Catalogue& catalogue,
                                 const std::function<bool()>& isPermissionGranted,
                                 const std::optional<QString>& offeredRelease = {},
                                 bool canRemoveKeyboardAccess = false) const;

private:
    // `title` with the shortcut text the menu shows beside it: "Quit Tavik", "Ctrl+Q".
    QString withShortcut(const QString& title, QKeyCombination keys) const;
    QMenu* createVolumeSubmenu(QMenu* parent, double current) const;
    QMenu* createSoundPackSubmenu(QMenu* parent, const Catalogue& catalogue,
                                  const std::string& selected) const;

    Actions actions_;
    Text text_;
};

} // namespace tavik
