// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/SettingsView.h"

#include "platform/ResourceLocator.h"
#include "services/HotkeyManager.h"
#include "support/FakeApplication.h"
#include "views/GeneralSettingsView.h"
#include "views/ReadableColors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gmock/gmock.h>

namespace tavik {
namespace {

using SettingsTab = SettingsView::SettingsTab;

class SettingsViewTest : public testing::Test {
protected:
    // The tree on screen; a replaced one lingers hidden until the event loop deletes it.
    static QWidget* tree(SettingsView& view) { return view.findChild<QWidget*>("settingsTree"); }
    static QString header(SettingsView& view) {
        return tree(view)->findChild<QLabel*>("headerTitle")->text();
    }
    static QStringList sidebarTitles(SettingsView& view) {
        QStringList titles;
        for (const char* key : {"general", "audio", "about"})
            titles.push_back(
                tree(view)->findChild<QAbstractButton*>(QString("sidebar_") + key)->text());
        return titles;
    }
    static const char* shownContent(SettingsView& view) {
        for (const char* name : {"GeneralSettingsView", "AudioSettingsView", "AboutSettingsView"})
            if (tree(view)->findChild<QWidget*>(name))
                return name;
        return "";
    }

    test::FakeApplication app;
};

TEST_F(SettingsViewTest, OpensOnTheRequestedTabAtItsFixedSize) {
    for (const auto& [tab, content, title] :
         {std::tuple{SettingsTab::general, "GeneralSettingsView", "General"},
          {SettingsTab::audio, "AudioSettingsView", "Audio"},
          {SettingsTab::about, "AboutSettingsView", "About"}}) {
        SettingsView view(app.components().settingsView(), tab);
        EXPECT_STREQ(shownContent(view), content);
        EXPECT_EQ(header(view), title);
        EXPECT_EQ(view.minimumSize(), QSize(760, 540));
        EXPECT_EQ(view.maximumSize(), QSize(760, 540));
    }
}

TEST_F(SettingsViewTest, SidebarButtonsSwitchTabs) {
    SettingsView view(app.components().settingsView(), SettingsTab::general);
    tree(view)->findChild<QAbstractButton*>("sidebar_about")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.selectedTab(), SettingsTab::about);
    EXPECT_STREQ(shownContent(view), "AboutSettingsView");
    EXPECT_TRUE(tree(view)->findChild<QAbstractButton*>("sidebar_about")->isChecked());
    EXPECT_FALSE(tree(view)->findChild<QAbstractButton*>("sidebar_general")->isChecked());
}

TEST_F(SettingsViewTest, LanguageSwitchFromTheGeneralTabRebuildsInPlace) {
    SettingsView view(app.components().settingsView(), SettingsTab::general);
    const QUuid before = view.languageUpdateTrigger();
    auto* language = tree(view)->findChild<QComboBox*>("language");
    const int german = static_cast<int>(AppLanguage::german);
    language->setCurrentIndex(german);
    emit language->activated(german);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_NE(view.languageUpdateTrigger(), before);
    EXPECT_EQ(view.selectedTab(), SettingsTab::general);
    EXPECT_STREQ(shownContent(view), "GeneralSettingsView");
    EXPECT_EQ(header(view), "Allgemein");
    EXPECT_THAT(sidebarTitles(view), testing::ElementsAre("Allgemein", "Audio", "Über"));
    EXPECT_EQ(view.findChildren<QWidget*>("GeneralSettingsView").size(), 1);
    EXPECT_EQ(app.events->count("language_changed"), 1);
}

TEST_F(SettingsViewTest, ArabicLaysTheWindowOutRightToLeft) {
    SettingsView view(app.components().settingsView(), SettingsTab::general);
    app.settings().setAppLanguage(AppLanguage::arabic);
    EXPECT_EQ(tree(view)->layoutDirection(), Qt::RightToLeft);
    app.settings().setAppLanguage(AppLanguage::english);
    EXPECT_EQ(tree(view)->layoutDirection(), Qt::LeftToRight);
}

TEST_F(SettingsViewTest, BrandRowWithoutAppIconShowsOnlyTheTexts) {
    {
        SettingsView view(app.components().settingsView(), SettingsTab::general);
        EXPECT_NE(tree(view)->findChild<QLabel*>("brandIcon"), nullptr);
    }
    QTemporaryDir empty;
    ResourceLocator::setOverride(empty.path().toStdString());
    SettingsView view(app.components().settingsView(), SettingsTab::general);
    EXPECT_EQ(tree(view)->findChild<QLabel*>("brandIcon"), nullptr);
    QStringList texts;
    for (QLabel* label : tree(view)->findChildren<QLabel*>())
        texts.push_back(label->text());
    EXPECT_TRUE(texts.contains("Tavik"));
    EXPECT_TRUE(texts.contains("FOR LINUX"));
}

void press(QWidget& target, QKeyCombination keys) {
    QKeyEvent event(QEvent::KeyPress, keys.key(), keys.keyboardModifiers());
    QApplication::sendEvent(&target, &event);
}

TEST_F(SettingsViewTest, ReselectingTheShownTabChangesNothing) {
    SettingsView view(app.components().settingsView(), SettingsTab::general);
    QWidget* shown = tree(view);
    auto* general = shown->findChild<GeneralSettingsView*>();
    general->findChild<QPushButton*>("hotkey")->click();
    ASSERT_TRUE(general->isRecordingHotkey());

    shown->findChild<QAbstractButton*>("sidebar_general")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tree(view), shown);
    EXPECT_TRUE(general->isRecordingHotkey());
    EXPECT_TRUE(app.hotkeys().isRecording());
    EXPECT_EQ(app.events->count("screen_view"), 1);
    EXPECT_TRUE(shown->findChild<QAbstractButton*>("sidebar_general")->isChecked());
}

