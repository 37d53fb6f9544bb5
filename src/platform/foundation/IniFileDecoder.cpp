/*
 * Reads the text of a settings file in the INI form that QSettings writes into a map from
 * "group/key" names to QVariant values, and notes the first line it cannot read. Decoder splits
 * the text into lines; readLine drops comments, finds the '=' and hands a bracketed line to
 * readGroup, which sets the prefix that later keys get. unescapedKey undoes the escapes of keys
 * and group names, ValueReader those of values and splits lists at commas, and variantOfText and
 * variantOfList turn the "@" forms into typed values. A faulty line is skipped, and the lines
 * after it are still read.
 */
#include "platform/foundation/IniFileDecoder.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringDecoder>
#include <QStringList>
#include <QUtf8StringView>
#include <QVariantList>

#include <fmt/format.h>

#include "platform/foundation/StringHelpers.h"

namespace platform {

namespace {

int octalValue(char c) {
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

QString fromUtf8(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A key or a group's name: '\' is '/', %XX and %UXXXX are the characters they number, and a '%'
// that numbers none is itself.
QString unescapedKey(std::string_view bytes) {
    // Examples: "a\b" gives "a/b", "a%20b" gives "a b", "%U00e9" gives "é", and "%zz" stays "%zz",
    // as a failed number keeps the '%' and reads on from the next character.
    const QString text = fromUtf8(bytes);
    QString key;
    key.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            key += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i == text.size() - 1) {
            key += c;
            ++i;
            continue;
        }
        // "%U" needs four hex digits after it and '%' two; with too few characters left, ok stays
        // false and the '%' is kept.
        const bool isWide = text.at(i + 1) == u'U';
        const qsizetype first = i + (isWide ? 2 : 1);
        const qsizetype digits = isWide ? 4 : 2;
        bool ok = false;
        const ushort code = first + digits <= text.size()
                                ? QStringView(text).sliced(first, digits).toUShort(&ok, 16)
                                : 0;
        if (!ok) {
            key += u'%';
            ++i;
            continue;
        }
        key += QChar(code);
        i = first + digits;
    }
    return key;
}

// A value's text with its escapes and quotation marks undone; a list where a ',' stands outside
// quotation marks. Blanks around an item go unless quoted or escaped.
class ValueReader {
public:
    explicit ValueReader(std::string_view bytes) : bytes_(bytes) {}

    // Whether the value is a list; `text` or `list` holds it.
    bool read(QString& text, QStringList& list) {
        // Example: ` a , "b " ` reads as the list ["a", "b "]. The run "a " is chopped at the
        // comma; the quotation marks set isQuoted_, so the blank in "b " stays.
        skipBlanks();
        protectedLength_ = 0;
        while (i_ < bytes_.size()) {
            const char c = bytes_[i_];
            if (c == '\\') {
                if (!readEscape(text)) {
                    return finish(text, list);
                }
            } else if (c == '"') {
                ++i_;
                isQuoted_ = true;
                isInQuotes_ = !isInQuotes_;
                if (!isInQuotes_) {
                    skipBlanks();
                    protectedLength_ = text.size();
                }
            } else if (c == ',' && !isInQuotes_) {
                chopBlanks(text);
                isList_ = true;
                list.append(text);
                text.clear();
                isQuoted_ = false;
                ++i_;
                skipBlanks();
                protectedLength_ = 0;
            } else {
                std::size_t end = i_ + 1;
                while (end < bytes_.size() && bytes_[end] != '\\' && bytes_[end] != '"' &&
                       bytes_[end] != ',') {
                    ++end;
                }
                // A run ends only at '\', '"' or ',', all single bytes, so a multibyte character
                // is never split between two decodes.
                text += QString(utf8_.decode(
                    QByteArrayView(bytes_.data() + i_, static_cast<qsizetype>(end - i_))));
                i_ = end;
            }
        }
        chopBlanks(text);
        return finish(text, list);
    }

private:
    void skipBlanks() {
        while (i_ < bytes_.size() && isBlank(bytes_[i_])) {
            ++i_;
        }
    }

    // Trailing blanks, but for those quoted or escaped.
    void chopBlanks(QString& text) const {
        // Once an item has held a quotation mark, none of its trailing blanks are chopped;
        // otherwise only those past protectedLength_ go.
        if (isQuoted_) {
            return;
        }
        while (text.size() > protectedLength_ && (text.back() == u' ' || text.back() == u'\t')) {
            text.chop(1);
        }
    }

    // A value with no comma outside quotation marks returns false and leaves its text in `text`; a
    // list gets its last item appended here.
    bool finish(QString& text, QStringList& list) const {
        if (isList_) {
            list.append(text);
        }
        return isList_;
    }

