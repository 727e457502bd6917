#include "text/grapheme.h"

#include <gtest/gtest.h>

TEST(Grapheme, CutsAndCountsWholeUserPerceivedCharacters)
{
    struct Case {
        const char *what;
        QString text;
        qsizetype count;
        QString leading;
        qsizetype characters;
    };
    const QString flag = QStringLiteral("🇷🇺");
    const QString family = QStringLiteral("👨‍👩‍👧");
    const QString accented = QStringLiteral("e\u0301");
    const Case cases[] = {
        { "plain text", QStringLiteral("abcdef"), 3, QStringLiteral("abc"), 6 },
        { "shorter than the cut", QStringLiteral("ab"), 5, QStringLiteral("ab"), 2 },
        { "empty", QString(), 2, QString(), 0 },
        { "nothing kept", QStringLiteral("abc"), 0, QString(), 3 },
        { "flag pairs stay whole", flag + flag + flag, 2, flag + flag, 3 },
        { "joined emoji stay whole", family + QStringLiteral("x"), 1, family, 2 },
        { "combining marks stay with their letter", accented + accented, 1, accented, 2 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(leadingCharacters(c.text, c.count), c.leading) << c.what;
        EXPECT_EQ(characterCount(c.text), c.characters) << c.what;
    }
}
