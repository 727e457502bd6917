#pragma once

#include <QLatin1StringView>
#include <QStringView>
#include <span>

// Which of a few ASCII lower-case names a key is, compared in lower case.
// Readers call this for every line, so ASCII keys are matched without
// allocating; other keys are lower-cased in full as Unicode says.
int lowerMatch(QStringView key, std::span<const QLatin1StringView> names);