    // Reads the escape at the backslash; false when the value ends within it.
    bool readEscape(QString& text) {
        // Returns false for a backslash that ends the value, or for a numeric escape that runs to
        // the value's end; read() then finishes without chopping blanks. A simple escape always
        // returns true.
        ++i_;
        if (i_ >= bytes_.size()) {
            return false;
        }
        const char c = bytes_[i_++];
        static constexpr std::pair<char, char> simple[] = {
            {'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'},  {'t', '\t'},
            {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'},
        };
        for (const auto& [name, character] : simple) {
            if (c == name) {
                text += QLatin1Char(character);
                protectedLength_ = text.size();
                return true;
            }
        }
        if (c == 'x' || octalValue(c) >= 0) {
            const bool isHex = c == 'x';
            if (isHex && (i_ >= bytes_.size() || hexDigitValue(bytes_[i_]) < 0)) {
                // "\x" without a digit stands for nothing.
                protectedLength_ = text.size();
                return i_ < bytes_.size();
            }
            // As many digits as follow, the code wrapping at 16 bits.
            char16_t code = isHex ? 0 : static_cast<char16_t>(octalValue(c));
            while (i_ < bytes_.size()) {
                const int digit = isHex ? hexDigitValue(bytes_[i_]) : octalValue(bytes_[i_]);
                if (digit < 0) {
                    break;
                }
                code = static_cast<char16_t>(code * (isHex ? 16 : 8) + digit);
                ++i_;
            }
            text += QChar(code);
            protectedLength_ = text.size();
            return i_ < bytes_.size();
        }
        // Any other character after a backslash is dropped with it.
        protectedLength_ = text.size();
        return true;
    }

    std::string_view bytes_;
    std::size_t i_ = 0;
    // isInQuotes_ tells whether the reader is between quotation marks now; isQuoted_ whether the
    // current item has held any, and is reset at each list comma.
    bool isInQuotes_ = false;
    bool isQuoted_ = false;
    bool isList_ = false;
    // The length of the text that trailing blanks are not chopped from.
    qsizetype protectedLength_ = 0;
    QStringDecoder utf8_{QStringDecoder::Utf8};
};

// "@Rect(1 2 3 4)": the words between the parentheses.
QStringList arguments(const QString& text, qsizetype openingParenthesis) {
    // For "@Rect(1 2 3 4)" with its parenthesis at 5 this gives ["1", "2", "3", "4"]. Two spaces
    // in a row give an empty word, so the caller's count check fails and the text stays text.
    QStringList words;
    QString word;
    for (qsizetype i = openingParenthesis + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u')') {
            words.append(word);
        } else if (c == u' ') {
            words.append(word);
            word.clear();
        } else {
            word.append(c);
        }
    }
    return words;
}

// The typed value of a text: the "@" forms, or the text with a leading "@@" made one.
QVariant variantOfText(const QString& text) {
    // Examples: "@Rect(1 2 3 4)" gives a QRect, "@@x" gives "@x", and "@Foo" or "@Size(1)" stays
    // text as it is.
    if (!text.startsWith(u'@')) {
        return text;
    }
    if (text.endsWith(u')')) {
        if (text.startsWith(QLatin1String("@ByteArray("))) {
            // toLatin1 maps each character back to one byte, as the text holds the raw bytes one
            // per character.
            return QStringView(text).sliced(11).chopped(1).toLatin1();
        }
        if (text.startsWith(QLatin1String("@String("))) {
            return QStringView(text).sliced(8).chopped(1).toString();
        }
        const bool isDateTime = text.startsWith(QLatin1String("@DateTime("));
        if (isDateTime || text.startsWith(QLatin1String("@Variant("))) {
            QByteArray bytes = QStringView(text).sliced(isDateTime ? 10 : 9).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            stream.setVersion(isDateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant value;
            stream >> value;
            return value;
        }
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList numbers = arguments(text, 5);
            if (numbers.size() == 4) {
                return QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(),
                             numbers[3].toInt());
            }
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList numbers = arguments(text, 5);
            if (numbers.size() == 2) {
                return QSize(numbers[0].toInt(), numbers[1].toInt());
            }
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList numbers = arguments(text, 6);
            if (numbers.size() == 2) {
                return QPoint(numbers[0].toInt(), numbers[1].toInt());
            }
        } else if (text == QLatin1String("@Invalid()")) {
            return {};
        }
    }
    if (text.startsWith(QLatin1String("@@"))) {
        return text.sliced(1);
    }
    return text;
}

// A list of texts, or of typed values when one item is an "@" form.
QVariant variantOfList(const QStringList& items) {
    // An item with a single leading '@' makes every item a typed value, read from the unchanged
    // items; otherwise each "@@" loses one '@'. ["@@a", "b"] gives the texts ["@a", "b"]; ["@@a",
    // "@Size(1 2)"] gives the text "@a" and QSize(1, 2).
    QStringList texts = items;
    for (QString& text : texts) {
        if (!text.startsWith(u'@')) {
            continue;
        }
        if (text.size() < 2 || text.at(1) != u'@') {
            QVariantList values;
            values.reserve(items.size());
            for (const QString& item : items) {
                values.append(variantOfText(item));
            }
            return values;
        }
        text.remove(0, 1);
    }
    return texts;
}

QVariant variantOfValue(std::string_view bytes) {
    QString text;
    QStringList list;
    return ValueReader(bytes).read(text, list) ? variantOfList(list) : variantOfText(text);
}

// What is wrong with the bytes of a line, if they are no text.
std::optional<std::string> textFault(std::string_view line) {
    // A tab is allowed; '\r' and '\n' never reach here, as the lines are split at them.
    for (const char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            return "holds control characters";
        }
    }
    if (!QUtf8StringView(line.data(), static_cast<qsizetype>(line.size())).isValidUtf8()) {
        return "holds bytes that are not UTF-8 text";
    }
    return std::nullopt;
}

