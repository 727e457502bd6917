#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

// Every Russian key used in the program must have an English text, and the
// table must hold no key that nothing uses. Keys are single string literals in
// localized("…"), localizedIn(language, "…"), QT_TRANSLATE_NOOP("Pelno", "…") or QML qsTranslate("Pelno",
// "…").

namespace {

QString unescape(const QString &literal)
{
    QString out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal[i] != u'\\' || i + 1 == literal.size()) {
            out += literal[i];
            continue;
        }
        const QChar next = literal[++i];
        if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else
            out += next; // \" \\ \'
    }
    return out;
}

QMap<QString, QString> usedKeys() // key -> first file using it
{
    static const QRegularExpression pattern(QStringLiteral(
        R"re((?:\blocalized\s*\(\s*|\blocalizedIn\s*\([^,"()]*(?:\([^()]*\))?\s*,\s*|QT_TRANSLATE_NOOP\s*\(\s*"Pelno"\s*,\s*|qsTranslate\s*\(\s*"Pelno"\s*,\s*)"((?:[^"\\\n]|\\.)*)")re"));
    QMap<QString, QString> keys;
    QDirIterator it(QStringLiteral(PELNO_SOURCE_DIR "/src"),
        { QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto &match : pattern.globalMatch(text)) {
            const QString key = unescape(match.captured(1));
            if (!keys.contains(key)) keys.insert(key, path.mid(qsizetype(sizeof(PELNO_SOURCE_DIR))));
        }
    }
    return keys;
}

struct Entry {
    QString translation;
    bool finished = true;
};

QMap<QString, Entry> tableEntries()
{
    QFile file(QStringLiteral(PELNO_SOURCE_DIR "/i18n/pelno_en.ts"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QMap<QString, Entry> entries;
    QString context, source;
    int sources = 0, translations = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            // A message with a second source (a bad merge) would hide a key.
            EXPECT_EQ(sources, 1) << qPrintable(source);
            EXPECT_EQ(translations, 1) << qPrintable(source);
            sources = translations = 0;
        }
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
            ++sources;
            EXPECT_FALSE(entries.contains(source)) << "listed twice: " << qPrintable(source);
        } else if (xml.name() == QLatin1String("translation")) {
            Entry entry;
            const auto type = xml.attributes().value(QLatin1String("type"));
            entry.finished = type.isEmpty();
            entry.translation = xml.readElementText();
            ++translations;
            EXPECT_EQ(context, QStringLiteral("Pelno")) << qPrintable(source);
            entries.insert(source, entry);
        }
    }
    EXPECT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    return entries;
}

QStringList placeholders(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(%(?:\d+\$)?(?:@|l{0,2}d))"));
    QStringList found;
    for (const auto &match : pattern.globalMatch(text)) {
        // A translation may reorder its arguments or pick another integer width.
        found << (match.captured(0).endsWith(u'@') ? QStringLiteral("%@") : QStringLiteral("%d"));
    }
    found.sort();
    return found;
}

} // namespace

TEST(Translations, EveryUsedKeyHasAnEnglishText)
{
    const auto keys = usedKeys();
    const auto table = tableEntries();
    ASSERT_FALSE(keys.isEmpty());
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        const auto entry = table.constFind(it.key());
        EXPECT_TRUE(entry != table.cend() && entry->finished && !entry->translation.isEmpty())
            << "no English text for \"" << qPrintable(it.key()) << "\" used in " << qPrintable(it.value());
    }
}

TEST(Translations, TableHoldsOnlyUsedKeys)
{
    const auto keys = usedKeys();
    const auto table = tableEntries();
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        EXPECT_TRUE(keys.contains(it.key())) << "unused key in the table: \"" << qPrintable(it.key()) << '"';
}

TEST(Translations, EnglishTextsKeepThePlaceholders)
{
    const auto table = tableEntries();
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        EXPECT_EQ(placeholders(it.key()), placeholders(it->translation)) << qPrintable(it.key());
}
