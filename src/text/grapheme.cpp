/*
 * Counts and cuts text by grapheme clusters, so that a letter with combining marks stays whole.
 */
#include "text/grapheme.h"

#include <QTextBoundaryFinder>

QString leadingCharacters(const QString &text, qsizetype count)
{
    if (text.size() <= count) return text; // each character is at least one code unit
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (seen < count && finder.toNextBoundary() >= 0)
        ++seen;
    // A text with too few characters is returned whole; "e" plus a combining accent is two code
    // units but one character.
    return seen < count ? text : text.left(finder.position());
}

qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0 && finder.position() > 0)
        ++count;
    return count;
}
