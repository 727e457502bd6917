#pragma once

// One set of AmneziaWG parameters per version the layer speaks, as a
// configuration's [Interface] lines, for the namespace tests and benchmarks.
#include <QString>

struct AmneziaVersion {
    const char *label; // as the config reader labels it
    QString parameters;
};

inline const QString amnezia10
    = QStringLiteral("Jc = 4\nJmin = 40\nJmax = 70\nS1 = 15\nS2 = 18\nH1 = 1020325451\n"
                     "H2 = 3288052141\nH3 = 1766607858\nH4 = 2528465083\n");
inline const QString amnezia15
    = amnezia10 + QStringLiteral("I1 = <b 0xc2000000011408><r 16><c><t>\nI2 = <rc 10><rd 4>\n");
inline const QString amnezia20
    = QStringLiteral("Jc = 4\nJmin = 40\nJmax = 70\nS1 = 15\nS2 = 18\nS3 = 20\nS4 = 8\nH1 = 100000-100800\n"
                     "H2 = 200000-200800\nH3 = 300000-300800\nH4 = 400000-400800\nI1 = <b 0x0102><r 8>\n");

inline const AmneziaVersion amneziaVersions[] = {
    { "AmneziaWG 1.0", amnezia10 },
    { "AmneziaWG 1.5", amnezia15 },
    { "AmneziaWG 2.0", amnezia20 },
};
