// SPDX-License-Identifier: GPL-3.0-or-later
// "Allow keyboard access" and "Remove keyboard access" from the dialogs and the menu, on
// the whole application, with a fake pkexec: one that runs the helper (granted), one that
// reports a dismissed password dialog (refused), and none at all (missing). The helper is
// a stand-in that puts the rule file in place or takes it out.
#include "app/AppDelegate.h"
#include "platform/KeyboardAccessHelper.h"
#include "support/FakeApplication.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <gmock/gmock.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;

const QString kPermissionItem = "⚠️ Allow Keyboard Access…";

class KeyboardAccessSetupTest : public testing::Test {
protected:
    enum class Pkexec { granted, refused, missing };

    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        rule = dir() / "rules.d" / "70-tavik-input.rules";
        fs::create_directories(rule.parent_path());
        test::writeFile(dir() / "helper", "#!/bin/sh\n"
                                          "echo \"$*\" >> \"" +
                                              (dir() / "helper.log").string() +
                                              "\"\n"
                                              "case \"$1\" in\n"
                                              "allow) echo rule > \"" +
                                              rule.string() +
                                              "\" ;;\n"
                                              "remove) rm -f \"" +
                                              rule.string() +
                                              "\" ;;\n"
                                              "esac\n");
        fs::permissions(dir() / "helper", fs::perms::owner_all);
        access.deny();
    }
    void TearDown() override {
        delegate.reset();
        app.forgetHotkeys();
    }

    fs::path dir() const { return temp.path().toStdString(); }

    void usePkexec(Pkexec kind) {
        const fs::path pkexec = dir() / "pkexec";
        if (kind == Pkexec::granted)
            test::writeFile(pkexec, "#!/bin/sh\nexec \"$@\"\n");
        else if (kind == Pkexec::refused)
            test::writeFile(pkexec, "#!/bin/sh\necho 'Error executing command as another user: "
                                    "Request dismissed' >&2\nexit 126\n");
        if (kind != Pkexec::missing)
            fs::permissions(pkexec, fs::perms::owner_all);
        helper = std::make_unique<KeyboardAccessHelper>(
            KeyboardAccessHelper::Paths{QString::fromStdString(pkexec.string()),
                                        QString::fromStdString((dir() / "helper").string()), rule});
    }

    void launch() {
        AppComponents components = app.components();
        components.keyboardAccess = helper.get();
        delegate = std::make_unique<AppDelegate>(components);
        delegate->applicationDidFinishLaunching();
    }

    std::string helperCalls() const {
        return fs::exists(dir() / "helper.log") ? test::readFile(dir() / "helper.log") : "";
    }
    QAction* item(const QString& text) const {
        for (QAction* action : delegate->menu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    // Waits for the helper run to end, seen in the log line it ends with.
    bool waitForOutcome(const std::string& line) {
        return test::waitUntil([&] { return log.contains(line); });
    }

    QTemporaryDir temp;
    fs::path rule;
    std::unique_ptr<KeyboardAccessHelper> helper;
    test::FakeApplication app;
    test::LogCapture log;
    test::ManualClock& clock = app.clock;
    test::RecordingShell& shell = app.shell;
    FakeInputAccess& access = app.access;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(KeyboardAccessSetupTest, GrantedFromTheWelcomeDialogItExplainsRunsTheHelperAndCaptures) {
    usePkexec(Pkexec::granted);
    shell.choices = {0,
                     0}; // "Allow keyboard access" in the welcome dialog, then in its explanation
    launch();
    clock.advance(500ms);
    ASSERT_EQ(shell.alerts.size(), 2u);
    EXPECT_EQ(shell.alerts[0].title, "Welcome to Tavik! 🎹");
    EXPECT_EQ(shell.alerts[0].buttons,
              (QStringList{"Allow keyboard access", "Show me how", "Later"}));
    // What the access grants is said before anything is asked.
    EXPECT_EQ(shell.alerts[1].title, "Allow keyboard access");
    EXPECT_THAT(shell.alerts[1].message.toStdString(),
                HasSubstr("read and write access to the keyboard devices only"));
    EXPECT_EQ(shell.alerts[1].buttons, (QStringList{"Allow keyboard access", "Cancel"}));

    ASSERT_TRUE(waitForOutcome("✅ Keyboard access allowed: Tavik moves to the keyboard devices"));
    EXPECT_EQ(helperCalls(), "allow\n");
    EXPECT_TRUE(fs::exists(rule));
    EXPECT_TRUE(shell.openedUrls.empty());
    EXPECT_EQ(shell.alerts.size(), 2u); // no message when it worked
    EXPECT_TRUE(item("Remove keyboard access"));

    // udev applied the rule: the onboarding's poll sees the access within a second.
    access.grant();
    clock.advance(1s);
    EXPECT_FALSE(item(kPermissionItem));
    EXPECT_TRUE(app.keyboard.isMonitoring());
}

TEST_F(KeyboardAccessSetupTest, RefusedItChangesNothingAndGivesTheManualSteps) {
    usePkexec(Pkexec::refused);
    shell.choices = {1, 0, 0}; // "Show me how" at launch; from the menu: allow, confirm
    launch();
    clock.advance(500ms);
    EXPECT_EQ(shell.openedUrls.size(), 1u);
    item(kPermissionItem)->trigger();
    ASSERT_TRUE(waitForOutcome("⚠️ Keyboard access not changed: authorization refused"));
    ASSERT_EQ(shell.alerts.size(), 4u);
    EXPECT_EQ(shell.alerts[1].title, "Allow Keyboard Access");
    EXPECT_EQ(shell.alerts[1].buttons, (QStringList{"Allow keyboard access", "Show me how", "OK"}));
    const auto& steps = shell.alerts[3];
    EXPECT_EQ(steps.title, "Keyboard access was not changed");
    EXPECT_THAT(steps.message.toStdString(),
                HasSubstr("The administrator's authorization was not given."));
    EXPECT_THAT(steps.message.toStdString(),
                HasSubstr("/udev/70-tavik-input.rules /etc/udev/rules.d/\n"
                          "sudo udevadm control --reload\n"
                          "sudo udevadm trigger --subsystem-match=input --action=change"));
    EXPECT_EQ(helperCalls(), "");
    EXPECT_FALSE(fs::exists(rule));
    EXPECT_TRUE(item(kPermissionItem));
    EXPECT_FALSE(item("Remove keyboard access"));
    EXPECT_TRUE(delegate->isPermissionPollRunning());
}

TEST_F(KeyboardAccessSetupTest, WithoutPkexecItSaysSoAndGivesTheManualSteps) {
    usePkexec(Pkexec::missing);
    shell.choices = {0, 0};
    launch();
    clock.advance(500ms);
    ASSERT_TRUE(
        waitForOutcome("⚠️ Keyboard access not changed: pkexec or the helper is missing"));
    ASSERT_EQ(shell.alerts.size(), 3u);
    EXPECT_THAT(shell.alerts[2].message.toStdString(), HasSubstr("pkexec (polkit)"));
    EXPECT_THAT(shell.alerts[2].message.toStdString(), HasSubstr("sudo cp "));
    EXPECT_EQ(helperCalls(), "");
    EXPECT_FALSE(fs::exists(rule));
}

TEST_F(KeyboardAccessSetupTest, CancellingTheExplanationRunsNothing) {
    usePkexec(Pkexec::granted);
    shell.choices = {0, 1}; // allow, then "Cancel"
    launch();
    clock.advance(500ms);
    EXPECT_EQ(shell.alerts.size(), 2u);
    EXPECT_TRUE(log.contains("   Keyboard access: cancelled before asking for a password"));
    EXPECT_FALSE(helper->isRunning());
    EXPECT_EQ(helperCalls(), "");
}

TEST_F(KeyboardAccessSetupTest, RemoveFromTheMenuTakesTheRuleOut) {
    usePkexec(Pkexec::granted);
    test::writeFile(rule, "rule\n");
    access.grant();
    launch();
    ASSERT_TRUE(item("Remove keyboard access"));
    shell.choices = {0};
    item("Remove keyboard access")->trigger();
    EXPECT_EQ(shell.alerts.back().title, "Remove keyboard access");
    ASSERT_TRUE(waitForOutcome("✅ Keyboard access removed"));
    EXPECT_EQ(helperCalls(), "remove\n");
    EXPECT_FALSE(fs::exists(rule));
    EXPECT_FALSE(item("Remove keyboard access"));
}

TEST_F(KeyboardAccessSetupTest, WithoutAHelperTheDialogsStayAsTheyWere) {
    access.deny();
    shell.nextChoice = 1;
    AppComponents components = app.components();
    delegate = std::make_unique<AppDelegate>(components);
    delegate->applicationDidFinishLaunching();
    clock.advance(500ms);
    ASSERT_EQ(shell.alerts.size(), 1u);
    EXPECT_EQ(shell.alerts[0].buttons, (QStringList{"Show me how", "Later"}));
}

} // namespace
} // namespace tavik
