// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/AudioSettingsView.h"

#include "analytics/AnalyticsService.h"
#include "platform/Log.h"
#include "services/AppSettings.h"
#include "services/AudioEngine.h"
#include "services/BackgroundModeDetector.h"
#include "services/LanguageManager.h"
#include "services/SoundPackLoader.h"
#include "views/SettingsForm.h"
#include "views/SettingsIcons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tavik {
namespace {

// One width shared by both pickers and by the labels that replace them when empty, so the rows
// line up.
constexpr int kPickerWidth = 250;
// The slider's steps: a tenth of a percentage point, so that dragging is smooth; the
// arrow keys move it by one percent, Page Up and Page Down by ten.
constexpr int kSliderSteps = 1000;
// With 1000 steps for 0.0 to 1.0, ten steps are one percent. For example, an arrow key moves 500
// to 510, which is volume 0.50 to 0.51.
constexpr int kSliderArrowStep = 10;
constexpr int kSliderPageStep = 100;
// What the closed pack picker shows for an entry: its category and its name.
constexpr int kClosedTextRole = Qt::UserRole + 1;
// Analytics hears of a volume change only when it differs by at least this many percent from the
// last reported one.
constexpr std::int64_t kVolumeReportStep = 5;
// The device id that stands for the system's default output. It is shown under a localized name
// and is what an absent device is replaced with.
constexpr const char* kSystemDefault = AppSettings::kSystemDefaultOutputDevice;

// A pack picker whose closed state names the category too: "Red" alone could be a
// CherryMX or a Gateron switch.
class PackPicker final : public QComboBox {
protected:
    // Draws the closed box by hand so that the current entry's kClosedTextRole text (category plus
    // name) replaces the indented bare name. Entries without that role, such as category headers,
    // keep the normal text.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QString closed = currentData(kClosedTextRole).toString();
        if (!closed.isEmpty())
            option.currentText = closed;
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

// The default argument gives a plain QComboBox; the pack picker passes a PackPicker instead.
QComboBox* newPicker(const char* name, QComboBox* picker = new QComboBox) {
    picker->setObjectName(name);
    picker->setFixedWidth(kPickerWidth);
    return picker;
}

// Picks the entry whose Qt::UserRole data equals `id`, with signals blocked so the programmatic
// change does not write back to settings. A null picker, left so when the empty-state label was
// built, is ignored. An id that is not found gives index -1, which leaves nothing selected.
void select(QComboBox* picker, const std::string& id) {
    if (!picker)
        return;
    const QSignalBlocker blocker(picker);
    picker->setCurrentIndex(picker->findData(QString::fromStdString(id)));
}

} // namespace

// loadSoundPacks and loadAudioDevices may rewrite the stored pack and device. They run before the
// shown* snapshots are read, so the snapshots hold the corrected values.
AudioSettingsView::AudioSettingsView(Components components, QWidget* parent)
    : QWidget(parent), c_(std::move(components)) {
    setObjectName("AudioSettingsView");
    c_.analytics().trackScreenView("settings_audio", "AudioSettingsView");
    loadSoundPacks();
    loadAudioDevices();

    const AppSettings& settings = c_.settings();
    // handleSettingChanged compares the stored values with these snapshots. A notification that
    // leaves a value unchanged therefore causes no engine call, analytics event or log line.
    shownSoundPackID_ = settings.selectedSoundPackID();
    shownVolume_ = settings.volume();
    shownBackgroundMode_ = settings.isBackgroundModeEnabled();
    shownKeyReleaseSounds_ = settings.playKeyReleaseSounds();
    shownVaryKeystrokes_ = settings.varyKeystrokes();
    shownOutputDevice_ = settings.outputDevice();

    QVBoxLayout* form = SettingsForm::create(this);
    QVBoxLayout* first = SettingsForm::addSection(form);
    QHBoxLayout* packRow = SettingsForm::addRow(first, "waveform", text("sound_pack"));
    packRow->addStretch();
    buildPackPicker(packRow);

    auto* volumeRow = new QHBoxLayout;
    volumeRow->setSpacing(12);
    first->addLayout(volumeRow);
    volumeIcon_ = SettingsForm::icon(volumeSymbol(settings.volume()));
    volumeIcon_->setObjectName("volumeIcon");
    volumeRow->addWidget(volumeIcon_);
    auto* volumeLabel = new QLabel(text("volume"));
    volumeLabel->setFixedWidth(80);
    volumeRow->addWidget(volumeLabel);
    volumeSlider_ = new QSlider(Qt::Horizontal);
    volumeSlider_->setObjectName("volume");
    // Slider positions 0 to 1000 stand for volume 0.0 to 1.0.
    volumeSlider_->setRange(0, kSliderSteps);
    volumeSlider_->setSingleStep(kSliderArrowStep);
    volumeSlider_->setPageStep(kSliderPageStep);
    volumeRow->addWidget(volumeSlider_, 1);
    volumePercent_ = SettingsForm::secondary({});
    volumePercent_->setObjectName("volumePercent");
    volumePercent_->setFixedWidth(45);
    volumePercent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volumePercent_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    volumeRow->addWidget(volumePercent_);
    // Fills the icon, the percent label and the slider position before valueChanged is connected.
    showVolume();
    // A slider move only writes the setting, for example 735 gives 0.735. The engine, the label
    // and analytics follow through the settingChanged notification and handleVolumeChanged.
    connect(volumeSlider_, &QSlider::valueChanged, this, [this](int position) {
        c_.settings().setVolume(static_cast<double>(position) / kSliderSteps);
    });

    QVBoxLayout* stroke = SettingsForm::addSection(form);
    keyReleaseSoundsSwitch_ =
        addSwitch(stroke, "keyboard.fill", "key_release_sounds", "keyReleaseSounds",
                  settings.playKeyReleaseSounds(), &AppSettings::setPlayKeyReleaseSounds);
    varyKeystrokesSwitch_ =
        addSwitch(stroke, "slider.horizontal.3", "vary_keystrokes", "varyKeystrokes",
                  settings.varyKeystrokes(), &AppSettings::setVaryKeystrokes);

    QVBoxLayout* second = SettingsForm::addSection(form);
    QHBoxLayout* backgroundRow =
        SettingsForm::addRow(second, "headphones", text("background_mode"));
    backgroundInfoButton_ = SettingsForm::infoButton();
    backgroundInfoButton_->setObjectName("backgroundModeInfoButton");
    backgroundRow->addSpacing(4);
    backgroundRow->addWidget(backgroundInfoButton_);
    backgroundRow->addStretch();
    backgroundSwitch_ = new QCheckBox;
    backgroundSwitch_->setObjectName("backgroundMode");
    backgroundSwitch_->setChecked(settings.isBackgroundModeEnabled());
    backgroundRow->addWidget(backgroundSwitch_);
    connect(backgroundSwitch_, &QCheckBox::toggled, this,
            [this](bool enabled) { c_.settings().setIsBackgroundModeEnabled(enabled); });
    connect(backgroundInfoButton_, &QToolButton::clicked, this,
            &AudioSettingsView::toggleBackgroundModeInfo);

    QVBoxLayout* third = SettingsForm::addSection(form);
    QHBoxLayout* deviceRow = SettingsForm::addRow(third, "hifispeaker", text("output_device"));
    deviceRow->addStretch();
    buildDevicePicker(deviceRow);

    form->addStretch();
    // Connected last, so the pack and device corrections written during construction never reach
    // the handlers.
    connect(&c_.settings(), &AppSettings::settingChanged, this,
            &AudioSettingsView::handleSettingChanged);
}

// Adds a labelled switch row whose toggles call the given AppSettings setter through a pointer to
// member. The engine and analytics are reached only through the resulting settingChanged
// notification.
QCheckBox* AudioSettingsView::addSwitch(QVBoxLayout* section, std::string_view symbol,
                                        const char* labelKey, const char* name, bool checked,
                                        void (AppSettings::*set)(bool)) {
    QHBoxLayout* row = SettingsForm::addRow(section, symbol, text(labelKey));
    row->addStretch();
    auto* box = new QCheckBox;
    box->setObjectName(name);
    box->setChecked(checked);
    row->addWidget(box);
    connect(box, &QCheckBox::toggled, this, [this, set](bool on) { (c_.settings().*set)(on); });
    return box;
}

// Worked values: 0 gives speaker.fill, 0.005 gives wave.1, 0.5 gives wave.2, and 0.67 or 1.2 give
// wave.3. A NaN fails every comparison and also ends at wave.3.
std::string_view AudioSettingsView::volumeSymbol(double volume) {
    if (volume == 0)
        return "speaker.fill";
    // Above 0 and below 0.01 too: a sound that can still be heard shows waves.
    if (volume > 0 && volume < 0.33)
        return "speaker.wave.1";
    if (volume >= 0.33 && volume < 0.67)
        return "speaker.wave.2";
    // Everything else, negative values included, falls through to the loudest.
    return "speaker.wave.3";
}

int AudioSettingsView::displayedPercent(double volume) {
    // The cast truncates: 0.735 shows 73% and 0.999 shows 99%. The slider uses lround, so the
    // label and the slider position can disagree by one step.
    return static_cast<int>(volume * 100);
}

void AudioSettingsView::loadSoundPacks() {
    const auto& catalogue = c_.loader().loadedSoundPacks;
    soundPackIDs_.clear();
    for (const auto& [id, pack] : catalogue)
        soundPackIDs_.push_back(id);
    // Sorting gives a stable order whatever the catalogue's iteration order. Each category's list
    // is then filled in this sorted order.
    std::sort(soundPackIDs_.begin(), soundPackIDs_.end());
    for (const auto& id : soundPackIDs_) {
        const SoundPack& pack = catalogue.at(id);
        categorizedPacks_[pack.category()].emplace_back(id, pack);
    }
    if (soundPackIDs_.empty())
        return;
    AppSettings& settings = c_.settings();
    // A stored id with the "keyboard-" prefix is rewritten without it, 9 being the prefix's
    // length: "keyboard-cherry-red" becomes "cherry-red".
    if (settings.selectedSoundPackID().starts_with("keyboard-"))
        settings.setSelectedSoundPackID(settings.selectedSoundPackID().substr(9));
    // An id still absent from the catalogue is replaced by the first sorted id. With an empty
    // catalogue the early return leaves the stored id untouched.
    if (std::find(soundPackIDs_.begin(), soundPackIDs_.end(), settings.selectedSoundPackID()) ==
        soundPackIDs_.end())
        settings.setSelectedSoundPackID(soundPackIDs_.front());
}

void AudioSettingsView::loadAudioDevices() {
    // A stored device missing from the current list falls back to the system default. When no
    // devices are listed at all, the stored choice is kept as it is.
    audioDevices_ = c_.devices().getAvailableDevices();
    AppSettings& settings = c_.settings();
    const bool present =
        std::any_of(audioDevices_.begin(), audioDevices_.end(), [&](const AudioDevice& device) {
            return device.id == settings.outputDevice();
        });
    if (!audioDevices_.empty() && !present)
        settings.setOutputDevice(kSystemDefault);
}

// Fills the model with one disabled header row per category in kSoundPackCategoryOrder, followed
// by that category's packs indented by two spaces. Packs whose category is not in that order are
// never listed.
void AudioSettingsView::buildPackPicker(QHBoxLayout* row) {
    if (categorizedPacks_.empty()) {
        QLabel* none =
            SettingsForm::secondary(c_.language().localizedString("No sound packs available"));
        none->setObjectName("noSoundPacks");
        none->setFixedWidth(kPickerWidth);
        row->addWidget(none);
        return;
    }
    packPicker_ = newPicker("soundPack", new PackPicker);
    // The model is parented to the picker, so it is deleted along with it.
    auto* model = new QStandardItemModel(packPicker_);
    for (const char* category : kSoundPackCategoryOrder) {
        const auto group = categorizedPacks_.find(category);
        if (group == categorizedPacks_.end())
            continue;
        const QString categoryName = categoryText(category);
        auto* header = new QStandardItem(categoryName);
        // With no flags the header row can be neither selected nor activated.
        header->setFlags(Qt::NoItemFlags);
        model->appendRow(header);
        for (const auto& [id, pack] : group->second) {
            const QString name = QString::fromStdString(pack.shortDisplayName());
            auto* item = new QStandardItem("  " + name);
            item->setData(QString::fromStdString(id), Qt::UserRole);
            item->setData(categoryName + " " + name, kClosedTextRole);
            model->appendRow(item);
        }
    }
    packPicker_->setModel(model);
    select(packPicker_, c_.settings().selectedSoundPackID());
    row->addWidget(packPicker_);
    // activated fires only on a user's choice, not on select()'s programmatic changes. The index
    // is a model row whose Qt::UserRole holds the pack id.
    connect(packPicker_, &QComboBox::activated, this, [this](int index) {
        c_.settings().setSelectedSoundPackID(packPicker_->itemData(index).toString().toStdString());
    });
}

void AudioSettingsView::buildDevicePicker(QHBoxLayout* row) {
    // With no devices, a label naming the system default takes the picker's place. devicePicker_
    // then stays null, which select() tolerates.
    if (audioDevices_.empty()) {
        QLabel* none = SettingsForm::secondary(text("system_default"));
        none->setObjectName("noOutputDevices");
        none->setFixedWidth(kPickerWidth);
        row->addWidget(none);
        return;
    }
    devicePicker_ = newPicker("outputDevice");
    for (const AudioDevice& device : audioDevices_)
        devicePicker_->addItem(device.id == kSystemDefault ? text("system_default")
                                                           : QString::fromStdString(device.name),
                               QString::fromStdString(device.id));
    select(devicePicker_, c_.settings().outputDevice());
    row->addWidget(devicePicker_);
    connect(devicePicker_, &QComboBox::activated, this, [this](int index) {
        c_.settings().setOutputDevice(devicePicker_->itemData(index).toString().toStdString());
    });
}

// Dispatches on the property name, at most one handler per notification; any other property is
// ignored.
void AudioSettingsView::handleSettingChanged(const QString& property) {
    const AppSettings& settings = c_.settings();
    if (property == "selectedSoundPackID" && settings.selectedSoundPackID() != shownSoundPackID_)
        handleSoundPackChanged();
    else if (property == "volume" && settings.volume() != shownVolume_)
        handleVolumeChanged();
    else if (property == "isBackgroundModeEnabled" &&
             settings.isBackgroundModeEnabled() != shownBackgroundMode_)
        handleBackgroundModeChanged();
    else if (property == "playKeyReleaseSounds" &&
             settings.playKeyReleaseSounds() != shownKeyReleaseSounds_)
        handleKeyReleaseSoundsChanged();
    else if (property == "varyKeystrokes" && settings.varyKeystrokes() != shownVaryKeystrokes_)
        handleVaryKeystrokesChanged();
    else if (property == "outputDevice" && settings.outputDevice() != shownOutputDevice_)
        handleOutputDeviceChanged();
}

void AudioSettingsView::handleSoundPackChanged() {
    const std::string id = c_.settings().selectedSoundPackID();
    // The snapshot and the picker follow the setting even when the pack is then missing or fails
    // to load. Analytics and the success log come only after a successful load.
    shownSoundPackID_ = id;
    select(packPicker_, id);
    const auto& catalogue = c_.loader().loadedSoundPacks;
    const auto it = catalogue.find(id);
    if (it == catalogue.end()) {
        logLine("⚠️ Sound pack not found: " + logText(id));
        return;
    }
    const SoundPack pack = it->second;
    try {
        c_.engine().loadSoundPack(pack);
    } catch (const std::exception& error) {
        logLine("❌ Failed to load sound pack: " + logText(error.what(), kMaxLogErrorBytes));
        return;
    }
    c_.analytics().trackSoundPackSelected(id, "settings");
    logLine("✅ Switched to sound pack: " + logText(pack.config.name));
}

void AudioSettingsView::handleVolumeChanged() {
    const double volume = c_.settings().volume();
    shownVolume_ = volume;
    showVolume();
    c_.engine().setVolume(volume);
    const std::int64_t percent = AnalyticsService::volumePercent(volume);
    // After a report of 40, a change to 43 is not reported but 45 or 35 is. The engine still
    // received every value above.
    if (lastTrackedVolumePercent_ &&
        std::abs(*lastTrackedVolumePercent_ - percent) < kVolumeReportStep)
        return;
    lastTrackedVolumePercent_ = percent;
    c_.analytics().trackVolumeChanged(volume, "settings");
}

void AudioSettingsView::handleBackgroundModeChanged() {
    const bool enabled = c_.settings().isBackgroundModeEnabled();
    shownBackgroundMode_ = enabled;
    {
        // Blocking keeps setChecked from emitting toggled, which would write the same value back
        // to settings.
        const QSignalBlocker blocker(backgroundSwitch_);
        backgroundSwitch_->setChecked(enabled);
    }
    c_.analytics().trackBackgroundModeToggle(enabled);
    if (enabled) {
        c_.background().startMonitoring();
        logLine("✅ Background mode enabled - monitoring started");
    } else {
        c_.background().stopMonitoring();
        // Turning the mode off also sets the engine's background multiplier back to 1.0, so no
        // value set while monitoring stays in effect.
        c_.engine().setBackgroundModeMultiplier(1.0f);
        logLine("✅ Background mode disabled - monitoring stopped");
    }
}

void AudioSettingsView::handleKeyReleaseSoundsChanged() {
    const bool enabled = c_.settings().playKeyReleaseSounds();
    shownKeyReleaseSounds_ = enabled;
    {
        const QSignalBlocker blocker(keyReleaseSoundsSwitch_);
        keyReleaseSoundsSwitch_->setChecked(enabled);
    }
    c_.engine().setPlayKeyReleaseSounds(enabled);
    c_.analytics().trackKeyReleaseSoundsToggle(enabled);
    logLine(enabled ? "✅ Key release sounds enabled" : "✅ Key release sounds disabled");
}

void AudioSettingsView::handleVaryKeystrokesChanged() {
    const bool enabled = c_.settings().varyKeystrokes();
    shownVaryKeystrokes_ = enabled;
    {
        const QSignalBlocker blocker(varyKeystrokesSwitch_);
        varyKeystrokesSwitch_->setChecked(enabled);
    }
    c_.engine().setVaryKeystrokes(enabled);
    c_.analytics().trackVaryKeystrokesToggle(enabled);
    logLine(enabled ? "✅ Varied keystrokes enabled" : "✅ Varied keystrokes disabled");
}

void AudioSettingsView::handleOutputDeviceChanged() {
    const std::string device = c_.settings().outputDevice();
    shownOutputDevice_ = device;
    select(devicePicker_, device);
    c_.engine().setOutputDevice(device);
    // Analytics receives only whether the choice is the system default, never the device id.
    c_.analytics().trackOutputDeviceChanged(device == kSystemDefault);
}

void AudioSettingsView::showVolume() {
    const double volume = c_.settings().volume();
    SettingsForm::setSymbol(volumeIcon_, volumeSymbol(volume));
    volumePercent_->setText(QString::number(displayedPercent(volume)) + "%");
    const QSignalBlocker blocker(volumeSlider_);
    // Clamping keeps the slider inside its range: 1.2 puts it at 1000 while the label still reads
    // 120%.
    volumeSlider_->setValue(
        static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * kSliderSteps)));
}

