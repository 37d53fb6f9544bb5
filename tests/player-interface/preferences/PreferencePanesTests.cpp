/*
 * Builds the General preference pane over a fresh per-test ini file of user defaults, with the
 * registered defaults in place, a notification centre and an updater, then drives its controls and
 * reads back what they stored. The check boxes write their keys and the spatial-audio box also
 * posts a notification. The jump-interval field and stepper are parsed, clamped between 1 and 300
 * and shown in the default locale's notation, and an emptied field removes the stored value.
 * Further tests cover the rate slider's stops, the rows that depend on the operating-system
 * version and the updater, the description insets, and which panes the preferences window offers
 * for a given Castlink tool version, debug flag and system version.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <filesystem>
#include <string>

#include "libraries/preferences-window/PreferencePaneViewControllers.h"
#include "media-player/MediaPlayer.h"
#include "media-player/decoders/audio/AudioProperties.h"
#include "media-player/decoders/subtitles/SubtitleTextStyleManager.h"
#include "platform/appkit/SUUpdater.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "player-interface/castlink/CastlinkTestSupport.h"
#include "player-interface/castlink/CastlinkViewController.h"
#include "player-interface/common/DefaultUserDefaults.h"
#include "player-interface/preferences/AdvancedPreferencePaneViewController.h"
#include "player-interface/preferences/GeneralPreferencePaneView.h"
#include "player-interface/preferences/GeneralPreferencePaneViewController.h"
#include "player-interface/preferences/PreferencesWindow.h"
#include "support/WidgetApplicationEnvironment.h"

namespace quillon {
namespace {

class PreferencePanesTest : public ::testing::Test {
protected:
    // The file name carries the process id and the test's name, so parallel runs and separate
    // tests never share a file.
    PreferencePanesTest()
        : path_(std::filesystem::temp_directory_path() /
                ("quillon-preference-panes-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini")),
          ownedDefaults_(std::make_shared<platform::UserDefaults>(path_.string())),
          defaults_(*ownedDefaults_),
          updater_(defaults_) {
        // Clears any file left behind under the same name before the registered defaults go in;
        // the destructor removes it again.
        std::filesystem::remove(path_);
        registerDefaultUserDefaults(defaults_);
    }
    ~PreferencePanesTest() override { std::filesystem::remove(path_); }

    std::shared_ptr<GeneralPreferencePaneViewController> makeGeneralPane() {
        GeneralPreferencePaneViewController::Dependencies dependencies;
        dependencies.userDefaults = &defaults_;
        dependencies.notificationCenter = &center_;
        dependencies.updater = &updater_;
        // The style manager is made on first request and then reused by every pane this test
        // builds, over the same owned defaults.
        dependencies.subtitleTextStyleManager = [this] {
            if (!subtitleStyles_) {
                subtitleStyles_ = SubtitleTextStyleManager::make(nullptr, ownedDefaults_);
            }
            return subtitleStyles_;
        };
        auto pane = std::make_shared<GeneralPreferencePaneViewController>(dependencies);
        // Asking for the view builds it, and the tests reach its controls right after.
        pane->view();
        return pane;
    }

    // Types into the jump-interval field and ends the editing.
    static void enterJumpInterval(GeneralPreferencePaneViewController& pane, const char* text) {
        QLineEdit* field = pane.generalView().jumpIntervalTextField();
        field->setText(QString::fromUtf8(text));
        // setText does not emit editingFinished, so the signal is sent by hand to make the pane
        // read the text as if the user had left the field.
        emit field->editingFinished();
    }

    // Members are initialised in this order: the path before the defaults that open it, the
    // reference after the object it binds to, and the updater after the defaults it takes.
    std::filesystem::path path_;
    std::shared_ptr<platform::UserDefaults> ownedDefaults_;
    platform::UserDefaults& defaults_;
    platform::NotificationCenter center_;
    platform::SUUpdater updater_;
    std::shared_ptr<SubtitleTextStyleManager> subtitleStyles_;
};

TEST_F(PreferencePanesTest, CheckBoxesShowAndWriteTheirDefaults) {
    // Set before the pane is built, so they show up as its starting state.
    defaults_.set(true, QPPlayAutomaticallyOnOpen);
    updater_.setAutomaticallyChecksForUpdates(true);
    auto pane = makeGeneralPane();
    GeneralPreferencePaneView& view = pane->generalView();
    EXPECT_EQ(pane->preferencePaneIdentifier().rawValue, "general");
    EXPECT_EQ(pane->title(), "General");
    EXPECT_TRUE(pane->toolbarItemImage());
    EXPECT_FALSE(view.automaticFullScreenOnOpenCheckBox()->isChecked());
    EXPECT_TRUE(view.automaticPlaybackOnOpenCheckBox()->isChecked());
    EXPECT_TRUE(view.automaticUpdatesCheckBox()->isChecked());

    // Each click flips its box and writes the flipped value at once, without any separate save
    // step.
    view.automaticFullScreenOnOpenCheckBox()->click();
    view.automaticPlaybackOnOpenCheckBox()->click();
    view.automaticUpdatesCheckBox()->click();
    view.overrideTextStyleCheckBox()->click();
    EXPECT_TRUE(defaults_.boolForKey(QPEnterFullScreenAutomaticallyOnOpen));
    EXPECT_FALSE(defaults_.boolForKey(QPPlayAutomaticallyOnOpen));
    EXPECT_FALSE(updater_.automaticallyChecksForUpdates());
    EXPECT_TRUE(defaults_.boolForKey(QPUseUserSpecifiedSubtitleTextStyle));

    int notifications = 0;
    const auto token =
        center_.addObserver(MediaPlayer::audioSpatializationAllowedDidChangeNotification, nullptr,
                            [&](const platform::Notification&) { ++notifications; });
    // Exactly one notification per click is expected.
    view.audioSpatializationAllowedCheckBox()->click();
    EXPECT_EQ(notifications, 1);
    // Compared with the box itself, since its starting state is not fixed by this test.
    EXPECT_EQ(defaults_.boolForKey(QPAllowAudioSpatialization),
              view.audioSpatializationAllowedCheckBox()->isChecked());
}

TEST_F(PreferencePanesTest, JumpIntervalsAreClampedAndAnEmptyFieldRestoresTheDefault) {
    auto pane = makeGeneralPane();
    GeneralPreferencePaneView& view = pane->generalView();
    // The registered default is 15 seconds.
    EXPECT_EQ(view.jumpIntervalTextField()->text(), "15");
    EXPECT_EQ(view.jumpIntervalStepper()->value(), 15.0);

    // 0 rises to the minimum 1 and 1000 falls to the maximum 300; surrounding spaces and a newline
    // are ignored, text that is no number stores 1, and fractions are kept. Field and stepper both
    // show the stored value.
    const std::vector<std::pair<const char*, double>> cases{
        {"0", 1.0}, {"1000", 300.0}, {" 42\n", 42.0}, {"abc", 1.0}, {"2.5", 2.5}};
    for (const auto& [typed, stored] : cases) {
        enterJumpInterval(*pane, typed);
        EXPECT_EQ(defaults_.doubleForKey(QPJumpIntervalInSeconds), stored) << typed;
        EXPECT_EQ(view.jumpIntervalTextField()->text(), QString::number(stored)) << typed;
        EXPECT_EQ(view.jumpIntervalStepper()->value(), stored) << typed;
    }

    // Only blanks counts as empty and brings back the registered 15.
    enterJumpInterval(*pane, "  \t");
    EXPECT_EQ(defaults_.doubleForKey(QPJumpIntervalInSeconds), 15.0);
    EXPECT_EQ(view.jumpIntervalTextField()->text(), "15");

    // One step up from 15 stores 16 and rewrites the field.
    view.jumpIntervalStepper()->stepBy(1);
    EXPECT_EQ(defaults_.doubleForKey(QPJumpIntervalInSeconds), 16.0);
    EXPECT_EQ(view.jumpIntervalTextField()->text(), "16");

    // A stored value outside the range shows clamped.
    defaults_.set(9000.0, QPJumpIntervalInSeconds);
    auto another = makeGeneralPane();
    EXPECT_EQ(another->generalView().jumpIntervalTextField()->text(), "300");
}

TEST_F(PreferencePanesTest, JumpIntervalsAreReadAndShownInTheUsersNotation) {
    // A default-built locale is a copy of the current default, restored below.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto pane = makeGeneralPane();
    GeneralPreferencePaneView& view = pane->generalView();
    // German writes the decimal comma; the full stop every keyboard has reads the same.
    const std::vector<std::pair<const char*, double>> cases{
        {"1,5", 1.5}, {"1.5", 1.5}, {"2,5 s", 2.5}, {"12x", 12.0}, {"x12", 1.0}};
    for (const auto& [typed, stored] : cases) {
        enterJumpInterval(*pane, typed);
        EXPECT_EQ(defaults_.doubleForKey(QPJumpIntervalInSeconds), stored) << typed;
    }
    enterJumpInterval(*pane, "2,5");
    // Shown back with the German decimal comma.
    EXPECT_EQ(view.jumpIntervalTextField()->text(), "2,5");
    QLocale::setDefault(previous);

    // Back in the earlier locale the comma is no decimal sign: "1,5" reads as 1 while "1.5" gives
    // 1.5.
    EXPECT_EQ(GeneralPreferencePaneViewController::jumpIntervalFromText("1,5"), 1.0);
    EXPECT_EQ(GeneralPreferencePaneViewController::jumpIntervalFromText("1.5"), 1.5);
}

TEST_F(PreferencePanesTest, TheUpdatesRowIsHiddenWithoutAnUpdater) {
    auto pane = makeGeneralPane();
    pane->view()->show();
    GeneralPreferencePaneView& view = pane->generalView();
    // The test updater cannot check for updates, so its whole row is hidden.
    ASSERT_FALSE(updater_.canCheckForUpdates());
    EXPECT_TRUE(view.automaticUpdatesCheckBoxGridRow().isHidden());
    EXPECT_FALSE(view.automaticUpdatesCheckBox()->isVisible());
    // The view was shown above, so isVisible is true for the full-screen box and false for the box
    // in the hidden row.
    EXPECT_TRUE(view.automaticFullScreenOnOpenCheckBox()->isVisible());
}

TEST_F(PreferencePanesTest, EmptyingTheJumpIntervalRemovesTheStoredValue) {
    auto pane = makeGeneralPane();
    enterJumpInterval(*pane, "30");
    ASSERT_EQ(defaults_.doubleForKey(QPJumpIntervalInSeconds), 30.0);
    enterJumpInterval(*pane, "");
    // Reading the file afresh shows no stored value: only the registered one answers.
    platform::UserDefaults reread(path_.string());
    EXPECT_FALSE(reread.objectForKey(QPJumpIntervalInSeconds).has_value());
    EXPECT_EQ(defaults_.doubleForKey(QPJumpIntervalInSeconds), 15.0);
}

TEST_F(PreferencePanesTest, TheRateSliderShowsTheNearestStopAndWritesExactStops) {
    // 1.1 lies nearest the 1× stop, and one increment from there stores the next stop, exactly
    // 1.25.
    defaults_.set(1.1, QPDefaultPlaybackRate);
    auto pane = makeGeneralPane();
    PlaybackRateSlider* slider = pane->defaultPlaybackRateSlider();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->selectedItem().value, 1.0f);
    EXPECT_EQ(slider->accessibleName(), "Default playback rate");
    EXPECT_EQ(slider->geometry().x(), 18);

    slider->accessibilityPerformIncrement();
    EXPECT_EQ(defaults_.doubleForKey(QPDefaultPlaybackRate), 1.25);
    // The registered integer shows as the 1× stop.
    defaults_.removeObject(QPDefaultPlaybackRate);
    EXPECT_EQ(makeGeneralPane()->defaultPlaybackRateSlider()->selectedItem().value, 1.0f);
}

TEST_F(PreferencePanesTest, SpatialAudioIsOfferedOnlyFromMacOS11Point4To12) {
    using platform::OperatingSystem;
    // A fresh pane each time, since the pane reads the system version as it is built; the label
    // row and its description row must be hidden together.
    const auto rowsShown = [this] {
        auto pane = makeGeneralPane();
        GeneralPreferencePaneView& view = pane->generalView();
        EXPECT_EQ(view.audioSpatializationAllowedCheckBoxGridRow().isHidden(),
                  view.audioSpatializationAllowedCheckBoxDescriptionGridRow().isHidden());
        return std::pair(!view.audioSpatializationAllowedCheckBoxGridRow().isHidden(),
                         view.audioSpatializationAllowedCheckBox()->isChecked());
    };
    defaults_.set(false, QPAllowAudioSpatialization);
    // With false stored: no macOS override gives a hidden row and a ticked box, 11.4 shows the row
    // with the stored false, 11.3.9 hides it unticked, and 12.0 hides it ticked.
    EXPECT_EQ(rowsShown(), std::pair(false, true));
    {
        // The override holds only until the end of its block.
        platform::ProcessInfo::ScopedOverride macOS(
            {OperatingSystem::macOS, {11, 4, 0}, "", false});
        EXPECT_EQ(rowsShown(), std::pair(true, false));
    }
    {
        platform::ProcessInfo::ScopedOverride macOS(
            {OperatingSystem::macOS, {11, 3, 9}, "", false});
        EXPECT_EQ(rowsShown(), std::pair(false, false));
    }
    {
        platform::ProcessInfo::ScopedOverride macOS(
            {OperatingSystem::macOS, {12, 0, 0}, "", false});
        EXPECT_EQ(rowsShown(), std::pair(false, true));
    }
}

TEST_F(PreferencePanesTest, DescriptionsLineUpWithTheirCheckBoxTitles) {
    auto pane = makeGeneralPane();
    GeneralPreferencePaneView& view = pane->generalView();
    // The description's left margin equals the box's title inset, cut to whole pixels.
    const auto inset = checkBoxTitleInsets(*view.overrideTextStyleCheckBox());
    EXPECT_GT(inset.left, 0.0);
    EXPECT_EQ(view.overrideTextStyleCheckBoxDescription()->contentsMargins().left(),
              static_cast<int>(inset.left));
}

TEST_F(PreferencePanesTest, TheAdvancedPaneIsOfferedOnlyWhenTheToolReportsAVersion) {
    // Collects each child pane's identifier in the window's order.
    const auto paneIdentifiers = [](preferences_window::PreferencesWindowController& window) {
        std::vector<std::string> identifiers;
        for (const auto& pane : window.windowViewController().childViewControllers()) {
            identifiers.push_back(
                preferences_window::preferencePane(*pane).preferencePaneIdentifier().rawValue);
        }
        return identifiers;
    };
    // The fake manager reports no installed version at first, so only the General pane is offered.
    test::FakeCastlinkManager manager;
    EXPECT_EQ(
        paneIdentifiers(*makePreferencesWindowController(manager, defaults_, makeGeneralPane())),
        std::vector<std::string>{"general"});

    // With a tool version and the debug flag, Advanced and Debug follow General in that order.
    manager.installedVersion = PrivilegedHelperVersion(45, 1, 2, 3);
    defaults_.set(true, QPShowDebugPreferencePane);
    const auto window = makePreferencesWindowController(manager, defaults_, makeGeneralPane());
    EXPECT_EQ(paneIdentifiers(*window), (std::vector<std::string>{"general", "advanced", "debug"}));
    // Before macOS 11 there is no Debug pane.
    {
        platform::ProcessInfo::ScopedOverride macOS(
            {platform::OperatingSystem::macOS, {10, 15, 7}, "", false});
        EXPECT_EQ(paneIdentifiers(
                      *makePreferencesWindowController(manager, defaults_, makeGeneralPane())),
                  (std::vector<std::string>{"general", "advanced"}));
    }

    // The Advanced pane holds the Castlink view, which asks the tool again when shown.
    const auto& advanced = std::dynamic_pointer_cast<AdvancedPreferencePaneViewController>(
        window->windowViewController().childViewControllers()[1]);
    ASSERT_TRUE(advanced);
    advanced->view()->show();
    // A tool version is installed, so the button offers to uninstall it.
    EXPECT_EQ(advanced->castlinkViewController()->actionButton()->text(), "Uninstall Castlink");
    advanced->view()->hide();
}

}  // namespace
}  // namespace quillon
