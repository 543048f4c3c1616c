/*
 * Picks an app's display text, taking its own name first, even when empty.
 */
#include "Window/PageText.h"

#include "Runtime/Copy.h"

namespace PageText {

QString appName(const HostApp &app)
{
    if (app.name)
        return *app.name;
    return Copy::appName(app.host.value_or(Copy::text(Copy::Key::unknown)));
}

} // namespace PageText
