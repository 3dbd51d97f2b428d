// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TrayMenu.h"

#include "BuildConfig.h"
#include "app/EmphasizedMenuItemStyle.h"
#include "app/MenuIcons.h"
#include "models/AppSettings.h"
#include "platform/Log.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <cmath>

namespace tavik {
namespace {

struct VolumeLevel {
    const char* key;
    double volume;
    int tag;
};
constexpr VolumeLevel kVolumeLevels[] = {
    {"volume_soft", 0.3, 30}, {"volume_medium", 0.6, 60}, {"volume_loud", 1.0, 100}};

} // namespace

TrayMenu::TrayMenu(Actions actions, Text text)
    : actions_(std::move(actions)), text_(std::move(text)) {}

std::unique_ptr<QMenu> TrayMenu::build(const AppSettings& settings, const Catalogue& catalogue,
                                       const std::function<bool()>& isPermissionGranted,
                                       const std::optional<QString>& offeredRelease,
                                       bool canRemoveKeyboardAccess) const {
    auto menu = std::make_unique<QMenu>();
    menu->setMinimumWidth(260);
    const bool enabled = settings.isTavikEnabled();
    logLine(std::string("🎨 Creating Enable Tavik menu icon - isEnabled: ") +
            (enabled ? "true" : "false"));

    QAction* enable = menu->addAction(text_("enable_tavik"));
    enable->setIcon(MenuIcons::enableCheckmark(enabled));
    logLine(std::string("   Background Color: ") + (enabled ? "Bright Green" : "Gray"));
    QObject::connect(enable, &QAction::triggered, enable, actions_.toggleTavik);

    menu->addSeparator();
    QAction* volume = menu->addMenu(createVolumeSubmenu(menu.get(), settings.volume()));
    volume->setIcon(QIcon::fromTheme("audio-volume-medium"));
    QAction* packs = menu->addMenu(
        createSoundPackSubmenu(menu.get(), catalogue, settings.selectedSoundPackID()));
    packs->setIcon(QIcon::fromTheme("audio-x-generic"));
    menu->addSeparator();

    if (!isPermissionGranted()) {
        QAction* permission = menu->addAction("⚠️ Grant Input Monitoring Permission");
        QObject::connect(permission, &QAction::triggered, permission, actions_.requestPermission);
    }
    if (canRemoveKeyboardAccess) {
        QAction* remove = menu->addAction(text_("remove_keyboard_access"));
        QObject::connect(remove, &QAction::triggered, remove, actions_.removeKeyboardAccess);
    }

    QAction* settingsItem = menu->addAction(text_("settings_ellipsis"));
    settingsItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QObject::connect(settingsItem, &QAction::triggered, settingsItem, actions_.showSettings);

    if (offeredRelease) {
        QAction* update =
            menu->addAction(QStringLiteral("Version %1 → %2")
                                .arg(QString::fromUtf8(build::kVersion), *offeredRelease));
        update->setIcon(MenuIcons::updateArrow());
        EmphasizedMenuItemStyle::emphasize(*menu, *update);
        QObject::connect(update, &QAction::triggered, update, actions_.openAvailableUpdate);
    } else {
        QAction* version = menu->addAction(QStringLiteral("Version ") + build::kVersion);
        version->setEnabled(false);
    }
    menu->addSeparator();

    QAction* quit = menu->addAction(text_("quit_tavik"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QObject::connect(quit, &QAction::triggered, quit, actions_.quit);
    return menu;
}

QMenu* TrayMenu::createVolumeSubmenu(QMenu* parent, double current) const {
    logLine("🔊 Creating volume menu. Current volume: " + logNumber(current));
    auto* submenu = new QMenu(text_("volume"), parent);
    auto* choices = new QActionGroup(submenu); // shown as one-of-many choices
    for (const auto& level : kVolumeLevels) {
        QAction* item = submenu->addAction(text_(level.key));
        choices->addAction(item);
        item->setCheckable(true);
        item->setData(level.tag);
        const bool selected = std::abs(current - level.volume) < 0.05;
        item->setChecked(selected);
        if (selected)
            logLine("  ✓ " + item->text().toStdString() +
                    " selected (volume: " + logNumber(level.volume) + ")");
        QObject::connect(item, &QAction::triggered, item,
                         [action = actions_.setVolume, tag = level.tag] { action(tag); });
    }
    return submenu;
}

QMenu* TrayMenu::createSoundPackSubmenu(QMenu* parent, const Catalogue& catalogue,
                                        const std::string& selected) const {
    logLine("🎵 Creating sound pack menu. Selected ID: " + logText(selected));
    auto* submenu = new QMenu(text_("sound_pack"), parent);
    auto* choices = new QActionGroup(submenu);

    // The catalogue is ordered by identifier, so each group is as well.
    std::map<std::string, std::vector<const SoundPack*>> groups;
    for (const auto& [id, pack] : catalogue) {
        logLine("   📦 " + logText(id) + " → Category: " + pack.category() +
                ", Short Name: " + logText(pack.shortDisplayName()));
        groups[pack.category()].push_back(&pack);
    }

    bool firstGroup = true;
    for (const char* category : kSoundPackCategoryOrder) {
        const auto group = groups.find(category);
        if (group == groups.end())
            continue;
        if (!firstGroup)
            submenu->addSeparator();
        firstGroup = false;
        submenu->addAction(QString::fromUtf8(category))->setEnabled(false);
        for (const SoundPack* pack : group->second) {
            const QString id = QString::fromStdString(pack->filesystemID);
            QAction* item =
                submenu->addAction("  " + QString::fromStdString(pack->shortDisplayName()));
            choices->addAction(item);
            item->setCheckable(true);
            item->setData(id);
            const bool isSelected = pack->filesystemID == selected;
            item->setChecked(isSelected);
            if (isSelected)
                logLine("  ✓ " + pack->category() + " → " + logText(pack->shortDisplayName()) +
                        " (ID: " + logText(pack->filesystemID) + ") SELECTED");
            QObject::connect(item, &QAction::triggered, item,
                             [action = actions_.selectSoundPack, id] { action(id); });
        }
    }
    return submenu;
}

} // namespace tavik