TEST_F(SettingsViewTest, KeyboardReachesTabsKeepsFocusAndCloses) {
    SettingsView view(app.components().settingsView(), SettingsTab::general);
    view.show();
    QApplication::setActiveWindow(&view);
    auto* audio = tree(view)->findChild<QAbstractButton*>("sidebar_audio");
    EXPECT_EQ(audio->focusPolicy(), Qt::TabFocus);
    audio->setFocus(Qt::TabFocusReason);
    press(*audio, QKeyCombination(Qt::Key_Return));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.selectedTab(), SettingsTab::audio);
    ASSERT_NE(view.focusWidget(), nullptr);
    EXPECT_EQ(view.focusWidget()->objectName(), "sidebar_audio");
    EXPECT_EQ(view.focusWidget()->parentWidget()->parentWidget(), tree(view));

    // Escape closes; so does Ctrl+W.
    press(*view.focusWidget(), QKeyCombination(Qt::Key_Escape));
    EXPECT_FALSE(view.isVisible());
    view.show();
    press(view, QKeyCombination(Qt::ControlModifier, Qt::Key_W));
    EXPECT_FALSE(view.isVisible());
}

TEST_F(SettingsViewTest, EscapeDuringAHotkeyRecordingCancelsItAndKeepsTheWindow) {
    app.settings().setGlobalHotkey("⌃⌥T");
    SettingsView view(app.components().settingsView(), SettingsTab::general);
    view.show();
    auto* hotkey = tree(view)->findChild<QPushButton*>("hotkey");
    hotkey->click();
    ASSERT_TRUE(app.hotkeys().isRecording());
    press(*hotkey, QKeyCombination(Qt::Key_Escape));
    EXPECT_TRUE(view.isVisible());
    EXPECT_FALSE(app.hotkeys().isRecording());
    EXPECT_EQ(hotkey->text(), "Ctrl+Alt+T");
    EXPECT_EQ(app.settings().globalHotkey(), "⌃⌥T");
}

