/*
 * Serves caption appearance settings—font, colours, opacities, corner radius, edge style,
 * character size, display type and language lists—from UserDefaults. Each getter takes a domain:
 * only the user domain reads stored values, and any other domain gets the built-in fallback.
 * Stored values go through small parsers: hex colours, range-checked numbers with a logged
 * fallback, and comma-separated lists. Getters that take a behavior pointer report UseValue
 * through it when it is not null. The constructor observes every key so that any change posts the
 * settings-changed notification.
 */
#include "platform/accessibility/CaptionAppearanceSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <QLocale>
#include <QStringList>

#include "platform/foundation/Locale.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/NSFont.h"

namespace platform {
namespace {

// A null pointer is allowed; the behavior is then not reported.
void reportUseValue(MACaptionAppearanceBehavior* behavior) {
    if (behavior) {
        *behavior = kMACaptionAppearanceBehaviorUseValue;
    }
}

std::string trimmed(std::string_view text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    // Each character is cast to unsigned char, since std::isspace is undefined for negative values
    // other than EOF.
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Sizes beyond these leave no caption readable: a line too small to see, or one larger than
// the picture.
constexpr double kMinimumRelativeCharacterSize = 0.25;
constexpr double kMaximumRelativeCharacterSize = 4;
// A radius rounds the box no further than a pill, however large.
constexpr double kMaximumCornerRadius = std::numeric_limits<double>::infinity();

// The two monospaced styles take the fixed-pitch font; every other style takes the system font.
bool isMonospacedStyle(MACaptionAppearanceFontStyle style) {
    return style == kMACaptionAppearanceFontStyleMonospacedWithSerif ||
           style == kMACaptionAppearanceFontStyleMonospacedWithoutSerif;
}

}  // namespace

CaptionAppearanceSettings::CaptionAppearanceSettings(UserDefaults& defaults) : defaults_(defaults) {
    for (const char* key :
         {fontFamilyKey, fontBoldKey, fontItalicKey, foregroundColorKey, foregroundOpacityKey,
          backgroundColorKey, backgroundOpacityKey, windowColorKey, windowOpacityKey,
          windowRoundedCornerRadiusKey, textEdgeStyleKey, relativeCharacterSizeKey, displayTypeKey,
          selectedLanguagesKey, preferredCaptioningMediaCharacteristicsKey,
          preferredAudibleMediaCharacteristicsKey}) {
        // A change to any listed key posts the same notification; each observation's handle is
        // kept in observations_.
        observations_.push_back(defaults_.observe(key, [](const auto&) {
            NotificationCenter::defaultCenter().post(
                kMACaptionAppearanceSettingsChangedNotification);
        }));
    }
}

std::optional<NSColor> CaptionAppearanceSettings::parseColor(const std::string& text) {
    std::string hex = trimmed(text);
    // A leading '#' is optional, and surrounding spaces are trimmed.
    if (!hex.empty() && hex.front() == '#') {
        hex.erase(0, 1);
    }
    // Only 6 or 8 hex digits pass; "#FF8000" gives red 1, green 128/255 (about 0.502), blue 0, and
    // alpha 1 since it has no fourth pair.
    if ((hex.size() != 6 && hex.size() != 8) ||
        !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return std::nullopt;
    }
    const auto component = [&](std::size_t index) {
        return static_cast<CGFloat>(std::stoi(hex.substr(index * 2, 2), nullptr, 16)) / 255.0;
    };
    return NSColor::colorWithSRGBRed(component(0), component(1), component(2),
                                     hex.size() == 8 ? component(3) : 1.0);
}

std::string CaptionAppearanceSettings::formatColor(const NSColor& color) {
    const auto byte = [](CGFloat value) {
        // Clamped to 0–1 and rounded: 0.5 × 255 + 0.5 = 128, written "80"; alpha is always
        // written, so the output has eight digits.
        return static_cast<int>(std::clamp(value, 0.0, 1.0) * 255.0 + 0.5);
    };
    return fmt::format("#{:02X}{:02X}{:02X}{:02X}", byte(color.redComponent()),
                       byte(color.greenComponent()), byte(color.blueComponent()),
                       byte(color.alphaComponent()));
}

std::vector<std::string> CaptionAppearanceSettings::systemLanguages() {
    std::vector<std::string> languages;
    // Keeps the first occurrence only, so the order follows the system's UI languages.
    const auto add = [&](const std::string& language) {
        if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
            languages.push_back(language);
        }
    };
    for (const QString& uiLanguage : QLocale::system().uiLanguages()) {
        const auto identifier = canonicalLanguageIdentifier(uiLanguage.toStdString());
        if (!identifier) {
            continue;
        }
        // Both the full identifier and its language code go in, each once.
        add(*identifier);
        if (const auto language = languageCode(*identifier)) {
            add(*language);
        }
    }
    return languages;
}

std::optional<UserDefaults::Value> CaptionAppearanceSettings::userValue(
    MACaptionAppearanceDomain domain, const char* key) const {
    // Every non-user domain looks as if nothing were stored, so each getter falls back to its
    // default.
    if (domain != kMACaptionAppearanceDomainUser) {
        return std::nullopt;
    }
    return defaults_.objectForKey(key);
}

double CaptionAppearanceSettings::number(MACaptionAppearanceDomain domain, const char* key,
                                         double fallback, double minimum, double maximum) const {
    if (!userValue(domain, key)) {
        return fallback;
    }
    // A maximum of infinity makes the message read "of 0 or more"; with a window opacity of 1.5
    // and range 0 to 1, the message reads "from 0 to 1" and 0 is returned.
    const double value = defaults_.doubleForKey(key);
    // Written as a negation, so that NaN is out too.
    if (!(value >= minimum && value <= maximum)) {
        const std::string range = std::isinf(maximum)
                                      ? fmt::format("of {} or more", minimum)
                                      : fmt::format("from {} to {}", minimum, maximum);
        logWarning("The caption setting {} is {}, not a number {}: {} is used instead.", key, value,
                   range, fallback);
        return fallback;
    }
    return value;
}

std::optional<NSColor> CaptionAppearanceSettings::color(MACaptionAppearanceDomain domain,
                                                        const char* key,
                                                        std::optional<NSColor> fallback) const {
    if (!userValue(domain, key)) {
        return fallback;
    }
    const auto text = defaults_.stringForKey(key);
    // An empty value turns an optional colour off; an unreadable one is ignored.
    if (!text || trimmed(*text).empty()) {
        return std::nullopt;
    }
    if (auto parsed = parseColor(*text)) {
        return parsed;
    }
    // Text that is neither empty nor a valid hex colour keeps the fallback.
    return fallback;
}

std::vector<std::string> CaptionAppearanceSettings::list(MACaptionAppearanceDomain domain,
                                                         const char* key) const {
    std::vector<std::string> items;
    if (!userValue(domain, key)) {
        return items;
    }
    const std::string text = defaults_.stringForKey(key).value_or("");
    std::size_t start = 0;
    // "en, fr,,de" gives "en", "fr" and "de": the empty item between the commas is skipped, and
    // the last item ends at the string's end.
    while (start <= text.size()) {
        // When no comma is left, find's npos is clamped to the size, so the last item is taken and
        // start moves past the end.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string item = trimmed(std::string_view(text).substr(start, comma - start));
        if (!item.empty()) {
            items.push_back(std::move(item));
        }
        start = comma + 1;
    }
    return items;
}

std::optional<NSFontDescriptor> CaptionAppearanceSettings::copyFontDescriptorForStyle(
    MACaptionAppearanceBehavior* behavior, MACaptionAppearanceDomain domain,
    MACaptionAppearanceFontStyle fontStyle) {
    reportUseValue(behavior);
    NSFontDescriptor descriptor;
    // The user's family applies to the default style; the others keep the desktop's choice.
    const bool userStyle = fontStyle == kMACaptionAppearanceFontStyleDefault;
    // Bold and italic below follow the same rule: only the default style reads the user's stored
    // values.
    if (userStyle && userValue(domain, fontFamilyKey)) {
        descriptor.name = trimmed(defaults_.stringForKey(fontFamilyKey).value_or(""));
    }
    // An empty or missing family falls back to the desktop font for the style, with its size
    // cleared to 0.
    if (descriptor.name.empty()) {
        const NSFont font = isMonospacedStyle(fontStyle) ? NSFont::userFixedPitchFontOfSize(0)
                                                         : NSFont::systemFontOfSize(0);
        descriptor = font.fontDescriptor();
        descriptor.pointSize = 0;
    }
    // Only a stored true value adds the trait; a stored false value adds nothing to the font's own
    // traits.
    if (userStyle && userValue(domain, fontBoldKey) && defaults_.boolForKey(fontBoldKey)) {
        descriptor.symbolicTraits |= NSFontDescriptorTraitBold;
    }
    if (userStyle && userValue(domain, fontItalicKey) && defaults_.boolForKey(fontItalicKey)) {
        descriptor.symbolicTraits |= NSFontDescriptorTraitItalic;
    }
    return descriptor;
}

std::optional<NSColor> CaptionAppearanceSettings::copyForegroundColor(
    MACaptionAppearanceDomain domain, MACaptionAppearanceBehavior* behavior) {
    reportUseValue(behavior);
    // White when nothing is stored; the caller reads a stored empty value as no colour.
    return color(domain, foregroundColorKey, NSColor::whiteColor());
}

CGFloat CaptionAppearanceSettings::getForegroundOpacity(MACaptionAppearanceDomain domain,
                                                        MACaptionAppearanceBehavior* behavior) {
    reportUseValue(behavior);
    return number(domain, foregroundOpacityKey, 1, 0, 1);
}

std::optional<NSColor> CaptionAppearanceSettings::copyBackgroundColor(
    MACaptionAppearanceDomain domain, MACaptionAppearanceBehavior* behavior) {
    reportUseValue(behavior);
    // The only colour with no fallback, so nothing stored means no background colour.
    return color(domain, backgroundColorKey, std::nullopt);
}

CGFloat CaptionAppearanceSettings::getBackgroundOpacity(MACaptionAppearanceDomain domain,
                                                        MACaptionAppearanceBehavior* behavior) {
    reportUseValue(behavior);
    return number(domain, backgroundOpacityKey, 1, 0, 1);
}

std::optional<NSColor> CaptionAppearanceSettings::copyWindowColor(
    MACaptionAppearanceDomain domain, MACaptionAppearanceBehavior* behavior) {
    reportUseValue(behavior);
    return color(domain, windowColorKey, NSColor::blackColor());
}

CGFloat CaptionAppearanceSettings::getWindowOpacity(MACaptionAppearanceDomain domain,
                                                    MACaptionAppearanceBehavior* behavior) {
    reportUseValue(behavior);
    // Defaults to 0, so the window is see-through unless the user sets an opacity.
    return number(domain, windowOpacityKey, 0, 0, 1);
}

CGFloat CaptionAppearanceSettings::getWindowRoundedCornerRadius(
    MACaptionAppearanceDomain domain, MACaptionAppearanceBehavior* behavior) {
    reportUseValue(behavior);
    return number(domain, windowRoundedCornerRadiusKey, 0, 0, kMaximumCornerRadius);
}

MACaptionAppearanceTextEdgeStyle CaptionAppearanceSettings::getTextEdgeStyle(
    MACaptionAppearanceDomain domain, MACaptionAppearanceBehavior* behavior) {
    reportUseValue(behavior);
    // Nothing stored means no edge; a stored integer is cast to the style as it is.
    if (!userValue(domain, textEdgeStyleKey)) {
        return kMACaptionAppearanceTextEdgeStyleNone;
    }
    return static_cast<MACaptionAppearanceTextEdgeStyle>(defaults_.integerForKey(textEdgeStyleKey));
}

CGFloat CaptionAppearanceSettings::getRelativeCharacterSize(MACaptionAppearanceDomain domain,
                                                            MACaptionAppearanceBehavior* behavior) {
    reportUseValue(behavior);
    // Stored sizes outside 0.25 to 4 are logged and replaced by 1.
    return number(domain, relativeCharacterSizeKey, 1, kMinimumRelativeCharacterSize,
                  kMaximumRelativeCharacterSize);
}

MACaptionAppearanceDisplayType CaptionAppearanceSettings::getDisplayType(
    MACaptionAppearanceDomain domain) {
    if (!userValue(domain, displayTypeKey)) {
        return kMACaptionAppearanceDisplayTypeAutomatic;
    }
    return static_cast<MACaptionAppearanceDisplayType>(defaults_.integerForKey(displayTypeKey));
}

std::vector<std::string> CaptionAppearanceSettings::copySelectedLanguages(
    MACaptionAppearanceDomain domain) {
    // A stored key, even an empty one, replaces the system languages.
    if (userValue(domain, selectedLanguagesKey)) {
        return list(domain, selectedLanguagesKey);
    }
    return systemLanguages();
}

std::vector<std::string> CaptionAppearanceSettings::copyPreferredCaptioningMediaCharacteristics(
    MACaptionAppearanceDomain domain) {
    return list(domain, preferredCaptioningMediaCharacteristicsKey);
}

std::vector<std::string> CaptionAppearanceSettings::copyPreferredAudibleMediaCharacteristics() {
    // Always reads the user domain; there is no domain parameter.
    return list(kMACaptionAppearanceDomainUser, preferredAudibleMediaCharacteristicsKey);
}

}  // namespace platform
