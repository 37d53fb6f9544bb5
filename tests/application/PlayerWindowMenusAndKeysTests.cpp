/*
 * Tests how the player window and the preferences window answer the keyboard, the menus and
 * assistive technology. The preferences test drives an AppDelegateTest delegate directly. The
 * player tests open a film through PlayerWindowTest and reach its controls through the window
 * controller, view controller and controls view. Menu items are brought up to date by emitting
 * their menu's aboutToShow signal before their enabled state is read, and asynchronous results are
 * awaited with pumpUntil. Several tests rewire the signal connections of real actions and buttons
 * so that a press is counted instead of performed.
 */
#include <QAccessible>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QtTest/QTest>

#include "application/AppDelegateTestSupport.h"
#include "application/PlayerWindowTestSupport.h"
#include "media-player/media-source/MediaSource.h"
#include "platform/appkit/NSWindow.h"
#include "player-interface/controls/MediaPlayerControlsView.h"
#include "player-interface/controls/MediaPlayerControlsViewController.h"
#include "player-interface/widgets/PlaybackRateSlider.h"
#include "player-interface/window/MediaPlayerViewController.h"
#include "player-interface/window/MediaPlayerWindowController.h"

namespace quillon::test {
namespace {

// Finds the preferences window among the top-level widgets by its identifier; nullptr when it is
// not open, which the caller's ASSERT_NE turns into a failure.
platform::NSWindow* preferencesWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = dynamic_cast<platform::NSWindow*>(widget);
            window != nullptr && window->identifier() == "PreferencesWindowKit.window") {
            return window;
        }
    }
    return nullptr;
}

using PreferencesWindowKeysTest = AppDelegateTest;

TEST_F(PreferencesWindowKeysTest, OpensWithNoFocusedControlAndLeavesSpaceToItsControls) {
    auto delegate = makeDelegate();
    application_.setDelegate(delegate.get());
    application_.setMainMenu(delegate->makeMainMenu());
    // The action is sent by its selector name with no sender, as the menu item would send it.
    delegate->tryToPerform("showPreferencesWindow:", nullptr);
    platform::NSWindow* window = preferencesWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(activate(*window));
    // Activation hands Qt's focus to the window itself, not to the first control.
    QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(focused == nullptr || focused == window) << focused->metaObject()->className();

    const QList<QCheckBox*> checkBoxes = window->findChildren<QCheckBox*>();
    ASSERT_FALSE(checkBoxes.empty());
    QCheckBox* checkBox = checkBoxes.front();
    // Recording the state first lets the toggle check pass whichever way the preference starts.
    const bool before = checkBox->isChecked();
    checkBox->setFocus();
    QTest::keyClick(checkBox, Qt::Key_Space);
    EXPECT_NE(checkBox->isChecked(), before);
}

class PlayerWindowMenusTest : public PlayerWindowTest {
protected:
    bool isAddSubtitleFileEnabled() {
        // Emitting aboutToShow makes the File menu update its items as it would before opening, so
        // isEnabled reflects the windows open now.
        emit delegate_->fileMenu()->aboutToShow();
        return delegate_->addSubtitleFileMenuItem()->isEnabled();
    }
};

TEST_F(PlayerWindowMenusTest, AddSubtitleFileAsksThroughTheOpenPanelAndAddsTheChosenFile) {
    // No player window: nothing to add to.
    EXPECT_FALSE(isAddSubtitleFileEnabled());

    MediaPlayerWindowController* windowController = openPlayerWindow("h264-bt709.mkv");
    ASSERT_NE(windowController, nullptr);
    platform::NSWindow& window = *windowController->window();
    EXPECT_TRUE(isAddSubtitleFileEnabled());

    delegate_->addSubtitleFileMenuItem()->trigger();
    QFileDialog* dialog = nullptr;
    // The open panel appears asynchronously as a child of the player window, so it is polled until
    // a visible one exists.
    ASSERT_TRUE(pumpUntil([&] {
        const QList<QFileDialog*> dialogs = window.findChildren<QFileDialog*>();
        dialog = dialogs.empty() || !dialogs.front()->isVisible() ? nullptr : dialogs.front();
        return dialog != nullptr;
    }));
    // The name filters are joined so that a match in any one of them passes.
    EXPECT_TRUE(dialog->nameFilters().join(' ').contains("*.srt"));
    const QString file = QString::fromStdString(mediaPath("subtitles.srt"));
    dialog->setDirectory(QFileInfo(file).absolutePath());
    // The user types the name into the focused name field and presses Open.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QFileInfo(file).fileName());
    // Accepting takes the name field's text as the chosen file, as pressing Open would.
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_FALSE(dialog->isVisible());

    const auto& source = windowController->mediaPlayer()->mediaSource();
    // The subtitle file loads asynchronously, so the track list is polled until it is filled.
    ASSERT_TRUE(pumpUntil([&] { return !source->externalSubtitlesTracks().empty(); }));
    // Once the file is in and the progress sheet gone, another one can be added.
    EXPECT_TRUE(pumpUntil([&] {
        // The player window is made active on every round so the menu is judged against it, not
        // against whichever window was last active.
        QApplication::setActiveWindow(&window);
        return isAddSubtitleFileEnabled();
    }));
    // Exactly one track: the single accept added the file once.
    EXPECT_EQ(source->externalSubtitlesTracks().size(), 1u);
}

