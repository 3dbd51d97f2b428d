// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/GeneralSettingsView.h"

#include "analytics/AnalyticsService.h"
#include "platform/Log.h"
#include "services/AppSettings.h"
#include "services/HotkeyManager.h"
#include "services/LanguageManager.h"
#include "services/LaunchAtLoginManager.h"
#include "views/KeyCombinationText.h"
#include "views/ReadableColors.h"
#include "views/SettingsForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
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

constexpr int kSegmentPadding = 14;
constexpr int kSegmentHeight = 28;
constexpr double kSegmentRadius = 6;

// One segment of the appearance control: segments touch, the outer ones are rounded,
// and the selected one is filled so that it stands out from the panel in every theme.
class SegmentButton final : public QPushButton {
public:
    enum class Position { first, middle, last };

    SegmentButton(const QString& text, Position position) : QPushButton(text), position_(position) {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2 * kSegmentPadding,
                std::max(kSegmentHeight, metrics.height() + 10)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colors = palette();
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // In a right-to-left layout the first segment sits on the right.
        const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
        const bool roundLeft = position_ == (rightToLeft ? Position::last : Position::first);
        const bool roundRight = position_ == (rightToLeft ? Position::first : Position::last);
        const QPainterPath shape = segmentShape(box, roundLeft, roundRight);

        const QColor panel = ReadableColors::sectionBackground(colors);
        const QColor fill =
            isChecked() ? ReadableColors::selectionFill(colors) : colors.color(QPalette::Button);
        painter.fillPath(shape, fill);
        painter.setPen(QPen(ReadableColors::readable(colors.color(QPalette::Mid), panel,
                                                     ReadableColors::kIconContrast),
                            1));
        painter.drawPath(shape);
        if (hasFocus() && keyboardFocus_) {
            painter.setPen(QPen(ReadableColors::readable(colors.color(QPalette::Highlight), fill,
                                                         ReadableColors::kIconContrast),
                                2));
            painter.drawPath(segmentShape(box.adjusted(2, 2, -2, -2), roundLeft, roundRight));
        }
        const QColor text = isChecked()
                                ? ReadableColors::selectionText(colors)
                                : ReadableColors::readable(colors.color(QPalette::ButtonText), fill,
                                                           ReadableColors::kTextContrast);
        painter.setPen(text);
        painter.drawText(rect(), Qt::AlignCenter, this->text());
    }

    void focusInEvent(QFocusEvent* event) override {
        keyboardFocus_ =
            event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        QPushButton::focusInEvent(event);
    }

private:
    bool keyboardFocus_ = false;

    static QPainterPath segmentShape(const QRectF& box, bool roundLeft, bool roundRight) {
        QPainterPath rounded;
        rounded.addRoundedRect(box, kSegmentRadius, kSegmentRadius);
        QPainterPath square;
        // The inner ends are square: the rounded shape, with its corners filled in on
        // the sides that touch a neighbour.
        const double half = box.width() / 2;
        if (!roundLeft)
            square.addRect(QRectF(box.left(), box.top(), half, box.height()));
        if (!roundRight)
            square.addRect(QRectF(box.left() + half, box.top(), half, box.height()));
        return rounded.united(square);
    }

    Position position_;
};

} // namespace

GeneralSettingsView::GeneralSettingsView(Components components, QWidget* parent)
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
        const auto position =
            appearance == allAppAppearances.front()  ? SegmentButton::Position::first
            : appearance == allAppAppearances.back() ? SegmentButton::Position::last
                                                     : SegmentButton::Position::middle;
        auto* segment = new SegmentButton(
            displayName(appearance,
                        [this](const QString& key) { return c_.language().localizedString(key); }),
            position);
        segment->setObjectName(QString::fromUtf8(rawValue(appearance)));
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
    // The button's own text, so that its size follows the text in every language.
    hotkeyButton_ = new QPushButton;
    hotkeyButton_->setObjectName("hotkey");
    hotkeyButton_->setMinimumWidth(120);
    hotkeyRow->addWidget(hotkeyButton_);
    connect(hotkeyButton_, &QPushButton::clicked, this,
            &GeneralSettingsView::toggleHotkeyRecording);
    auto* hintRow = new QHBoxLayout;
    hintRow->addStretch();
    hintRow->addWidget(SettingsForm::caption(text("click_to_rerecord_hotkey")));
    third->addLayout(hintRow);
    hotkeyRefusal_ = new QLabel(text("hotkey_needs_modifier"));
    hotkeyRefusal_->setObjectName("hotkeyRefusal");
    hotkeyRefusal_->setWordWrap(true);
    hotkeyRefusal_->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    hotkeyRefusal_->hide();
    third->addWidget(hotkeyRefusal_);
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
    c_.hotkeys().startRecording(
        [components = c_, view](const std::string& hotkey) {
            components.settings().setGlobalHotkey(hotkey);
            if (view) {
                view->isRecordingHotkey_ = false;
                view->showHotkey();
            }
            components.analytics().trackHotkeyConfigured(hotkey);
            logLine("✅ Hotkey saved: " + hotkey);
        },
        [view](HotkeyManager::RecordingFeedback feedback) {
            if (!view)
                return;
            if (feedback == HotkeyManager::RecordingFeedback::cancelled) {
                view->isRecordingHotkey_ = false;
                view->showHotkey();
            } else {
                view->hotkeyRefusal_->show();
            }
        });
}

void GeneralSettingsView::stopRecordingHotkey() {
    isRecordingHotkey_ = false;
    showHotkey();
    c_.hotkeys().stopRecording();
}

void GeneralSettingsView::cancelHotkeyRecording() {
    if (isRecordingHotkey_)
        stopRecordingHotkey();
}

QString GeneralSettingsView::hotkeyText() const {
    return hotkeyButton_->text();
}

void GeneralSettingsView::showHotkey() {
    hotkeyRefusal_->hide();
    const auto hotkey = c_.settings().globalHotkey();
    QString shown;
    if (isRecordingHotkey_)
        shown = text("press_keys");
    else if (hotkey)
        shown = KeyCombinationText::forHotkey(
            *hotkey, [this](const char* key) { return text(key); }, c_.language().isRightToLeft());
    if (shown.isEmpty())
        shown = text("record_hotkey");
    hotkeyButton_->setText(shown);
}

QString GeneralSettingsView::text(const char* key) const {
    return c_.language().localizedString(key);
}

} // namespace tavik
