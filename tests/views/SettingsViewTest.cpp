// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/SettingsView.h"

#include "platform/ResourceLocator.h"
#include "support/FakeApplication.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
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
        SettingsView view(app.components(), tab);
        EXPECT_STREQ(shownContent(view), content);
        EXPECT_EQ(header(view), title);
        EXPECT_EQ(view.minimumSize(), QSize(760, 540));
        EXPECT_EQ(view.maximumSize(), QSize(760, 540));
    }
}

TEST_F(SettingsViewTest, SidebarButtonsSwitchTabs) {
    SettingsView view(app.components(), SettingsTab::general);
    tree(view)->findChild<QAbstractButton*>("sidebar_about")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.selectedTab(), SettingsTab::about);
    EXPECT_STREQ(shownContent(view), "AboutSettingsView");
    EXPECT_TRUE(tree(view)->findChild<QAbstractButton*>("sidebar_about")->isChecked());
    EXPECT_FALSE(tree(view)->findChild<QAbstractButton*>("sidebar_general")->isChecked());
}

TEST_F(SettingsViewTest, LanguageSwitchFromTheGeneralTabRebuildsInPlace) {
    SettingsView view(app.components(), SettingsTab::general);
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
    SettingsView view(app.components(), SettingsTab::general);
    app.settings().setAppLanguage(AppLanguage::arabic);
    EXPECT_EQ(tree(view)->layoutDirection(), Qt::RightToLeft);
    app.settings().setAppLanguage(AppLanguage::english);
    EXPECT_EQ(tree(view)->layoutDirection(), Qt::LeftToRight);
}

TEST_F(SettingsViewTest, BrandRowWithoutAppIconShowsOnlyTheTexts) {
    {
        SettingsView view(app.components(), SettingsTab::general);
        EXPECT_NE(tree(view)->findChild<QLabel*>("brandIcon"), nullptr);
    }
    QTemporaryDir empty;
    ResourceLocator::setOverride(empty.path().toStdString());
    SettingsView view(app.components(), SettingsTab::general);
    EXPECT_EQ(tree(view)->findChild<QLabel*>("brandIcon"), nullptr);
    QStringList texts;
    for (QLabel* label : tree(view)->findChildren<QLabel*>())
        texts.push_back(label->text());
    EXPECT_TRUE(texts.contains("Tavik"));
    EXPECT_TRUE(texts.contains("FOR LINUX"));
}

} // namespace
} // namespace tavik