TEST_F(PlayerWindowMenusTest, SpacePlaysInThePlayerWindowUnlessAFocusedControlTakesIt) {
    MediaPlayerWindowController* windowController = openPlayerWindow("h264-aac.mkv");
    ASSERT_NE(windowController, nullptr);
    platform::NSWindow& window = *windowController->window();
    MediaPlayerControlsView& controls =
        *windowController->mediaPlayerViewController()->controlsViewController()->controlsView();
    QToolButton& playPause = *controls.playPauseButton();
    ASSERT_FALSE(playPause.isChecked());

    // Each Space toggles playback, so the second press must bring the button back to paused.
    window.setFocus();
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_TRUE(pumpUntil([&] { return playPause.isChecked(); }));
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_TRUE(pumpUntil([&] { return !playPause.isChecked(); }));

    // A focused button presses itself with Space; the player is left alone.
    QToolButton& pictureInPicture = *controls.pictureInPictureButton();
    int clicks = 0;
    QObject::connect(&pictureInPicture, &QToolButton::pressed, &pictureInPicture,
                     [&] { ++clicks; });
    // Dropping the clicked connections keeps the button's own action from running, so only the
    // pressed counter sees the key.
    QObject::disconnect(&pictureInPicture, &QToolButton::clicked, nullptr, nullptr);
    // StrongFocus lets the button hold focus so that Space reaches it rather than the window.
    pictureInPicture.setFocusPolicy(Qt::StrongFocus);
    pictureInPicture.setFocus();
    QTest::keyClick(&pictureInPicture, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    // The pause leaves time for any misrouted play request to arrive before the check that the
    // player stayed paused.
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(playPause.isChecked());
}

TEST_F(PlayerWindowMenusTest, EveryMenuKeyWorksInFullScreenWhereTheMenuBarIsHidden) {
    MediaPlayerWindowController* windowController = openPlayerWindow("h264-aac.mkv");
    ASSERT_NE(windowController, nullptr);
    platform::NSWindow& window = *windowController->window();
    window.toggleFullScreen();
    // Full screen arrives asynchronously, and the window must also be active for shortcuts to
    // reach it.
    ASSERT_TRUE(pumpUntil([&] { return window.isInFullScreen(); }) && activate(window));
    ASSERT_FALSE(window.menuWidget()->isVisible());
    // Each item counts its presses in place of what it does; the keys the window takes itself
    // (Ctrl+F, Space) are tried elsewhere.
    int keyed = 0;
    for (QMenu* menu : application_->mainMenu()) {
        for (QAction* item : menu->actions()) {
            // Items without a shortcut have nothing to press, and WidgetShortcut items fire only
            // when their own widget has focus, so both are skipped.
            if (!item->shortcut().isEmpty() && item->shortcutContext() != Qt::WidgetShortcut) {
                int presses = 0;
                // Disconnecting before and after means the item's real action never runs and the
                // counter, a local of this iteration, is not left connected.
                QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
                QObject::connect(item, &QAction::triggered, item, [&presses] { ++presses; });
                // One trigger per key sequence is expected: zero means the key was lost with the
                // hidden menu bar, two means it was handled twice.
                QTest::keySequence(&window, item->shortcut());
                EXPECT_EQ(presses, 1) << item->text().toStdString();
                QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
                ++keyed;
            }
        }
    }
    // The lower bound keeps the loop from passing vacuously if the menus lost their shortcuts.
    EXPECT_GE(keyed, 9) << "close, quit, open, preferences, steps, jumps, minimise";
}

// Reports a missing interface as a test failure naming the widget's class, and returns a reference
// so calls can be chained.
QAccessibleInterface& accessible(QWidget& widget) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(&widget);
    EXPECT_NE(interface, nullptr) << widget.metaObject()->className();
    return *interface;
}

