/*
 * Walks the pattern once and copies it to the output, putting the arguments in place of the
 * placeholders.
 */
#include "TextFormat.h"

#include <QList>

namespace TextFormat {

namespace {
QString show(const Arg &arg)
{
    if (const auto *text = std::get_if<QString>(&arg))
        return *text;
    return QString::number(std::get<qint64>(arg));
}
} // namespace

QString format(const QString &pattern, std::initializer_list<Arg> args)
{
    const QList<Arg> values(args);
    QString out;
    out.reserve(pattern.size() + 16);
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // A percent sign at the very end has no kind character after it and is copied as it is.
        if (c != u'%' || i + 1 >= pattern.size()) {
            out.append(c);
            continue;
        }
        const QChar kind = pattern[i + 1];
        // Stepping over the second character keeps it from being read again: "%%d" gives "%d" and
        // uses up no argument.
        if (kind == u'%') {
            out.append(u'%');
            ++i;
        } else if ((kind == u'@' || kind == u'd') && next < values.size()) {
            out.append(show(values[next++]));
            ++i;
        } else {
            out.append(c);
        }
    }
    return out;
}

} // namespace TextFormat
