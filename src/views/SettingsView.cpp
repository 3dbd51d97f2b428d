// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/SettingsView.h"

#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "services/LanguageManager.h"
#include "views/AboutSettingsView.h"
#include "views/AudioSettingsView.h"
#include "views/GeneralSettingsView.h"
#include "views/ReadableColors.h"
#include "views/SettingsIcons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

namespace tavik {
namespace {

using SettingsTab = SettingsView::SettingsTab;

constexpr int kSidebarWidth = 185;
constexpr int kSidebarInset = 18;
constexpr int kBrandIconSize = 39;
constexpr int kButtonHeight = 41;
constexpr int kButtonInset = 12;
constexpr int kIconFrameWidth = 20;
constexpr int kSpacing = 11;
constexpr double kCornerRadius = 10;
const QColor kSidebarColor = QColor::fromRgbF(0.11f, 0.12f, 0.13f);

struct TabEntry {
    SettingsTab tab;
    const char* symbol;
    const char* titleKey;
};
constexpr TabEntry kTabs[] = {{SettingsTab::general, "slider.horizontal.3", "general"},
                              {SettingsTab::audio, "waveform", "audio"},
                              {SettingsTab::about, "info.circle", "about"}};

QColor white(double opacity) {
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QFont sidebarFont(const QFont& base, int pixelSize, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The dark sidebar's background, drawn whatever the palette.
class SidebarPane final : public QWidget {
public:
    SidebarPane() { setFixedWidth(kSidebarWidth); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kSidebarColor); }
};

// One tab of the sidebar: icon and title, white on a light rounded plate when selected,
// dimmed otherwise.
class SidebarButton final : public QAbstractButton {
public:
    SidebarButton(const TabEntry& entry, const QString& title, bool selected)
        : symbol_(entry.symbol) {
        setText(title);
        setCheckable(true);
        setChecked(selected);
        setObjectName(QString("sidebar_") + entry.titleKey);
        setFixedHeight(kButtonHeight);
        setCursor(Qt::PointingHandCursor);
        // Reached with Tab; a click does not move the keyboard focus here.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        if (selected) {
            QPainterPath plate;
            plate.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
            painter.fillPath(plate, white(0.13));
        }
        if (hasFocus() && keyboardFocus_) {
            // The keyboard focus: a ring inside the button, in the sidebar's own white.
            painter.setPen(QPen(white(0.85), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius - 1,
                                    kCornerRadius - 1);
        }
        const QColor foreground = selected ? white(1.0) : white(0.64);
        const QRect inner = rect().adjusted(kButtonInset, 0, -kButtonInset, 0);
        const QRect iconFrame(inner.left(), inner.top(), kIconFrameWidth, inner.height());
        const QRect textFrame = inner.adjusted(kIconFrameWidth + kSpacing, 0, 0, 0);
        // Mirrored for right-to-left languages.
        const QPixmap icon = SettingsIcons::pixmap(symbol_, 16, foreground);
        const QRect iconRect = QStyle::visualRect(layoutDirection(), rect(), iconFrame);
        painter.drawPixmap(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter,
                                               icon.deviceIndependentSize().toSize(), iconRect),
                           icon);
        painter.setPen(foreground);
        painter.setFont(sidebarFont(font(), 13, selected ? QFont::DemiBold : QFont::Medium));
        painter.drawText(QStyle::visualRect(layoutDirection(), rect(), textFrame),
                         int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft)) |
                             Qt::AlignVCenter,
                         text());
    }

    void focusInEvent(QFocusEvent* event) override {
        // The ring shows where the keyboard put the focus, not after a click or when the
        // window opens.
        keyboardFocus_ = event->reason() == Qt::TabFocusReason ||
                         event->reason() == Qt::BacktabFocusReason ||
                         event->reason() == Qt::ShortcutFocusReason;
        QAbstractButton::focusInEvent(event);
    }

private:
    std::string symbol_;
    bool keyboardFocus_ = false;
};

QLabel* brandIcon() {
    const QPixmap icon = SettingsIcons::appIcon(kBrandIconSize, kCornerRadius);
    if (icon.isNull())
        return nullptr;
    auto* label = new QLabel;
    label->setObjectName("brandIcon");
    label->setPixmap(icon);
    return label;
}

QLabel* whiteLabel(const QString& text, const QFont& font, double opacity) {
    auto* label = new QLabel(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, white(opacity));
    label->setPalette(palette);
    return label;
}

} // namespace

