#include "core/row_id.h"

#include <QList>

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

namespace {

std::optional<QUuid> upperUuid(QStringView text)
{
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() || uuidText(id) != text) return std::nullopt;
    return id;
}

} // namespace

std::optional<RowID> RowID::parse(QStringView text)
{
    // At most three pieces, empty ones dropped; the third keeps any further ":".
    QList<QStringView> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size() && pieces.size() < 2; ++i) {
        if (text[i] != u':') continue;
        if (i > start) pieces.append(text.mid(start, i - start));
        start = i + 1;
    }
    if (start < text.size()) pieces.append(text.mid(start));
    if (pieces.size() == 2 && pieces[0] == u"local") {
        if (const auto id = upperUuid(pieces[1])) return local(*id);
        return std::nullopt;
    }
    if (pieces.size() == 3 && pieces[0] == u"sub") {
        if (const auto id = upperUuid(pieces[1])) return ofNode(*id, pieces[2].toString());
    }
    return std::nullopt;
}

QString RowID::text() const
{
    if (!node) return QStringLiteral("local:") + uuidText(id);
    return QStringLiteral("sub:") + uuidText(id) + u':' + *node;
}