void AudioSettingsView::toggleBackgroundModeInfo() {
    // The popup is built on the first click and reused after that. Each click then toggles it,
    // opening it just below the info button in global coordinates.
    if (!backgroundInfo_) {
        backgroundInfo_ = new QFrame(this, Qt::Popup);
        backgroundInfo_->setObjectName("backgroundModeInfo");
        backgroundInfo_->setFrameShape(QFrame::StyledPanel);
        backgroundInfo_->setFixedWidth(300);
        auto* layout = new QVBoxLayout(backgroundInfo_);
        layout->setSpacing(8);
        auto* title = new QLabel(text("background_mode"));
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        auto* body = new QLabel(text("background_mode_info"));
        body->setWordWrap(true);
        layout->addWidget(title);
        layout->addWidget(body);
    }
    if (backgroundInfo_->isVisible()) {
        backgroundInfo_->hide();
        return;
    }
    backgroundInfo_->adjustSize();
    backgroundInfo_->move(
        backgroundInfoButton_->mapToGlobal(QPoint(0, backgroundInfoButton_->height())));
    backgroundInfo_->show();
}

QString AudioSettingsView::categoryText(const char* category) const {
    // Only "Others" is a word; the other categories are names of switch makers.
    return std::string_view(category) == "Others" ? text("category_others")
                                                  : QString::fromUtf8(category);
}

QString AudioSettingsView::text(const char* key) const {
    // Every visible text in this tab goes through the language manager's lookup.
    return c_.language().localizedString(key);
}

} // namespace tavik
