#pragma once

#include <QString>

// The first `count` user-perceived characters of a text.
QString leadingCharacters(const QString &text, qsizetype count);
// The number of user-perceived characters of a text.
qsizetype characterCount(const QString &text);
