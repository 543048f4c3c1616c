/*
 * Turns the model's latest problem record into page items: a row that is there in every case, and
 * below it a card once a report has ended with something to say. Liveness is tested once and
 * decides the row's subtitle, whether its button works and whether a card may follow.
 */
#include "Window/ProblemSection.h"

#include "Support/TextFormat.h"
#include "Window/ProblemCopy.h"
#include "Window/ProblemPlan.h"
#include "Window/WindowModel.h"

Page::Items ProblemSection::items() const
{
    using PKey = ProblemCopy::Key;
    const std::optional<ProblemRecord> &record = model.problem();
    const bool live = ProblemPlan::live(record, alive);
    Page::Items items{Page::Row{ProblemCopy::text(PKey::rowTitle), ProblemCopy::text(live ? PKey::running : PKey::rowIdle),
                                {Page::Button{ProblemCopy::text(PKey::menu), Page::Perform{Action::reportProblem()}, Page::ButtonStyle::standard, !live}},
                                {}, {}}};
    if (!record || live)
        return items;
    // Every ended state but "done" is shown as failed. A "running" record whose process has died
    // therefore gets the failure card if it holds a reason, and no card if it does not.
    const bool done = record->state == u"done";
    const std::optional<QString> &text = done ? record->answer : record->reason;
    if (!text || text->isEmpty())
        return items;
    Page::Card card;
    card.headline = done ? TextFormat::format(ProblemCopy::text(PKey::answered), {record->app.value_or(QStringLiteral("Wendraloft"))})
                         : ProblemCopy::text(PKey::failed);
    card.text = *text;
    if (record->open && Action::appLink(record->open))
        card.buttons.append(Page::Button{ProblemCopy::text(PKey::openChat), Page::Perform{Action::openLink(*record->open)}});
    if (model.reportsURL && ProblemPlan::reportFolder(record, *model.reportsURL))
        card.buttons.append(Page::Button{ProblemCopy::text(PKey::showReport), Page::ModelCall{Page::ModelOperation::showProblemReport}});
    items.append(card);
    return items;
}
