#include "Language.h"

#include <QLocale>

namespace Language {

namespace {
std::optional<QStringList> &overrideList()
{
    static std::optional<QStringList> languages;
    return languages;
}

const QStringList &languages()
{
    if (overrideList())
        return *overrideList();
    // Read once: on Linux the list comes from the environment, which cannot change under us, and
    // asking the system locale on every text lookup costs more than the rest of an idle refresh.
    static const QStringList system = QLocale::system().uiLanguages();
    return system;
}

} // namespace

QStringList preferredLanguages() { return languages(); }

void setPreferredLanguagesOverride(const std::optional<QStringList> &languages)
{
    overrideList() = languages;
}

bool prefersGerman()
{
    const QStringList &list = languages();
    return !list.isEmpty() && list.first().startsWith(u"de");
}

QLocale formattingLocale()
{
    return prefersGerman() ? QLocale(QLocale::German, QLocale::Germany)
                           : QLocale(QLocale::English, QLocale::UnitedStates);
}

} // namespace Language