QString accessibleName(QWidget& widget) {
    return accessible(widget).text(QAccessible::Name);
}

TEST_F(PlayerWindowMenusTest, AScreenReaderHearsANameForEveryControlAndThePlayButtonsState) {
    MediaPlayerWindowController* windowController = openPlayerWindow("h264-aac.mkv");
    ASSERT_NE(windowController, nullptr);
    platform::NSWindow& window = *windowController->window();
    MediaPlayerControlsView& controls =
        *windowController->mediaPlayerViewController()->controlsViewController()->controlsView();

    QList<QWidget*> focusable = controls.findChildren<QWidget*>();
    // All descendants of the controls view are checked, together with the view itself.
    focusable.prepend(&controls);
    int checked = 0;
    for (QWidget* control : focusable) {
        // Only controls that Tab can reach and that are shown within the window count, as a
        // keyboard user would meet them.
        if ((control->focusPolicy() & Qt::TabFocus) == 0 || !control->isVisibleTo(&window)) {
            continue;
        }
        ++checked;
        EXPECT_FALSE(accessibleName(*control).isEmpty()) << control->metaObject()->className();
        EXPECT_NE(accessible(*control).role(), QAccessible::NoRole);
    }
    // At least three controls must have been checked, so the loop cannot pass by skipping
    // everything.
    EXPECT_GE(checked, 3);
    EXPECT_EQ(accessible(controls).role(), QAccessible::Grouping);
    EXPECT_EQ(accessible(*controls.scrubber()).role(), QAccessible::Slider);

    // The name says what a press does, and changes with playback.
    QToolButton& playPause = *controls.playPauseButton();
    EXPECT_EQ(accessible(playPause).role(), QAccessible::Button);
    EXPECT_EQ(accessibleName(playPause), "Play");
    // Pressed by assistive technology, it plays as a click would.
    accessible(playPause).actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(pumpUntil([&] { return accessibleName(playPause) == "Pause"; }));
    window.setFocus();
    // The name follows the playback state either way, here after a toggle made by a key.
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_TRUE(pumpUntil([&] { return accessibleName(playPause) == "Play"; }));
}

TEST_F(PlayerWindowMenusTest, TheRateSliderReadsAsDisabledOnceNoPlayerWindowIsLeft) {
    MediaPlayerWindowController* windowController = openPlayerWindow("h264-aac.mkv");
    ASSERT_NE(windowController, nullptr);
    PlaybackRateSlider& slider = delegate_->playbackRateSlider();
    // The interface is queried anew on each call, so the current state is read.
    const auto isDisabledForScreenReaders = [&] { return accessible(slider).state().disabled; };

    // Refreshing the Controls menu is what updates the slider's enabled state.
    emit delegate_->controlsMenu()->aboutToShow();
    EXPECT_TRUE(slider.isEnabled());
    EXPECT_FALSE(isDisabledForScreenReaders());

    // QPointer because closing may delete the window, so the wait accepts either deletion or
    // hiding.
    QPointer<platform::NSWindow> window = windowController->window();
    window->close();
    ASSERT_TRUE(pumpUntil([&] { return window.isNull() || !window->isVisible(); }));
    // The menu is refreshed again so the slider is judged with no player window left.
    emit delegate_->controlsMenu()->aboutToShow();
    EXPECT_FALSE(slider.isEnabled());
    EXPECT_TRUE(isDisabledForScreenReaders());
    // Nor does the keyboard or a screen reader land on it.
    EXPECT_EQ(slider.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(accessible(slider).state().focusable);
    // A step asked for all the same changes nothing.
    const int index = slider.selectedIndex();
    // An increase asked through accessibility on the disabled slider must leave its selected index
    // as it was.
    accessible(slider).actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(slider.selectedIndex(), index);
}

}  // namespace
}  // namespace quillon::test
