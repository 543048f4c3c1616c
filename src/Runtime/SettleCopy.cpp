/*
 * Supplies the German and English wording for putting items aside and showing them again, from one
 * table that is built at the first call and shared by later ones.
 */
#include "SettleCopy.h"

const TextTable<SettleCopy::Key> &SettleCopy::table()
{
    using enum Key;
    // Both lists need the same keys, and `laterNote` its "%@" placeholder in each. The three hours
    // in `laterHelp` repeat `SettleStore::laterSeconds` (10800) and must change with it.
    static const TextTable<Key> texts(keys(),
        {
            {later, "Später"},
            {settle, "Erledigt"},
            {laterHelp, "In drei Stunden wieder zeigen"},
            {settleHelp, "Aus der Liste nehmen. Der Auftrag selbst bleibt, wie er ist."},
            {laterNote, "Später · wieder %@"},
            {settledNote, "Als erledigt ausgeblendet"},
            {showAgain, "Wieder zeigen"},
        },
        {
            {later, "Later"},
            {settle, "Done"},
            {laterHelp, "Show it again in three hours"},
            {settleHelp, "Take it off the list. The task itself stays as it is."},
            {laterNote, "Later · back %@"},
            {settledNote, "Hidden as done"},
            {showAgain, "Show again"},
        });
    return texts;
}
