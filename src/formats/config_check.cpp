#include "formats/config_check.h"

#include "formats/config_lines.h"
#include "formats/key_match.h"

#include <QVarLengthArray>
#include <QtGlobal>
#include <array>
#include <sodium.h>
#include <string>
#include <vector>

namespace {

constexpr std::array commandKeys { QLatin1StringView("preup"), QLatin1StringView("postup"),
    QLatin1StringView("predown"), QLatin1StringView("postdown"), QLatin1StringView("privatekey") };
constexpr int privateKeyIndex = 4;
// Longest name above; a first word with more code points cannot be one of them.
constexpr int longestKey = 10;

const QLatin1StringView interfaceHeader("[interface]");

bool isSeparator(char32_t c)
{
    if (c < 0x80) return c == U'=' || c == U' ' || (c >= U'\t' && c <= U'\r');
    return QChar::isSpace(c);
}

// The first word of a line, split at "=" and whitespace, with format
// characters (zero-width spaces, joiners, byte-order marks) removed so that
// they cannot disguise a key. Index into commandKeys, or -1.
int firstWordMatch(QStringView line)
{
    QVarLengthArray<char16_t, 2 * longestKey + 2> word;
    int codePoints = 0;
    bool started = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        char32_t c = line[i].unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(line[i], line[i + 1]);
            units = 2;
        }
        // No format character lies below U+00AD (soft hyphen).
        if (c >= 0xAD && QChar::category(c) == QChar::Other_Format) {
            i += units - 1;
            continue;
        }
        if (isSeparator(c)) {
            if (started) break;
            continue;
        }
        started = true;
        if (++codePoints > longestKey) return -1;
        for (qsizetype k = 0; k < units; ++k)
            word.append(line[i + k].unicode());
        i += units - 1;
    }
    if (word.isEmpty()) return -1;
    return lowerMatch(QStringView(word.constData(), word.size()), commandKeys);
}

} // namespace

ConfigCheck::Word ConfigCheck::firstWord(QStringView content)
{
    // Every word looked for begins with "p": most lines are settled by their first letter.
    if (!content.isEmpty()) {
        const char16_t first = content.front().unicode();
        if (first < 0x80 && first != u'p' && first != u'P' && !isSeparator(first)) return Word::other;
    }
    // A word of ASCII letters ended by a separator holds no format character:
    // it is matched where it stands. Anything else takes the full reading.
    qsizetype begin = 0;
    while (begin < content.size() && content[begin].unicode() < 0x80 && isSeparator(content[begin].unicode()))
        ++begin;
    qsizetype end = begin;
    while (end < content.size() && content[end].unicode() < 0x80 && !isSeparator(content[end].unicode())) {
        // A run of ASCII longer than the longest name is none of them, whatever follows.
        if (++end - begin > longestKey) return Word::other;
    }
    if (begin < content.size() && (end == content.size() || content[end].unicode() < 0x80)) {
        const int match = lowerMatch(content.sliced(begin, end - begin), commandKeys);
        return match < 0 ? Word::other : match == privateKeyIndex ? Word::privateKey : Word::command;
    }
    const int match = firstWordMatch(content);
    return match < 0 ? Word::other : match == privateKeyIndex ? Word::privateKey : Word::command;
}

std::expected<void, ConfigCheck::Failure> ConfigCheck::check(QStringView text, bool issuedByService)
{
    // One walk for everything; a control character anywhere is the refusal
    // that wins, so a refusal found first waits for the rest to be screened.
    bool interfaceSeen = false;
    ConfigLines::Reader reader(text);
    while (const auto line = reader.next()) {
        if (reader.sawControlCharacter()) return std::unexpected(Failure::controlCharacter);
        if (line->content.isEmpty()) continue;
        if (line->header && !interfaceSeen && ConfigLines::equalsLower(line->content, interfaceHeader))
            interfaceSeen = true;
        const Word word = firstWord(line->content);
        std::optional<Failure> refusal;
        if (word == Word::command) refusal = Failure::commands;
        if (word == Word::privateKey && issuedByService) refusal = Failure::privateKey;
        if (refusal) {
            if (ConfigLines::controlCharacterIndex(reader.remaining()) >= 0)
                return std::unexpected(Failure::controlCharacter);
            return std::unexpected(*refusal);
        }
    }
    if (issuedByService && !interfaceSeen) return std::unexpected(Failure::noInterface);
    return {};
}

