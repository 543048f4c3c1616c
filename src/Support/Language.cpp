#include "Language.h"

#include <QLocale>

namespace Language {

namespace {
std::optional<QStringList> &overrideList()
{
    static std::optional<QStringList> languages;
    return languages;
}
} // namespace

QStringList preferredLanguages()
{
    if (overrideList())
        return *overrideList();
    return QLocale::system().uiLanguages();
}

void setPreferredLanguagesOverride(const std::optional<QStringList> &languages)
{
    overrideList() = languages;
}

bool prefersGerman()
{
    const QStringList languages = preferredLanguages();
    return !languages.isEmpty() && languages.first().startsWith(QStringLiteral("de"));
}

QLocale formattingLocale()
{
    return prefersGerman() ? QLocale(QLocale::German, QLocale::Germany)
                           : QLocale(QLocale::English, QLocale::UnitedStates);
}

} // namespace Language
