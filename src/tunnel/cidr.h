#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

// An IPv4 network as the user writes it in split-tunnel lists. Values only
// come from parse(), which clears host bits, so equal texts after masking
// give equal values; there is deliberately no containment arithmetic.
struct CIDR {
    quint32 base = 0;
    int prefix = 32;

    // Four dotted decimal parts of 1 to 3 ASCII digits, each at most 255;
    // leading zeros are decimal. Nothing is trimmed.
    static std::optional<quint32> parseAddress(QStringView text);
    // An address with an optional "/prefix" (0 to 32, optional sign).
    static std::optional<CIDR> parse(QStringView text);
    static quint32 mask(int prefix);

    // "a.b.c.d/prefix", always with the prefix.
    QString description() const;
    bool operator==(const CIDR &) const = default;
};
