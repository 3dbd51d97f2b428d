// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/GeneralSettingsView.h"

#include "analytics/AnalyticsService.h"
#include "models/AppSettings.h"
#include "platform/Log.h"
#include "services/HotkeyManager.h"
#include "services/LanguageManager.h"
#include "services/LaunchAtLoginManager.h"
#include "views/SettingsForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace tavik {
namespace {

constexpr double kReducedOpacity = 0.5;
constexpr double kFullOpacity = 1.0;
// Stored opacities below this count as reduced.
constexpr double kReducedOpacityThreshold = 0.9;

QCheckBox* addSwitch(QHBoxLayout* row, const char* name) {
    auto* toggle = new QCheckBox;
    toggle->setObjectName(name);
    row->addStretch();
    row->addWidget(toggle);
    return toggle;
}

// The user-perceived characters of `text`: "⇧⌘K" gives three.
QStringList graphemes(const QString& text) {
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        result.push_back(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return result;
}

} // namespace

GeneralSettingsView::GeneralSettingsView(AppComponents components, QWidget* parent)
    : QWidget(parent), c_(std::move(components)) {
    setObjectName("GeneralSettingsView");
    AppSettings& settings = c_.settings();
    QVBoxLayout* form = SettingsForm::create(this);

    QVBoxLayout* first = SettingsForm::addSection(form);
    launchSwitch_ =
        addSwitch(SettingsForm::addRow(first, "power", text("launch_at_login")), "launchAtLogin");
    launchSwitch_->setChecked(settings.launchAtLogin());
    connect(launchSwitch_, &QCheckBox::toggled, this, [this](bool enabled) {
        c_.settings().setLaunchAtLogin(enabled);
        updateLaunchAtLogin(enabled);
    });
    launchStatus_ = SettingsForm::caption({});
    launchStatus_->setObjectName("launchAtLoginStatus");
    launchStatus_->setWordWrap(true);
    launchStatus_->setContentsMargins(28, 0, 0, 0);
    first->addWidget(launchStatus_);

    showNameSwitch_ = addSwitch(
        SettingsForm::addRow(first, "character.cursor.ibeam", text("show_app_name_in_menu_bar")),
        "showAppName");
    showNameSwitch_->setChecked(settings.showAppNameInMenuBar());
    connect(showNameSwitch_, &QCheckBox::toggled, this, [this](bool show) {
        c_.settings().setShowAppNameInMenuBar(show);
        menuBarAppearanceChanged();
    });

    opacitySwitch_ = addSwitch(
        SettingsForm::addRow(first, "circle.lefthalf.filled", text("reduce_menu_bar_icon_opacity")),
        "reduceOpacity");
    // Synchronised without the change action: the stored value stays as it is.
    opacitySwitch_->setChecked(settings.menuBarIconOpacity() < kReducedOpacityThreshold);
    connect(opacitySwitch_, &QCheckBox::toggled, this, [this](bool reduce) {
        c_.settings().setMenuBarIconOpacity(reduce ? kReducedOpacity : kFullOpacity);
        menuBarAppearanceChanged();
    });

    QVBoxLayout* second = SettingsForm::addSection(form);
    QHBoxLayout* themeRow = SettingsForm::addRow(second, "paintbrush.fill", text("theme"));
    themeRow->addStretch();
    appearances_ = new QButtonGroup(this);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (const AppAppearance appearance : allAppAppearances) {
        auto* segment = new QPushButton(displayName(
            appearance, [this](const QString& key) { return c_.language().localizedString(key); }));
        segment->setObjectName(QString::fromUtf8(rawValue(appearance)));
        segment->setCheckable(true);
        segment->setChecked(appearance == settings.appAppearance());
        appearances_->addButton(segment, static_cast<int>(appearance));
        segments->addWidget(segment);
    }
    themeRow->addLayout(segments);
    connect(appearances_, &QButtonGroup::idClicked, this,
            [this](int id) { chooseAppearance(static_cast<AppAppearance>(id)); });

    QHBoxLayout* languageRow = SettingsForm::addRow(second, "globe", text("language"));
    languageRow->addStretch();
    languagePicker_ = new QComboBox;
    languagePicker_->setObjectName("language");
    for (const AppLanguage language : allAppLanguages)
        languagePicker_->addItem(QString::fromUtf8(displayName(language)));
    languagePicker_->setCurrentIndex(static_cast<int>(settings.appLanguage()));
    languageRow->addWidget(languagePicker_);
    connect(languagePicker_, &QComboBox::activated, this, &GeneralSettingsView::chooseLanguage);

    QVBoxLayout* third = SettingsForm::addSection(form);
    QHBoxLayout* hotkeyRow = SettingsForm::addRow(third, "command", text("enable_tavik_hotkey"));
    hotkeyRow->addStretch();
    hotkeyButton_ = new QPushButton;
    hotkeyButton_->setObjectName("hotkey");
    hotkeyButton_->setMinimumWidth(120);
    auto* glyphs = new QHBoxLayout(hotkeyButton_);
    glyphs->setContentsMargins(8, 2, 8, 2);
    glyphs->setSpacing(2);
    glyphs->setAlignment(Qt::AlignCenter);
    hotkeyRow->addWidget(hotkeyButton_);
    connect(hotkeyButton_, &QPushButton::clicked, this,
            &GeneralSettingsView::toggleHotkeyRecording);
    auto* hintRow = new QHBoxLayout;
    hintRow->addStretch();
    hintRow->addWidget(SettingsForm::caption(text("click_to_rerecord_hotkey")));
    third->addLayout(hintRow);
    showHotkey();

    form->addStretch();

    settings.setLaunchAtLoginSystemStatus(c_.launchAtLogin().directStatus());
    showLaunchAtLoginStatus();
    c_.analytics().trackScreenView("settings_general", "GeneralSettingsView");
}

void GeneralSettingsView::updateLaunchAtLogin(bool enabled) {
    const auto status = c_.launchAtLogin().applyDirectPreference(enabled);
    c_.settings().setLaunchAtLoginSystemStatus(status);
    showLaunchAtLoginStatus();
    // The event reports what the desktop will do, not what was asked for.
    c_.analytics().trackLaunchAtLoginChanged(status == LaunchAtLoginManager::DirectStatus::enabled,
                                             "settings");
}

void GeneralSettingsView::showLaunchAtLoginStatus() {
    const std::string key =
        "launch_login_status_" + std::string(rawValue(c_.settings().launchAtLoginSystemStatus()));
    launchStatus_->setText(text(key.c_str()));
}

void GeneralSettingsView::menuBarAppearanceChanged() {
    const AppSettings& settings = c_.settings();
    c_.analytics().trackMenuBarAppearanceChanged(settings.showAppNameInMenuBar(),
                                                 settings.menuBarIconOpacity());
}

void GeneralSettingsView::chooseAppearance(AppAppearance appearance) {
    AppSettings& settings = c_.settings();
    if (appearance == settings.appAppearance())
        return;
    settings.setAppAppearance(appearance);
    c_.analytics().trackAppearanceChanged(std::string(rawValue(appearance)));
}

void GeneralSettingsView::chooseLanguage(int index) {
    const AppLanguage language = allAppLanguages.at(static_cast<std::size_t>(index));
    AppSettings& settings = c_.settings();
    if (language == settings.appLanguage())
        return;
    // Switching the language rebuilds the window; this view is deleted once the event
    // loop is back, so it still exists for the event below.
    settings.setAppLanguage(language);
    c_.analytics().trackLanguageChanged(std::string(code(language)));
}

void GeneralSettingsView::toggleHotkeyRecording() {
    if (isRecordingHotkey_)
        stopRecordingHotkey();
    else
        startRecordingHotkey();
}

void GeneralSettingsView::startRecordingHotkey() {
    isRecordingHotkey_ = true;
    showHotkey();
    // A recording outlives the tab: a combination captured after the window closed is
    // still stored, so the completion holds the components, not the view.
    QPointer<GeneralSettingsView> view(this);
    c_.hotkeys().startRecording([components = c_, view](const std::string& hotkey) {
        components.settings().setGlobalHotkey(hotkey);
        if (view) {
            view->isRecordingHotkey_ = false;
            view->showHotkey();
        }
        components.analytics().trackHotkeyConfigured(hotkey);
        logLine("✅ Hotkey saved: " + hotkey);
    });
}

void GeneralSettingsView::stopRecordingHotkey() {
    isRecordingHotkey_ = false;
    showHotkey();
    c_.hotkeys().stopRecording();
}

void GeneralSettingsView::showHotkey() {
    auto* glyphs = static_cast<QHBoxLayout*>(hotkeyButton_->layout());
    while (QLayoutItem* item = glyphs->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto hotkey = c_.settings().globalHotkey();
    QStringList parts;
    if (isRecordingHotkey_)
        parts = {text("press_keys")};
    else if (hotkey)
        parts = graphemes(QString::fromStdString(*hotkey));
    else
        parts = {text("record_hotkey")};
    for (const QString& part : parts) {
        auto* label = new QLabel(part);
        label->setObjectName("hotkeyGlyph");
        if (hotkey && !isRecordingHotkey_) {
            QFont font = label->font();
            font.setPixelSize(14);
            label->setFont(font);
        }
        glyphs->addWidget(label);
    }
}

QString GeneralSettingsView::text(const char* key) const {
    return c_.language().localizedString(key);
}

} // namespace tavik
