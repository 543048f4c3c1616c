/*
 * Builds one block for each app with usage, taking its texts from UsagePlan; an empty `items`
 * means that no such app has come up, which decides both the heading and the closing note.
 */
#include "Window/UsageView.h"

#include "Window/PageText.h"
#include "Window/UsagePlan.h"

#include <algorithm>

Page::Items UsageView::items(const QDateTime &now, const QTimeZone &zone) const
{
    Page::Items items;
    for (const HostApp &app : apps) {
        if (!app.usage)
            continue;
        if (items.isEmpty())
            items.append(Page::Heading{UsageCopy::text(UsageCopy::Key::title)});
        Page::UsageBlock block;
        block.title = PageText::appName(app);
        if (app.account && app.account->plan)
            block.title += QStringLiteral(" · ") + *app.account->plan;
        block.left = UsagePlan::left(app.usage);
        // The bar keeps its fraction where the text rounds: 41.6 left reads 42 %.
        if (app.usage->left)
            block.bar = std::clamp(*app.usage->left, 0.0, 100.0);
        block.lines = UsagePlan::lines(app.usage, now, zone);
        items.append(block);
    }
    if (!items.isEmpty())
        items.append(Page::Text{UsageCopy::text(UsageCopy::Key::note), 10, false, true});
    return items;
}