SettingsView::SettingsView(Components components, SettingsTab initialTab, QWidget* parent)
    : QWidget(parent), c_(std::move(components)), selectedTab_(initialTab) {
    setObjectName("SettingsView");
    setFixedSize(kWidth, kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    applyDerivedColors(true);
    // A switch of the appearance, or of the desktop's colours, replaces the
    // application's palette; the window derives its own colours from the new one.
    qApp->installEventFilter(this);
    showTree();
    languageObserver_ = c_.notifications->addObserver(
        NotificationName::languageChanged,
        [this] {
            languageUpdateTrigger_ = QUuid::createUuid();
            showTree();
        },
        this);
}

SettingsView::~SettingsView() {
    c_.notifications->removeObserver(languageObserver_);
}

const char* SettingsView::titleKey(SettingsTab tab) {
    for (const TabEntry& entry : kTabs)
        if (entry.tab == tab)
            return entry.titleKey;
    return "";
}

void SettingsView::selectTab(SettingsTab tab) {
    // The tab already shown stays as it is, with its state and without a second
    // screen view.
    if (tab == selectedTab_)
        return;
    const bool sidebarHadFocus =
        focusWidget() && focusWidget()->objectName().startsWith("sidebar_");
    selectedTab_ = tab;
    showTree();
    // The keyboard stays where it was: on the button of the tab now shown.
    if (sidebarHadFocus)
        if (auto* button = tree_->findChild<QAbstractButton*>(QString("sidebar_") + titleKey(tab)))
            button->setFocus(Qt::TabFocusReason);
}

void SettingsView::handleEscape() {
    // Escape during a hotkey recording cancels the recording, not the window.
    if (auto* general = tree_->findChild<GeneralSettingsView*>();
        general && general->isRecordingHotkey()) {
        general->cancelHotkeyRecording();
        return;
    }
    close();
}

// Keys that no control of the window took come here.
void SettingsView::keyPressEvent(QKeyEvent* event) {
    const QKeyCombination keys = event->keyCombination();
    // Return and Enter activate the focused button, sidebar entry or link, as Space does.
    if (keys.key() == Qt::Key_Return || keys.key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) {
            button->click();
            return;
        }
    }
    // Escape and Ctrl+W close the window, as in other settings windows of the desktop.
    if (keys == QKeyCombination(Qt::Key_Escape) ||
        keys == QKeyCombination(Qt::ControlModifier, Qt::Key_W)) {
        handleEscape();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyDerivedColors(false);
    QWidget::changeEvent(event);
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        applyDerivedColors(true);
    return QWidget::eventFilter(watched, event);
}

// Only the derived roles are set on the window; every other role follows the
// application's palette, so a later switch of the appearance reaches the window.
// `force`: set the palette even when the derived roles stay, so that the window takes
// the application's other roles again.
void SettingsView::applyDerivedColors(bool force) {
    const QPalette theme = QApplication::palette(this);
    const QPalette derived = ReadableColors::withDerivedRoles(theme);
    QPalette own;
    bool changed = force;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const auto role :
             {QPalette::PlaceholderText, QPalette::AlternateBase, QPalette::Link}) {
            own.setColor(group, role, derived.color(group, role));
            changed = changed || palette().color(group, role) != derived.color(group, role) ||
                      !palette().isBrushSet(group, role);
        }
    if (changed)
        setPalette(own);
}

// The old tree may hold the control whose signal led here, so it goes once the event
// loop is back.
void SettingsView::showTree() {
    auto* tree = new QWidget;
    tree->setObjectName("settingsTree");
    auto* row = new QHBoxLayout(tree);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar());
    row->addWidget(buildDetailPane(), 1);
    if (tree_) {
        layout()->removeWidget(tree_);
        tree_->hide();
        tree_->setObjectName({});
        tree_->deleteLater();
    }
    tree_ = tree;
    layout()->addWidget(tree_);
}

QWidget* SettingsView::buildSidebar() {
    auto* sidebar = new SidebarPane;
    auto* stack = new QVBoxLayout(sidebar);
    stack->setContentsMargins(kSidebarInset, kSidebarInset, kSidebarInset, kSidebarInset);
    stack->setSpacing(0);

    auto* brand = new QHBoxLayout;
    brand->setSpacing(kSpacing);
    if (QLabel* icon = brandIcon())
        brand->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    const LanguageManager& language = c_.language();
    names->addWidget(
        whiteLabel(language.localizedString("Tavik"), sidebarFont(font(), 18, QFont::Bold), 1.0));
    QFont platformFont =
        sidebarFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 9, QFont::DemiBold);
    platformFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    names->addWidget(whiteLabel(language.localizedString("FOR LINUX"), platformFont, 0.55));
    brand->addLayout(names);
    brand->addStretch();
    stack->addLayout(brand);
    stack->addSpacing(38);

    for (const TabEntry& entry : kTabs) {
        auto* button = new SidebarButton(entry, language.localizedString(entry.titleKey),
                                         entry.tab == selectedTab_);
        connect(button, &QAbstractButton::clicked, this, [this, button, tab = entry.tab] {
            // The tab shown stays selected when its button is clicked again.
            button->setChecked(true);
            selectTab(tab);
        });
        stack->addWidget(button);
        stack->addSpacing(4);
    }
    stack->addStretch();
    return sidebar;
}

QWidget* SettingsView::buildDetailPane() {
    auto* pane = new QWidget;
    pane->setAutoFillBackground(true);
    pane->setBackgroundRole(QPalette::Window);
    auto* stack = new QVBoxLayout(pane);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* title = new QLabel(c_.language().localizedString(titleKey(selectedTab_)));
    title->setObjectName("headerTitle");
    QFont font = title->font();
    font.setPixelSize(22);
    font.setBold(true);
    title->setFont(font);
    title->setFixedHeight(72);
    title->setContentsMargins(28, 0, 28, 0);
    stack->addWidget(title);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);
    stack->addWidget(buildTabContent(), 1);
    return pane;
}

QWidget* SettingsView::buildTabContent() {
    switch (selectedTab_) {
    case SettingsTab::general:
        return new GeneralSettingsView(c_.general);
    case SettingsTab::audio:
        return new AudioSettingsView(c_.audio);
    case SettingsTab::about:
        break;
    }
    return new AboutSettingsView(c_.about);
}

} // namespace tavik
