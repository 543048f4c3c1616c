/*
 * Holds the plan-usage texts in German and English and hands them out by key, as patterns whose
 * placeholders UsagePlan fills in.
 */
#include "UsageCopy.h"

const TextTable<UsageCopy::Key> &UsageCopy::table()
{
    // Built on the first call and kept for the whole run. Both lists carry the same keys, and
    // placeholders must stay in the order in which UsagePlan passes the values: for `usedResets`,
    // "Week", 42 and "Sun 09:00" give "Week: 42 % used · resets Sun 09:00".
    static const TextTable<Key> texts(
        keys(),
        {
            {Key::title, "Nutzung"},
            {Key::left, "noch %d %%"},
            {Key::session, "5 Std."},
            {Key::weekly, "Woche"},
            {Key::monthly, "Monat"},
            {Key::usedResets, "%@: %d %% genutzt · neu %@"},
            {Key::used, "%@: %d %% genutzt"},
            {Key::today, "Heute"},
            {Key::month, "30 Tage"},
            {Key::tokens, "%@ Tokens"},
            {Key::apiValue, "API-Wert ca. %@"},
            {Key::mostly, "meist %@"},
            {Key::note, "Gelesen auf diesem Mac, nichts davon geht an Wendraloft. API-Wert: was diese Tokens zu API-Listenpreisen kosten würden."},
        },
        {
            {Key::title, "Usage"},
            {Key::left, "%d %% left"},
            {Key::session, "5 hours"},
            {Key::weekly, "Week"},
            {Key::monthly, "Month"},
            {Key::usedResets, "%@: %d %% used · resets %@"},
            {Key::used, "%@: %d %% used"},
            {Key::today, "Today"},
            {Key::month, "30 days"},
            {Key::tokens, "%@ tokens"},
            {Key::apiValue, "API value about %@"},
            {Key::mostly, "mostly %@"},
            {Key::note, "Read on this Mac; none of it goes to Wendraloft. API value: what these tokens would cost at API list prices."},
        });
    return texts;
}
