// The user's preferred languages, read once per process and consulted on every text lookup;
// tests replace them.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QLocale>
#include <QStringList>
#include <optional>

namespace Language {

QStringList preferredLanguages();
// Tests set a fixed list; none restores the system's list.
void setPreferredLanguagesOverride(const std::optional<QStringList> &languages);
// German when the first preferred language begins with "de" (case kept: "DE" is not German).
bool prefersGerman();
// The locale of numbers and dates shown in the user's language: "de_DE" when German is preferred,
// else "en_US"; the user's own region settings play no part.
QLocale formattingLocale();

} // namespace Language