class Decoder {
public:
    IniFileContents decode(std::string_view text) {
        if (text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        }
        int number = 0;
        while (!text.empty()) {
            // "\r\n" counts as one break, and a lone '\r' or '\n' as one each: "a\r\nb\rc" gives
            // the lines a, b and c, numbered 1 to 3. Only a last line with no break after it is
            // read with isEnded false.
            const std::size_t end = text.find_first_of("\r\n");
            const std::string_view line = text.substr(0, end);
            std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
            if (end != std::string_view::npos && text[end] == '\r' && next < text.size() &&
                text[next] == '\n') {
                ++next;
            }
            text.remove_prefix(next);
            readLine(line, ++number, end != std::string_view::npos);
        }
        return std::move(contents_);
    }

private:
    // Only the first fault is kept; later faulty lines are skipped without a note.
    void fail(int line, std::string what) {
        if (!contents_.fault) {
            contents_.fault = IniFileContents::Fault{line, std::move(what)};
        }
    }

    // `isEnded`: a line follows, which QSettings would read on into from an open quotation
    // mark or escape.
    void readLine(std::string_view line, int number, bool isEnded) {
        if (auto fault = textFault(line)) {
            fail(number, *fault);
            return;
        }
        while (!line.empty() && isBlank(line.front())) {
            line.remove_prefix(1);
        }
        if (line.empty() || line.front() == ';') {
            return;
        }
        // Where the key ends and where a comment begins, outside quotation marks.
        std::size_t equals = std::string_view::npos;
        bool isInQuotes = false;
        bool endsInEscape = false;
        // A backslash skips the character after it, so an escaped '"', '=' or ';' counts for
        // nothing here. In `k = "a;b" ; note` the quoted ';' stays and the line is cut at the
        // second ';'.
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                isInQuotes = !isInQuotes;
            } else if (c == '\\') {
                endsInEscape = ++i >= line.size();
            } else if (c == '=' && !isInQuotes && equals == std::string_view::npos) {
                equals = i;
            } else if (c == ';' && !isInQuotes) {
                line = line.substr(0, i);
                break;
            }
        }
        // On a last line with no break after it, an open quotation mark or a final backslash is
        // left to ValueReader.
        if (isEnded && isInQuotes) {
            fail(number, "has a quotation mark that is never closed");
            return;
        }
        if (isEnded && endsInEscape) {
            fail(number, "ends in a backslash");
            return;
        }
        // line is not empty here: its first character is neither a blank nor ';', so the cut for a
        // comment never reaches it.
        if (line.front() == '[') {
            readGroup(line, number);
            return;
        }
        // After a group line without its ']', keys are dropped without a fault until a group line
        // that can be read.
        if (!isInGroup_) {
            return;
        }
        if (equals == std::string_view::npos) {
            fail(number, "holds no “=” between a key and its value");
            return;
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        if (key.empty()) {
            fail(number, "holds no key before its “=”");
            return;
        }
        // In group "a/", the key "b%20c" is stored as "a/b c"; a key given again replaces the
        // earlier value.
        contents_.values.insert_or_assign(group_ + unescapedKey(key),
                                          variantOfValue(line.substr(equals + 1)));
    }

    void readGroup(std::string_view line, int number) {
        // Text after the ']' is ignored. find starts at the '[' at 0, so close is at least 1 and
        // close - 1 never wraps.
        const std::size_t close = line.find(']');
        isInGroup_ = close != std::string_view::npos;
        if (!isInGroup_) {
            fail(number, "holds a group's name without its “]”");
            return;
        }
        const std::string_view name = trimmed(line.substr(1, close - 1));
        const QByteArrayView bytes(name.data(), static_cast<qsizetype>(name.size()));
        // "[General]" in any case is the top level, with no prefix; "[%General]" names a group
        // literally called "General", its name taken as it is, without unescaping.
        if (bytes.compare("general", Qt::CaseInsensitive) == 0) {
            group_.clear();
        } else if (bytes.compare("%general", Qt::CaseInsensitive) == 0) {
            group_ = fromUtf8(name.substr(1)) + u'/';
        } else {
            group_ = unescapedKey(name) + u'/';
        }
    }

    IniFileContents contents_;
    // "" for [General], else the group's name and '/'.
    QString group_;
    // False after a group's name that could not be read: its keys belong to no known group.
    bool isInGroup_ = true;
};

}  // namespace

std::string IniFileContents::Fault::description() const {
    return fmt::format("line {} {}", line, what);
}

// A fresh Decoder for each call, so no group, fault or value carries over from one text to the
// next.
IniFileContents decodeIniFile(std::string_view text) {
    return Decoder().decode(text);
}

}  // namespace platform
