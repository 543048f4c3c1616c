// Page items written out as short strings, so that tests compare whole rows and controls at once.
#pragma once

#include "Window/PageItem.h"

#include <QStringList>

namespace PageDescription {

// get_if gives null unless that alternative is held, so the order of these tests does not matter.
// control() and item() build the result into their own strings, so comparing a row also compares
// where its clicks lead. SetPlace with "task:ab" and OpenTask with "ab" both read "place task:ab".
inline QString effect(const Page::Effect &effect)
{
    if (const auto *place = std::get_if<Page::SetPlace>(&effect))
        return QStringLiteral("place ") + place->place;
    if (const auto *task = std::get_if<Page::OpenTask>(&effect))
        return QStringLiteral("place task:") + task->id;
    if (const auto *perform = std::get_if<Page::Perform>(&effect))
        return perform->action.identifier();
    if (const auto *again = std::get_if<Page::ShowAgain>(&effect))
        return QStringLiteral("show again ") + again->settleKey;
    if (const auto *call = std::get_if<Page::ScheduleCall>(&effect))
        return QStringLiteral("schedule %1 %2").arg(call->verb, call->schedule->schedule_id);
    // std::get throws std::bad_variant_access for an alternative that none of the branches above
    // took, so such an effect cannot pass as some other string.
    switch (std::get<Page::ModelCall>(effect).operation) {
    case Page::ModelOperation::toggleLogin: return QStringLiteral("toggleLogin");
    case Page::ModelOperation::toggleMuted: return QStringLiteral("toggleMuted");
    case Page::ModelOperation::copyDownloadLink: return QStringLiteral("copyDownloadLink");
    case Page::ModelOperation::showProblemReport: return QStringLiteral("showProblemReport");
    }
    // Reached only when the operation has none of the values listed above.
    return QString();
}

// "[Title -> effect]", "(text)", "<switch on -> effect>".
inline QString control(const Page::Control &control)
{
    if (const auto *text = std::get_if<Page::Text>(&control))
        return QStringLiteral("(") + text->text + QStringLiteral(")");
    // The three values go in through one arg() call, so a "%1" inside a title is not replaced in
    // turn. A disabled button "Go" reads "[Go -> place ais, off]".
    if (const auto *button = std::get_if<Page::Button>(&control))
        return QStringLiteral("[%1 -> %2%3]").arg(button->title, effect(button->effect), button->enabled ? QString() : QStringLiteral(", off"));
    const auto &toggle = std::get<Page::Switch>(control);
    return QStringLiteral("<switch %1 -> %2>").arg(toggle.on ? QStringLiteral("on") : QStringLiteral("off"), effect(toggle.effect));
}

// An empty list gives an empty string, with no separator.
inline QString controls(const QList<Page::Control> &list)
{
    QStringList parts;
    for (const Page::Control &part : list)
        parts.append(control(part));
    return parts.join(u' ');
}

// One line per item: "row Title | Subtitle | trailing", "heading X", "text X", ...
inline QString item(const Page::Item &item)
{
    if (const auto *heading = std::get_if<Page::Heading>(&item))
        return QStringLiteral("heading ") + heading->text;
    if (const auto *text = std::get_if<Page::Text>(&item))
        return QStringLiteral("text ") + text->text;
    if (std::holds_alternative<Page::Divider>(item))
        return QStringLiteral("divider");
    if (const auto *row = std::get_if<Page::Row>(&item)) {
        // The subtitle and trailing fields are written even when empty, so their bars stay in
        // place; the click and beside parts follow only when the row has them.
        QString line = QStringLiteral("row %1 | %2 | %3").arg(row->title, row->subtitle, controls(row->trailing));
        if (row->click)
            line += QStringLiteral(" | click ") + effect(*row->click);
        if (!row->beside.isEmpty())
            line += QStringLiteral(" | beside ") + controls(row->beside);
        return line;
    }
    if (const auto *group = std::get_if<Page::Group>(&item))
        return QStringLiteral("group ") + controls(group->controls);
    // A step at "11:12" with the line "Wrote" gives "steps 11:12 Wrote"; further steps follow
    // after " / ".
    if (const auto *steps = std::get_if<Page::Steps>(&item)) {
        QStringList lines;
        for (const auto &step : steps->steps)
            lines.append(step.time + u' ' + step.line);
        return QStringLiteral("steps ") + lines.join(QStringLiteral(" / "));
    }
    if (const auto *card = std::get_if<Page::Card>(&item))
        return QStringLiteral("card %1 | %2 | %3").arg(card->headline, card->text, controls(card->buttons));
    // Only the title is written: the share left, the bar and the lines of a usage block need
    // comparing on their own.
    const auto &usage = std::get<Page::UsageBlock>(item);
    return QStringLiteral("usage ") + usage.title;
}

// Keeps the order and writes one string per item, so an index here is the index in the page.
inline QStringList items(const Page::Items &list)
{
    QStringList lines;
    for (const Page::Item &entry : list)
        lines.append(item(entry));
    return lines;
}

} // namespace PageDescription