// Every control of every tab, laid out in the window, is at least as wide as its text.
TEST_F(SettingsViewTest, EveryControlFitsItsTextInAllElevenLanguages) {
    app.settings().setGlobalHotkey("⌃⌥⇧⌘F12");
    for (const AppLanguage language : allAppLanguages) {
        if (language == AppLanguage::system)
            continue;
        app.settings().setAppLanguage(language);
        for (const SettingsTab tab :
             {SettingsTab::general, SettingsTab::audio, SettingsTab::about}) {
            SCOPED_TRACE(std::string(code(language)) + " " + SettingsView::titleKey(tab));
            SettingsView view(app.components().settingsView(), tab);
            view.show();
            QCoreApplication::processEvents();
            for (QWidget* widget : tree(view)->findChildren<QWidget*>()) {
                if (!widget->isVisibleTo(&view))
                    continue;
                QString text;
                int room = widget->width();
                if (auto* label = qobject_cast<QLabel*>(widget); label && !label->wordWrap()) {
                    text = label->text();
                    room = label->contentsRect().width();
                } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
                    text = button->text();
                    room = button->width() - 8; // the frame
                } else if (auto* toggle = qobject_cast<QCheckBox*>(widget)) {
                    text = toggle->text();
                }
                if (text.isEmpty() || text.contains('<'))
                    continue;
                EXPECT_LE(widget->fontMetrics().horizontalAdvance(text), room)
                    << widget->objectName().toStdString() << " \"" << text.toStdString() << '"';
                EXPECT_GE(widget->width(), widget->minimumSizeHint().width())
                    << widget->objectName().toStdString();
            }
            // The sidebar's entries draw their own titles.
            for (QAbstractButton* entry : tree(view)->findChildren<QAbstractButton*>()) {
                if (!entry->objectName().startsWith("sidebar_"))
                    continue;
                QFont font = entry->font();
                font.setPixelSize(13);
                font.setWeight(QFont::DemiBold);
                EXPECT_LE(QFontMetrics(font).horizontalAdvance(entry->text()),
                          entry->width() - 12 - 20 - 11 - 12)
                    << entry->text().toStdString();
            }
        }
    }
}

TEST_F(SettingsViewTest, WindowColoursStayReadableUnderAThemeLackingRoles) {
    const QPalette before = QApplication::palette();
    // KDE's Breeze Dark as Qt reads it: no PlaceholderText and no AlternateBase of its own.
    QPalette breeze;
    breeze.setColor(QPalette::Window, QColor(32, 35, 38));
    breeze.setColor(QPalette::WindowText, QColor(252, 252, 252));
    breeze.setColor(QPalette::Base, QColor(20, 22, 24));
    breeze.setColor(QPalette::Text, QColor(252, 252, 252));
    QApplication::setPalette(breeze);
    {
        SettingsView view(app.components().settingsView(), SettingsTab::general);
        auto* caption = tree(view)->findChild<QLabel*>("launchAtLoginStatus");
        const QColor text = caption->palette().color(caption->foregroundRole());
        const QColor panel = caption->palette().color(QPalette::AlternateBase);
        EXPECT_GE(ReadableColors::contrastRatio(text, panel), ReadableColors::kTextContrast);
        EXPECT_GE(ReadableColors::contrastRatio(text, QColor(32, 35, 38)),
                  ReadableColors::kTextContrast);

        // A switch to a light palette reaches the open window. The running event loop
        // tells the application of the change; this test has none running.
        QApplication::setPalette(QPalette(QColor(239, 239, 239)));
        QEvent change(QEvent::ApplicationPaletteChange);
        QApplication::sendEvent(qApp, &change);
        const QColor light = caption->palette().color(caption->foregroundRole());
        EXPECT_NE(light, text);
        EXPECT_GE(ReadableColors::contrastRatio(light, QColor(239, 239, 239)),
                  ReadableColors::kTextContrast);
    }
    QApplication::setPalette(before);
}

} // namespace
} // namespace tavik