std::expected<QString, ConfigCheck::Failure> ConfigCheck::insertingKey(
    QStringView text, QByteArrayView privateKey)
{
    Q_ASSERT(privateKey.size() == 32);
    if (const auto checked = check(text, true); !checked) return std::unexpected(checked.error());

    auto lines = ConfigLines::splitLines(text);
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (ConfigLines::equalsLower(ConfigLines::content(lines[i]), interfaceHeader)) {
            header = i;
            break;
        }
    }
    if (header < 0) return std::unexpected(Failure::noInterface);

    QByteArray raw = privateKey.toByteArray();
    QByteArray encoded = raw.toBase64();
    sodium_memzero(raw.data(), size_t(raw.size()));
    QString keyLine = QStringLiteral("PrivateKey = ") + QLatin1StringView(encoded);
    sodium_memzero(encoded.data(), size_t(encoded.size()));
    lines.insert(header + 1, keyLine);
    QString result = ConfigLines::joinLines(lines);
    sodium_memzero(keyLine.data(), size_t(keyLine.size()) * sizeof(QChar));
    return result;
}

std::expected<AmneziaParams, AmneziaParams::Failure> ConfigCheck::amneziaParams(QStringView text)
{
    AmneziaLines lines;
    ConfigLines::Reader reader(text);
    while (const auto line = reader.next())
        lines.take(*line);
    return lines.params();
}

void ConfigCheck::AmneziaLines::take(const ConfigLines::Line &line)
{
    if (line.content.isEmpty()) return;
    if (line.header) {
        inInterface = ConfigLines::equalsLower(line.content, interfaceHeader);
        return;
    }
    if (!inInterface) return;
    const auto pair = ConfigLines::keyValue(line.content);
    if (!pair || pair->key.size() > 32) return;
    std::string key = pair->key.toUtf8().toStdString();
    if (!AmneziaParams::reads(key)) return;
    owned.emplace_back(std::move(key), pair->value.toUtf8().toStdString());
}

std::expected<AmneziaParams, AmneziaParams::Failure> ConfigCheck::AmneziaLines::params() const
{
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    pairs.reserve(owned.size());
    for (const auto &[key, value] : owned)
        pairs.emplace_back(key, value);
    return AmneziaParams::read(pairs);
}

const char *ConfigCheck::amneziaKey(AmneziaParams::Problem problem)
{
    using Problem = AmneziaParams::Problem;
    // clang-format off
    switch (problem) {
    case Problem::notANumber:
        return QT_TRANSLATE_NOOP("Pelno", "Параметр AmneziaWG %@ — не число.");
    case Problem::outOfRange:
        return QT_TRANSLATE_NOOP("Pelno", "Параметр AmneziaWG %@ вне допустимых пределов.");
    case Problem::jminAboveJmax:
        return QT_TRANSLATE_NOOP("Pelno", "Параметр AmneziaWG %@ больше Jmax.");
    case Problem::collides:
        return QT_TRANSLATE_NOOP("Pelno", "Параметр AmneziaWG %@ совпадает с типом другого сообщения.");
    case Problem::overlaps:
        return QT_TRANSLATE_NOOP("Pelno", "Диапазон параметра AmneziaWG %@ пересекается с другим диапазоном H.");
    case Problem::sameSizes:
        return QT_TRANSLATE_NOOP("Pelno", "Из-за параметра AmneziaWG %@ пакеты двух видов получаются одного размера.");
    case Problem::badTags:
        return QT_TRANSLATE_NOOP("Pelno", "Параметр AmneziaWG %@: теги пакета не разбираются.");
    case Problem::tooLong:
        break;
    }
    return QT_TRANSLATE_NOOP("Pelno", "Параметр AmneziaWG %@ задаёт слишком большой пакет.");
    // clang-format on
}
