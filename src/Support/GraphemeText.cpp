/*
 * Counts and cuts text at grapheme boundaries found by QTextBoundaryFinder, so a cut does not
 * split a visible character. Limits are in clusters while positions are in UTF-16 units: "e", a
 * combining accent and "x" are three units but two clusters, so a prefix of 1 keeps two units.
 */
#include "GraphemeText.h"

#include <QTextBoundaryFinder>

namespace GraphemeText {

qsizetype count(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0;
    while (finder.toNextBoundary() != -1)
        ++clusters;
    return clusters;
}

QString prefix(const QString &text, qsizetype limit)
{
    if (limit <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0;
    qsizetype end = 0;
    while (clusters < limit) {
        const qsizetype next = finder.toNextBoundary();
        // The text ran out before the limit was reached, so all of it fits.
        if (next == -1)
            return text;
        end = next;
        ++clusters;
    }
    return text.left(end);
}

QString suffix(const QString &text, qsizetype limit)
{
    if (limit <= 0)
        return {};
    // A cluster is at least one UTF-16 unit, so a text no longer than the limit is whole.
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at the beginning; suffix has to walk backwards from the end.
    finder.toEnd();
    qsizetype start = text.size();
    for (qsizetype clusters = 0; clusters < limit; ++clusters) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous == -1)
            return text;
        start = previous;
    }
    return text.mid(start);
}

} // namespace GraphemeText
