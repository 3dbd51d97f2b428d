// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ApplicationAppearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QWidget>
#include <gmock/gmock.h>

namespace tavik {
namespace {

class ApplicationAppearanceTest : public testing::Test {
protected:
    void TearDown() override { ApplicationAppearance::apply(AppAppearance::system); }

    static int windowLightness() {
        return QApplication::palette().color(QPalette::Window).lightness();
    }
    static int textLightness() {
        return QApplication::palette().color(QPalette::WindowText).lightness();
    }
};

TEST_F(ApplicationAppearanceTest, LightAndDarkUseFusionWithTheirPalette) {
    QWidget openWindow;
    openWindow.show();

    ApplicationAppearance::apply(AppAppearance::dark);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_LT(windowLightness(), 100);
    EXPECT_GT(textLightness(), 200);
    // Windows already open follow.
    EXPECT_EQ(openWindow.palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Window));

    ApplicationAppearance::apply(AppAppearance::light);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_GT(windowLightness(), 200);
    EXPECT_LT(textLightness(), 50);
    EXPECT_EQ(openWindow.palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Window));
}

TEST_F(ApplicationAppearanceTest, SystemRestoresThePlatformStyleAndPalette) {
    ApplicationAppearance::apply(AppAppearance::system);
    const QString platformStyle = QApplication::style()->name();
    const QPalette platformPalette = QApplication::palette();

    ApplicationAppearance::apply(AppAppearance::dark);
    ApplicationAppearance::apply(AppAppearance::system);

    EXPECT_EQ(QApplication::style()->name(), platformStyle);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              platformPalette.color(QPalette::Window));
    EXPECT_EQ(QApplication::palette().color(QPalette::Text), platformPalette.color(QPalette::Text));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight),
              platformPalette.color(QPalette::Highlight));
}

} // namespace
} // namespace tavik
