// The shape every text table shares: a key enumeration listed by an X-macro, a German and an
// English text per key, and a lookup that picks the language anew on every call.
//
// Declaring a table:
//   #define MY_COPY_KEYS(X) X(first) X(second)
//   namespace MyCopy { WENDRALOFT_TEXT_TABLE(MY_COPY_KEYS) }
// and in the source file:
//   const TextTable<MyCopy::Key> &MyCopy::table()
//   {
//       static const TextTable<Key> texts(keys(), {{Key::first, "…"}, …}, {{Key::first, "…"}, …});
//       return texts;
//   }
// A test of a whole table is then: QCOMPARE(TextTables::faults(MyCopy::table()), QStringList{});
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include "Language.h"

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>
#include <vector>

template <typename Key>
struct TextKey {
    Key key;
    const char *name;
};

template <typename Key>
class TextTable {
public:
    // A literal converts as UTF-8; a text built at run time goes in as it is.
    using Pairs = std::initializer_list<std::pair<Key, QString>>;

    TextTable(const std::vector<TextKey<Key>> &keys, Pairs german, Pairs english)
        : m_keys(keys), m_german(fill(german, "German")), m_english(fill(english, "English"))
    {
    }

    QString text(Key key) const { return Language::prefersGerman() ? german(key) : english(key); }
    QString german(Key key) const { return m_german.at(index(key)); }
    QString english(Key key) const { return m_english.at(index(key)); }
    const std::vector<TextKey<Key>> &keys() const { return m_keys; }
    // A key given twice in one language: the later text would silently win.
    const QStringList &duplicates() const { return m_duplicates; }

private:
    static std::size_t index(Key key) { return static_cast<std::size_t>(key); }

    std::vector<QString> fill(Pairs pairs, const char *language)
    {
        std::vector<QString> texts(m_keys.size());
        std::vector<bool> seen(m_keys.size(), false);
        for (const auto &[key, text] : pairs) {
            if (seen.at(index(key)))
                m_duplicates.append(QStringLiteral("%1 (%2)").arg(QLatin1String(m_keys.at(index(key)).name),
                                                                  QLatin1String(language)));
            seen.at(index(key)) = true;
            texts.at(index(key)) = text;
        }
        return texts;
    }

    std::vector<TextKey<Key>> m_keys;
    QStringList m_duplicates;
    std::vector<QString> m_german;
    std::vector<QString> m_english;
};

namespace TextTables {

// The "%@" and "%d" placeholders of a text in order; "%%" is a literal percent sign.
inline QStringList placeholders(const QString &text)
{
    QStringList found;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        const QChar kind = text[i + 1];
        if (kind == u'@' || kind == u'd')
            found.append(QString(u'%') + kind);
        if (kind == u'@' || kind == u'd' || kind == u'%')
            ++i;
    }
    return found;
}

// Every fault of a table, one line each: a key without a text in a language, a key given twice,
// or German and English texts whose placeholders differ in kind or order. Empty when sound.
template <typename Key>
QStringList faults(const TextTable<Key> &table)
{
    QStringList out;
    for (const QString &duplicate : table.duplicates())
        out.append(QStringLiteral("given twice: ") + duplicate);
    for (const TextKey<Key> &entry : table.keys()) {
        const QString name = QLatin1String(entry.name);
        const QString german = table.german(entry.key);
        const QString english = table.english(entry.key);
        if (german.isEmpty())
            out.append(name + QStringLiteral(": no German text"));
        if (english.isEmpty())
            out.append(name + QStringLiteral(": no English text"));
        const QStringList germanMarks = placeholders(german);
        const QStringList englishMarks = placeholders(english);
        if (germanMarks != englishMarks)
            out.append(name + QStringLiteral(": placeholders differ: German ") + germanMarks.join(u' ')
                       + QStringLiteral(", English ") + englishMarks.join(u' '));
    }
    return out;
}

} // namespace TextTables

#define WENDRALOFT_TEXT_KEY_CASE(name) name,
#define WENDRALOFT_TEXT_KEY_ENTRY(name) TextKey<Key>{Key::name, #name},

// Declares, inside a table's namespace: the enum `Key` in the list's order, `keys()` listing every
// key with its name in that order, `table()` (defined by the table's source file) and `text(Key)`.
#define WENDRALOFT_TEXT_TABLE(LIST)                                                              \
    enum class Key { LIST(WENDRALOFT_TEXT_KEY_CASE) };                                           \
    inline const std::vector<TextKey<Key>> &keys()                                               \
    {                                                                                            \
        static const std::vector<TextKey<Key>> all{LIST(WENDRALOFT_TEXT_KEY_ENTRY)};             \
        return all;                                                                              \
    }                                                                                            \
    const TextTable<Key> &table();                                                               \
    inline QString text(Key key) { return table().text(key); }
