/*
 * Supplies the wording of the problem report feature in German and English, looked up by key. The
 * table is built on the first call and lives as long as the process, so each call returns the same
 * reference. Each key of the header's list has one line in both languages, and a new key has to be
 * added in all three places.
 */
#include "ProblemCopy.h"

#include "Runtime/Endpoints.h"

#include <string>

const TextTable<ProblemCopy::Key> &ProblemCopy::table()
{
    // The support address is a setting, read once when the table is built.
    static const std::string support = Endpoints::current().supportEmail.toStdString();
    // Put together at run time because the support address is part of it. The table receives only
    // the pointer from c_str(), so the string is static and declared before the table: it is built
    // earlier and destroyed later.
    static const std::string bodyNoAppDe =
        "Gerade ist weder Codex noch Claude Code auf diesem Mac bereit. Wendraloft schreibt trotzdem einen "
        "Bericht ohne Passwörter und Schlüssel, den du dir ansehen oder an " + support + " schicken kannst.";
    static const std::string bodyNoAppEn =
        "Neither Codex nor Claude Code is ready on this Mac right now. Wendraloft still writes a report "
        "without passwords or keys that you can look at or send to " + support + ".";
    // German comes first, English second. Texts with %@ are patterns whose gaps the caller fills:
    // with "Codex", the English text for answered becomes "Codex checked the problem". A
    // translation has to keep these marks, or the name is lost from the sentence.
    static const TextTable<Key> texts(
        keys(),
        {
            {Key::menu, "Problem melden …"},
            {Key::checking, "%@ prüft das Problem …"},
            {Key::title, "Problem melden"},
            {Key::body, "%@ sieht sich auf diesem Mac an, wie es Wendraloft geht: Zustand und Protokoll, ohne Passwörter und Schlüssel. Danach sagt %@ dir in einfachen Worten, was los ist und was du tun kannst. Der Chat erscheint in %@. Nichts davon geht an Wendraloft."},
            {Key::bodyNoApp, bodyNoAppDe.c_str()},
            {Key::notePlaceholder, "Was ist passiert? (freiwillig)"},
            {Key::check, "Prüfen lassen"},
            {Key::checkWith, "Mit %@ prüfen"},
            {Key::cancel, "Abbrechen"},
            {Key::answered, "%@ hat das Problem geprüft"},
            {Key::failed, "Problem melden: nicht geprüft"},
            {Key::rowTitle, "Problem melden"},
            {Key::rowIdle, "Codex oder Claude Code prüfen auf diesem Mac, was nicht klappt."},
            {Key::showReport, "Bericht zeigen"},
            {Key::openChat, "Chat öffnen"},
            {Key::notSetUp, "Wendraloft ist auf diesem Mac noch nicht eingerichtet."},
            {Key::running, "Läuft gerade, die Antwort kommt als Mitteilung."},
        },
        {
            {Key::menu, "Report a problem …"},
            {Key::checking, "%@ is checking the problem …"},
            {Key::title, "Report a problem"},
            {Key::body, "%@ looks at how Wendraloft is doing on this Mac: its state and log, without passwords or keys. Then %@ tells you in plain words what is wrong and what you can do. The chat shows in %@. Nothing of it goes to Wendraloft."},
            {Key::bodyNoApp, bodyNoAppEn.c_str()},
            {Key::notePlaceholder, "What happened? (optional)"},
            {Key::check, "Check it"},
            {Key::checkWith, "Check with %@"},
            {Key::cancel, "Cancel"},
            {Key::answered, "%@ checked the problem"},
            {Key::failed, "Report a problem: not checked"},
            {Key::rowTitle, "Report a problem"},
            {Key::rowIdle, "Codex or Claude Code checks on this Mac what is not working."},
            {Key::showReport, "Show report"},
            {Key::openChat, "Open chat"},
            {Key::notSetUp, "Wendraloft is not set up on this Mac yet."},
            {Key::running, "Running now; the answer comes as a notification."},
        });
    return texts;
}
