/*
 * Holds the German and English texts for a release the user must install by hand, in one static
 * table built when table() is first called.
 */
#include "Update/AppUpdateCopy.h"

const TextTable<AppUpdateCopy::Key> &AppUpdateCopy::table()
{
    static const TextTable<Key> texts(
        keys(),
        {
            {Key::manualTitle, "Neue Version der Wendraloft App"},
            {Key::manualBody, "Version %@ ist da. Lade sie und ersetze die App im Ordner „Programme“."},
        },
        {
            {Key::manualTitle, "New version of the Wendraloft App"},
            {Key::manualBody, "Version %@ is ready. Download it and replace the app in your Applications folder."},
        });
    return texts;
}
