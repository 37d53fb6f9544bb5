/*
 * Implements the header's UTF-8 operations either by converting to ICU strings or by walking the
 * bytes directly. Ordering goes through a per-thread pair of collators, rebuilt only when the
 * locale identifier changes: the primary one decides, and the identical-strength one is consulted
 * only when the primary reports a tie. Folding normalizes twice, with NFKC case folding and then
 * NFD, and drops non-spacing marks; the three insensitive comparisons compare folded copies.
 * Trimming and utf8SequenceAt decode bytes themselves, so malformed input ends a walk or is
 * reported as a subpart, never as an error.
 */
#include "platform/foundation/StringHelpers.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/foundation/FatalError.h"
#include "platform/foundation/Locale.h"

namespace platform {

namespace {

// ICU's fromUTF8 turns ill-formed UTF-8 into U+FFFD, so every later step sees well-formed text.
icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// Collators are costly to open and not meant to be shared between threads while comparing, so
// each thread keeps the pair for the locale it last used.
struct StandardCollators {
    std::string localeIdentifier;
    // Case-insensitive, numeric: decides the order.
    std::unique_ptr<icu::Collator> primary;
    // Identical strength: orders strings that differ only in case or width.
    std::unique_ptr<icu::Collator> tieBreak;
};

// Falls back to the root locale when the requested one can't be opened, and stops the program if
// even that fails. Both collators compare digit runs by value ("file2" before "file10") and
// normalize, so canonically equivalent strings compare equal.
std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& locale,
                                            icu::Collator::ECollationStrength strength) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    precondition(U_SUCCESS(status) && collator != nullptr, "ICU has no root collator");
    collator->setStrength(strength);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    return collator;
}

const StandardCollators& standardCollators(std::string_view localeIdentifier) {
    // Each thread owns its collators. The returned reference is only for this thread, and only
    // until a call with another locale replaces them.
    thread_local StandardCollators collators;
    // Calling with "de_DE" twice reuses the pair; a following call with "fr_FR" rebuilds both
    // collators.
    if (!collators.primary || collators.localeIdentifier != localeIdentifier) {
        // ICU's POSIX collation orders by code point, upper case before all lower case; the C
        // locale still gets the case-insensitive order of the root collation.
        std::string icuIdentifier = icuLocaleIdentifier(localeIdentifier);
        // starts_with also catches the identifier with keywords appended. An empty identifier
        // gives icu::Locale its root locale.
        if (std::string_view(icuIdentifier).starts_with("en_US_POSIX")) {
            icuIdentifier.clear();
        }
        const icu::Locale locale(icuIdentifier.c_str());
        collators.localeIdentifier = std::string(localeIdentifier);
        // SECONDARY strength ignores case differences but keeps accents, so "File" and "file" tie
        // here and tieBreak orders them.
        collators.primary = makeCollator(locale, icu::Collator::SECONDARY);
        collators.tieBreak = makeCollator(locale, icu::Collator::IDENTICAL);
    }
    return collators;
}

NSComparisonResult toComparisonResult(UCollationResult result) {
    switch (result) {
        case UCOL_LESS:
            return NSComparisonResult::orderedAscending;
        case UCOL_GREATER:
            return NSComparisonResult::orderedDescending;
        // Any other value also ends up as orderedSame.
        case UCOL_EQUAL:
            break;
    }
    return NSComparisonResult::orderedSame;
}

// Takes one of ICU's Normalizer2 getters. The instance stays owned by ICU and is never deleted
// here.
const icu::Normalizer2& normalizer(const icu::Normalizer2* (*instance)(UErrorCode&)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* result = instance(status);
    precondition(U_SUCCESS(status) && result != nullptr, "ICU normalization data is missing");
    return *result;
}

}  // namespace

bool isWhitespaceOrNewline(char32_t codePoint) {
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_WHITE_SPACE);
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    // ICU's UTF-8 macros index with 32-bit integers; a character spans at most four bytes, so
    // each step decodes inside a window of four bytes and any length works.
    constexpr std::size_t kWindow = 4;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t start = 0;
    while (start < text.size()) {
        const auto windowLength = static_cast<int32_t>(std::min(kWindow, text.size() - start));
        int32_t next = 0;
        UChar32 c = 0;
        U8_NEXT(bytes + start, next, windowLength, c);
        if (c < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(c))) {
            break;
        }
        start += static_cast<std::size_t>(next);
    }
    std::size_t end = text.size();
    // Backward walk: the window is at most the four bytes before `end` and never reaches below
    // `start`. U8_PREV moves `previous` back to the first byte of the last character inside the
    // window. For text ending in U+00A0 (two bytes), previous goes from 4 to 2, so end drops by 2.
    while (end > start) {
        const std::size_t windowStart = end - std::min(kWindow, end - start);
        auto previous = static_cast<int32_t>(end - windowStart);
        UChar32 c = 0;
        U8_PREV(bytes + windowStart, 0, previous, c);
        if (c < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(c))) {
            break;
        }
        end = windowStart + static_cast<std::size_t>(previous);
    }
    // Text that is all white space ends with start equal to end and gives an empty string.
    return std::string(text.substr(start, end - start));
}

