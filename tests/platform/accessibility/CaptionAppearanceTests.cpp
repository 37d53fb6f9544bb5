/*
 * Checks how CaptionAppearanceSettings turns values stored in a UserDefaults file into caption
 * appearance answers, and how the free caption functions follow whichever provider is current.
 * Each fixture test gets a new temporary directory with its own defaults file, so what one test
 * writes never reaches another. Tests write through defaults_ and read back through settings_,
 * because the settings read the same defaults object. They cover built-in answers for unset keys,
 * the split between the user and default domains, fallback with a logged warning for out-of-range
 * numbers, change notifications, and colour and language handling.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>

#include "platform/accessibility/CaptionAppearanceSettings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/NSFont.h"
#include "support/FakeCaptionAppearance.h"
#include "support/GuiApplicationEnvironment.h"

using namespace platform;

namespace {

// Members are initialised in the order they are declared: directory_ must exist before defaults_
// asks it for a file path, and defaults_ before settings_ is built over it, so reordering these
// fields would break every test.
class CaptionAppearanceSettingsTest : public ::testing::Test {
protected:
    // Stops the test before any read if no temporary directory could be made.
    void SetUp() override { ASSERT_TRUE(directory_.isValid()); }

    QTemporaryDir directory_;
    UserDefaults defaults_{directory_.filePath(QStringLiteral("defaults.conf")).toStdString()};
    CaptionAppearanceSettings settings_{defaults_};
};

// Most reads below ask the user domain, where stored values apply.
constexpr auto user = kMACaptionAppearanceDomainUser;

}  // namespace

TEST_F(CaptionAppearanceSettingsTest, UnsetKeysGiveTheBuiltInAppearance) {
    // Seeded with a behavior other than UseValue, so the check below proves the call writes the
    // out-parameter rather than leaving it as it was.
    auto behavior = kMACaptionAppearanceBehaviorUseContentIfAvailable;
    EXPECT_EQ(settings_.copyForegroundColor(user, &behavior), NSColor::whiteColor());
    EXPECT_EQ(behavior, kMACaptionAppearanceBehaviorUseValue);
    EXPECT_EQ(settings_.getForegroundOpacity(user, nullptr), 1);
    // The background colour has no built-in value, so an unset key gives an empty optional rather
    // than a colour.
    EXPECT_EQ(settings_.copyBackgroundColor(user, nullptr), std::nullopt);
    EXPECT_EQ(settings_.copyWindowColor(user, nullptr), NSColor::blackColor());
    EXPECT_EQ(settings_.getWindowOpacity(user, nullptr), 0);
    EXPECT_EQ(settings_.getTextEdgeStyle(user, nullptr), kMACaptionAppearanceTextEdgeStyleNone);
    EXPECT_EQ(settings_.getRelativeCharacterSize(user, nullptr), 1);
    EXPECT_TRUE(settings_.copyPreferredCaptioningMediaCharacteristics(user).empty());
    // With no stored list, the selected languages are the system's own list.
    EXPECT_EQ(settings_.copySelectedLanguages(user), CaptionAppearanceSettings::systemLanguages());

    // With no font keys stored, the default style's descriptor must give the same font as the
    // system font at an equal size, here 12.
    const auto descriptor =
        settings_.copyFontDescriptorForStyle(nullptr, user, kMACaptionAppearanceFontStyleDefault);
    ASSERT_TRUE(descriptor.has_value());
    EXPECT_EQ(NSFont::fontWithDescriptor(*descriptor, 12), NSFont::systemFontOfSize(12));
}

TEST_F(CaptionAppearanceSettingsTest, UserValuesAnswerOnlyInTheUserDomain) {
    defaults_.set("#FFFF00", CaptionAppearanceSettings::foregroundColorKey);
    defaults_.set(0.5, CaptionAppearanceSettings::windowOpacityKey);
    // The stored integer 4 must come back as the Uniform edge style, as checked below.
    defaults_.set(4, CaptionAppearanceSettings::textEdgeStyleKey);
    // Spaces around each entry are trimmed and the empty entry after the last comma is dropped, so
    // this gives {"fr", "en"}.
    defaults_.set("fr, en ,", CaptionAppearanceSettings::selectedLanguagesKey);
    defaults_.set(true, CaptionAppearanceSettings::fontBoldKey);

    // A six-digit colour has no alpha digits and comes back fully opaque: "#FFFF00" gives sRGB (1,
    // 1, 0, 1).
    EXPECT_EQ(settings_.copyForegroundColor(user, nullptr), NSColor::colorWithSRGBRed(1, 1, 0, 1));
    EXPECT_EQ(settings_.getWindowOpacity(user, nullptr), 0.5);
    EXPECT_EQ(settings_.getTextEdgeStyle(user, nullptr), kMACaptionAppearanceTextEdgeStyleUniform);
    EXPECT_EQ(settings_.copySelectedLanguages(user), (std::vector<std::string>{"fr", "en"}));
    EXPECT_TRUE(NSFont::fontWithDescriptor(*settings_.copyFontDescriptorForStyle(
                                               nullptr, user, kMACaptionAppearanceFontStyleDefault),
                                           12)
                    ->isBold());

    // The default domain ignores stored values and keeps giving the built-in white and zero
    // opacity.
    constexpr auto builtIn = kMACaptionAppearanceDomainDefault;
    EXPECT_EQ(settings_.copyForegroundColor(builtIn, nullptr), NSColor::whiteColor());
    EXPECT_EQ(settings_.getWindowOpacity(builtIn, nullptr), 0);

    // An empty colour turns the optional background off; an unreadable one is ignored.
    defaults_.set("", CaptionAppearanceSettings::backgroundColorKey);
    EXPECT_EQ(settings_.copyBackgroundColor(user, nullptr), std::nullopt);
    defaults_.set("not a colour", CaptionAppearanceSettings::foregroundColorKey);
    EXPECT_EQ(settings_.copyForegroundColor(user, nullptr), NSColor::whiteColor());
}

// A number out of its setting's range (a hand-edited file) would leave no caption to see; the
// built-in value stands in, and one line says which setting was set aside.
TEST_F(CaptionAppearanceSettingsTest, NumbersOutOfRangeGiveTheBuiltInValueWithALine) {
    // Each string fails in its own way: not a number, far too large, negative, very large and
    // zero. Each must give the built-in size 1 and exactly one log line naming the full key.
    for (const char* text : {"nan", "1e308", "-2", "100000", "0"}) {
        defaults_.set(std::string(text), CaptionAppearanceSettings::relativeCharacterSizeKey);
        // A new capture on each pass keeps the count to the lines written by this single read.
        ScopedLogCapture log;
        EXPECT_EQ(settings_.getRelativeCharacterSize(user, nullptr), 1) << text;
        ASSERT_EQ(log.lines().size(), 1u) << text;
        EXPECT_NE(log.lines()[0].find("MACaptionAppearanceRelativeCharacterSize"),
                  std::string::npos);
        EXPECT_EQ(log.levelOf("RelativeCharacterSize"), LogLevel::warning);
    }
    // An in-range number stored as a string is parsed and returned as is.
    defaults_.set(std::string("2.5"), CaptionAppearanceSettings::relativeCharacterSizeKey);
    EXPECT_EQ(settings_.getRelativeCharacterSize(user, nullptr), 2.5);

    // Two settings out of range, a negative opacity and a NaN radius, fall back to 1 and 0 and
    // give one line each, two in all.
    defaults_.set(-2.0, CaptionAppearanceSettings::foregroundOpacityKey);
    defaults_.set(std::string("nan"), CaptionAppearanceSettings::windowRoundedCornerRadiusKey);
    ScopedLogCapture log;
    EXPECT_EQ(settings_.getForegroundOpacity(user, nullptr), 1);
    EXPECT_EQ(settings_.getWindowRoundedCornerRadius(user, nullptr), 0);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(CaptionAppearanceSettingsTest, ChangingASettingPostsTheChangeNotification) {
    std::atomic<int> changes = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        kMACaptionAppearanceSettingsChangedNotification, nullptr,
        [&](const Notification&) { ++changes; });
    // Only a real change to a caption key posts: a first write counts once, the same value again
    // or a write to another key adds nothing, and removing the key counts again.
    defaults_.set(2.0, CaptionAppearanceSettings::relativeCharacterSizeKey);
    EXPECT_EQ(changes, 1);
    defaults_.set(2.0, CaptionAppearanceSettings::relativeCharacterSizeKey);
    EXPECT_EQ(changes, 1) << "writing the same value changes nothing";
    defaults_.set("unrelated", "SomeOtherKey");
    EXPECT_EQ(changes, 1);
    defaults_.removeObject(CaptionAppearanceSettings::relativeCharacterSizeKey);
    EXPECT_EQ(changes, 2);
}

TEST(CaptionAppearanceColorTest, ParsesAndFormatsHexColours) {
    // Lowercase hex digits are accepted. A padded eight-digit value without '#' is trimmed and
    // read with its alpha, so " 00000000 " is fully clear. Five digits or non-hex digits give no
    // colour.
    EXPECT_EQ(CaptionAppearanceSettings::parseColor("#ff0000"),
              NSColor::colorWithSRGBRed(1, 0, 0, 1));
    EXPECT_EQ(CaptionAppearanceSettings::parseColor(" 00000000 "), NSColor::clearColor());
    EXPECT_EQ(CaptionAppearanceSettings::parseColor("#12345"), std::nullopt);
    EXPECT_EQ(CaptionAppearanceSettings::parseColor("#GGGGGG"), std::nullopt);
    const NSColor color = NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 0.8);
    // Channels scale to 0–255 and are written as uppercase hex with alpha: 0.2→51→33, 0.4→102→66,
    // 0.6→153→99, 0.8→204→CC. Parsing the text then gives back the same colour.
    EXPECT_EQ(CaptionAppearanceSettings::formatColor(color), "#336699CC");
    EXPECT_EQ(CaptionAppearanceSettings::parseColor(CaptionAppearanceSettings::formatColor(color)),
              color);
}

TEST(CaptionAppearanceLanguagesTest, SystemLanguagesAreCanonicalAndUnique) {
    const auto languages = CaptionAppearanceSettings::systemLanguages();
    // Each system language must appear once and contain no underscore.
    for (const std::string& language : languages) {
        EXPECT_EQ(std::count(languages.begin(), languages.end(), language), 1) << language;
        EXPECT_EQ(language.find('_'), std::string::npos) << language;
    }
}

TEST(CaptionAppearanceProviderTest, TheFunctionsAskTheCurrentProvider) {
    auto fake = std::make_shared<FakeCaptionAppearance>();
    std::atomic<int> changes = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        kMACaptionAppearanceSettingsChangedNotification, nullptr,
        [&](const Notification&) { ++changes; });

    // Installing a provider posts the change notification, and so does each setValues on the fake.
    // That is why the count goes 1, 2 and then 3 once the provider is cleared.
    setCurrentCaptionAppearanceProvider(fake);
    EXPECT_EQ(changes, 1);
    auto values = fake->values();
    values.selectedLanguages = {"de"};
    values.preferredCaptioningMediaCharacteristics = {
        MAMediaCharacteristicTranscribesSpokenDialogForAccessibility};
    values.preferredAudibleMediaCharacteristics = {
        MAMediaCharacteristicDescribesVideoForAccessibility};
    values.textEdgeStyle = kMACaptionAppearanceTextEdgeStyleRaised;
    fake->setValues(values);
    EXPECT_EQ(changes, 2);

    // These free functions take their answers from the fake that is now current, not from a
    // defaults file.
    EXPECT_EQ(MACaptionAppearanceCopySelectedLanguages(kMACaptionAppearanceDomainUser),
              std::vector<std::string>{"de"});
    EXPECT_EQ(
        MACaptionAppearanceCopyPreferredCaptioningMediaCharacteristics(
            kMACaptionAppearanceDomainUser),
        std::vector<std::string>{MAMediaCharacteristicTranscribesSpokenDialogForAccessibility});
    EXPECT_EQ(MAAudibleMediaCopyPreferredCharacteristics(),
              std::vector<std::string>{MAMediaCharacteristicDescribesVideoForAccessibility});
    EXPECT_EQ(MACaptionAppearanceGetTextEdgeStyle(kMACaptionAppearanceDomainUser, nullptr),
              kMACaptionAppearanceTextEdgeStyleRaised);

    // Clearing the provider posts a change, and the provider then reported is no longer the fake.
    setCurrentCaptionAppearanceProvider(nullptr);
    EXPECT_EQ(changes, 3);
    EXPECT_NE(currentCaptionAppearanceProvider(), fake);
}
