// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TrayMenu.h"

#include "BuildConfig.h"
#include "app/EmphasizedMenuItemStyle.h"
#include "app/MenuIcons.h"
#include "platform/Log.h"
#include "services/AppSettings.h"
#include "views/KeyCombinationText.h"
#include "views/SettingsIcons.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QKeyEvent>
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
constexpr int kItemIconSize = 16;

// The menu's own shortcuts. While a tray menu is open it holds the keyboard, and Qt
// matches no shortcut of its items (they belong to no active window), so the keys are
// matched here, on the menu and its submenus.
class MenuShortcuts final : public QObject {
public:
    explicit MenuShortcuts(QMenu* menu) : QObject(menu) {}

    void add(QKeyCombination keys, QAction* action) { shortcuts_.push_back({keys, action}); }
    void watch(QMenu* menu) { menu->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        for (const auto& [keys, action] : shortcuts_) {
            if (key->keyCombination() != keys)
                continue;
            // Closed first, as a click on the item would.
            static_cast<QMenu*>(parent())->close();
            action->trigger();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::vector<std::pair<QKeyCombination, QAction*>> shortcuts_;
};

} // namespace

QString TrayMenu::withShortcut(const QString& title, QKeyCombination keys) const {
    // The text after a tab is what the menu shows as the item's shortcut.
    return title + '\t' +
           KeyCombinationText::forShortcut(keys, text_,
                                           QGuiApplication::layoutDirection() == Qt::RightToLeft);
}

TrayMenu::TrayMenu(Actions actions, Text text)
    : actions_(std::move(actions)), text_(std::move(text)) {}

std::unique_ptr<QMenu> TrayMenu::build(const AppSettings& settings, const Catalogue& catalogue,
                                       const std::function<bool()>& isPermissionGranted,
                                       const std::optional<QString>& offeredRelease,
                                       bool canRemoveKeyboardAccess) const {
    auto menu = std::make_unique<QMenu>();
    menu->setMinimumWidth(260);
    auto* shortcuts = new MenuShortcuts(menu.get());
    shortcuts->watch(menu.get());
    // Item icons in the menu's text colour, like the theme's symbolic icons.
    const QColor iconColor = menu->palette().color(QPalette::WindowText);
    const bool enabled = settings.isTavikEnabled();
    logLine(std::string("🎨 Creating Enable Tavik menu icon - isEnabled: ") +
            (enabled ? "true" : "false"));

    QAction* enable = menu->addAction(text_("enable_tavik"));
    enable->setIcon(MenuIcons::enableCheckmark(enabled));
    logLine(std::string("   Background Color: ") + (enabled ? "Bright Green" : "Gray"));
    QObject::connect(enable, &QAction::triggered, enable, actions_.toggleTavik);

    menu->addSeparator();
    QMenu* volumeMenu = createVolumeSubmenu(menu.get(), settings.volume());
    QAction* volume = menu->addMenu(volumeMenu);
    volume->setIcon(SettingsIcons::icon("speaker.wave.2", kItemIconSize, iconColor));
    QMenu* packMenu = createSoundPackSubmenu(menu.get(), catalogue, settings.selectedSoundPackID());
    QAction* packs = menu->addMenu(packMenu);
    packs->setIcon(SettingsIcons::icon("waveform", kItemIconSize, iconColor));
    shortcuts->watch(volumeMenu);
    shortcuts->watch(packMenu);
    menu->addSeparator();

    if (!isPermissionGranted()) {
        QAction* permission = menu->addAction(text_("keyboard_access_menu"));
        permission->setObjectName("permission");
        QObject::connect(permission, &QAction::triggered, permission, actions_.requestPermission);
    }
    if (canRemoveKeyboardAccess) {
        QAction* remove = menu->addAction(text_("remove_keyboard_access"));
        QObject::connect(remove, &QAction::triggered, remove, actions_.removeKeyboardAccess);
    }

    constexpr QKeyCombination kSettingsKeys(Qt::ControlModifier, Qt::Key_Comma);
    QAction* settingsItem =
        menu->addAction(withShortcut(text_("settings_ellipsis"), kSettingsKeys));
    settingsItem->setObjectName("settings");
    shortcuts->add(kSettingsKeys, settingsItem);
    QObject::connect(settingsItem, &QAction::triggered, settingsItem, actions_.showSettings);

    const QString versionTitle = text_("version");
    if (offeredRelease) {
        QAction* update = menu->addAction(
            QStringLiteral("%1 %2 → %3")
                .arg(versionTitle, QString::fromUtf8(build::kVersion), *offeredRelease));
        update->setIcon(MenuIcons::updateArrow());
        EmphasizedMenuItemStyle::emphasize(*menu, *update);
        QObject::connect(update, &QAction::triggered, update, actions_.openAvailableUpdate);
    } else {
        QAction* version = menu->addAction(versionTitle + ' ' + build::kVersion);
        version->setEnabled(false);
    }
    menu->addSeparator();

    constexpr QKeyCombination kQuitKeys(Qt::ControlModifier, Qt::Key_Q);
    QAction* quit = menu->addAction(withShortcut(text_("quit_tavik"), kQuitKeys));
    quit->setObjectName("quit");
    shortcuts->add(kQuitKeys, quit);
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
        // Only "Others" is a word; the other categories are names of switch makers.
        const QString title = std::string_view(category) == "Others" ? text_("category_others")
                                                                     : QString::fromUtf8(category);
        submenu->addAction(title)->setEnabled(false);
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