NSComparisonResult localizedStandardCompare(std::string_view a, std::string_view b) {
    return localizedStandardCompare(a, b, currentLocaleIdentifier());
}

NSComparisonResult localizedStandardCompare(std::string_view a, std::string_view b,
                                            std::string_view localeIdentifier) {
    const auto& collators = standardCollators(localeIdentifier);
    const icu::StringPiece left(a.data(), static_cast<int32_t>(a.size()));
    const icu::StringPiece right(b.data(), static_cast<int32_t>(b.size()));
    UErrorCode status = U_ZERO_ERROR;
    // Only a primary tie reaches tieBreak, so case and width decide only between strings that are
    // otherwise equal.
    UCollationResult result = collators.primary->compareUTF8(left, right, status);
    if (U_SUCCESS(status) && result == UCOL_EQUAL) {
        result = collators.tieBreak->compareUTF8(left, right, status);
    }
    // A failure from either comparison lands here.
    if (U_FAILURE(status)) {
        // Not expected for any input; fall back to an order that is at least total.
        const int order = a.compare(b);
        result = order < 0 ? UCOL_LESS : (order > 0 ? UCOL_GREATER : UCOL_EQUAL);
    }
    return toComparisonResult(result);
}

std::string caseAndDiacriticFolded(std::string_view text) {
    static const icu::Normalizer2& caseFolding =
        normalizer(&icu::Normalizer2::getNFKCCasefoldInstance);
    static const icu::Normalizer2& decomposition = normalizer(&icu::Normalizer2::getNFDInstance);

    UErrorCode status = U_ZERO_ERROR;
    // NFKC_Casefold maps width variants and case. NFD then splits precomposed letters, so the
    // accents become separate marks: "É" gives "é", then "e" plus U+0301, and finally "e" after
    // stripping.
    const icu::UnicodeString folded = caseFolding.normalize(fromUtf8(text), status);
    const icu::UnicodeString decomposed = decomposition.normalize(folded, status);
    // `status` runs through both steps, so a failure in either one returns the input unchanged.
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) {
            stripped.append(c);
        }
        // Supplementary characters take two UTF-16 units, so the index advances by one or two.
        i += U16_LENGTH(c);
    }
    return toUtf8(stripped);
}

bool caseAndDiacriticInsensitiveHasPrefix(std::string_view text, std::string_view prefix) {
    // Each side is folded on its own. Folding can change lengths, so byte offsets of the original
    // text don't carry over.
    return std::string_view(caseAndDiacriticFolded(text))
        .starts_with(caseAndDiacriticFolded(prefix));
}

bool caseAndDiacriticInsensitiveEquals(std::string_view a, std::string_view b) {
    return caseAndDiacriticFolded(a) == caseAndDiacriticFolded(b);
}

bool caseAndDiacriticInsensitiveContains(std::string_view text, std::string_view fragment) {
    return caseAndDiacriticFolded(text).find(caseAndDiacriticFolded(fragment)) != std::string::npos;
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString string = fromUtf8(text);
    // The root locale applies no language-specific rules, such as Turkish dotless i.
    string.toLower(icu::Locale::getRoot());
    return toUtf8(string);
}

UTF8Sequence utf8SequenceAt(std::string_view text, std::size_t index) {
    // Bytes past the end read as 0, which is never a valid continuation byte. A sequence cut short
    // therefore reports its valid prefix: "\xE2\x82" at the end of text gives {0, 2}.
    const auto byte = [&](std::size_t offset) {
        return index + offset < text.size() ? static_cast<unsigned char>(text[index + offset]) : 0;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {1, 1};
    }
    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    std::size_t length = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        // Bytes 0x80–0xC1 and 0xF5–0xFF never start a character, so each one is a subpart of its
        // own.
        return {0, 1};
    }
    std::size_t valid = 1;
    while (valid < length) {
        const unsigned char next = byte(valid);
        if (next < (valid == 1 ? low : 0x80) || next > (valid == 1 ? high : 0xbf)) {
            return {0, valid};
        }
        ++valid;
    }
    return {length, length};
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace platform
