// The menu as exported to hosts that draw their own, from a real controller over the example status
// on a private session bus: its items against the rich menu's rows, clicks from libdbusmenu's own
// client against the same rows clicked in the rich menu, the about-to-show, and the signals of a
// rebuild.
#include "DBusText.h"
#include "TestSupport.h"

#include "Menu/AttentionRowView.h"
#include "Menu/MenuController.h"
#include "Menu/MenuViews.h"
#include "Setup/SetupWindowController.h"
#include "Support/Iso8601.h"

#include <QDBusMetaType>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QWidgetAction>

#include <unistd.h>

namespace {

// The address on the bus that the D-Bus calls below use. publishedAtItsPath pins the controller to
// the same path, so a change of path shows there by name and not as a failed call elsewhere.
const QString menuPath = QStringLiteral("/MenuBar");

// examples/status.json as a live helper would write it now: this process as its pid and every time
// moved by the same amount, so that "updatedAt" is now.
QByteArray exampleStatus(const QString &extraAttention = {})
{
    // The source directory is a string literal set at build time, so the path does not depend on
    // the directory the test is started from.
    QFile file(QStringLiteral(WENDRALOFT_SOURCE_DIR "/examples/status.json"));
    // This helper returns a value, so QVERIFY, which leaves a void function, is no use here;
    // qFatal ends the whole run.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("examples/status.json is missing");
    QString text = QString::fromUtf8(file.readAll());
    // Matches a complete quoted time in whole seconds ending in Z. A time written with a fraction
    // or an offset does not match and would keep its old value.
    const QRegularExpression stamp(QStringLiteral("\"(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)\""));
    const QRegularExpressionMatch updated =
        QRegularExpression(QStringLiteral("\"updatedAt\": \"([^\"]+)\"")).match(text);
    // The distances between the times stay as they are. With "updatedAt" at 10:00:00 and now at
    // 10:05:00, the shift is 300 s, and a task from 09:58:00 moves to 10:03:00, still two minutes
    // before the update. Both optionals are dereferenced unchecked, so the example must hold an
    // "updatedAt" that parses.
    const qint64 shift = Iso8601::parse(updated.captured(1))->secsTo(QDateTime::currentDateTimeUtc());
    QString moved;
    qsizetype last = 0;
    // The result is put together in a second string, because the capture positions refer to the
    // unchanged text. `last` is the end of what has been copied so far.
    for (auto it = stamp.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        moved += text.mid(last, match.capturedStart() - last);
        // The quotes belong to the match, so they have to be written back around the new time.
        moved += u'"' + Iso8601::formatUtc(Iso8601::parse(match.captured(1))->addSecs(shift)) + u'"';
        last = match.capturedEnd();
    }
    // The rest after the last time; with no match at all this copies the whole text.
    moved += text.mid(last);
    // The comma in the pattern keeps a pid such as 12 from being hit by its first digit. A process
    // id that is surely running is needed to pass for a live helper.
    moved.replace(QStringLiteral("\"pid\": 1,"), QStringLiteral("\"pid\": %1,").arg(::getpid()));
    // The new item becomes the first of the array. The comma after it relies on the example
    // already having an item there; with an empty array the result would not be valid JSON.
    if (!extraAttention.isEmpty())
        moved.replace(QStringLiteral("\"attention\": ["), QStringLiteral("\"attention\": [") + extraAttention + u',');
    return moved.toUtf8();
}

// A dry-run controller over a runner directory holding the example files, serving its menu on the
// session bus.
struct Example {
    // Members are destroyed in reverse order: the controller goes first, then the flag and the
    // list its callbacks write to, and the directory last.
    QTemporaryDir dir{TestSupport::scratchRoot() + QStringLiteral("/export-XXXXXX")};
    QStringList output;
    bool terminated = false;
    std::unique_ptr<MenuController> controller;

    QString status() const { return dir.path() + QStringLiteral("/runner/status.json"); }

    Example()
    {
        const QString runner = dir.path() + QStringLiteral("/runner");
        // Written before the copies below, as QFile::copy does not create the runner directory
        // itself.
        TestSupport::writeFile(status(), exampleStatus());
        for (const char *name : {"share-tools.json", "small-model.json"}) {
            QFile::copy(QStringLiteral(WENDRALOFT_SOURCE_DIR "/examples/") + QLatin1String(name),
                        runner + u'/' + QLatin1String(name));
        }
        // The defaults outlive an Example, so an item settled in one test, as rebuildsAreSignalled
        // does, could otherwise be gone from the menu of the next.
        Defaults::standard()->remove(QStringLiteral("settledAttention"));
        // Handed over as a map, so the process environment stays untouched. The paths point into
        // this Example's own directory, and the dry run is what yields the "DRY_RUN" lines that
        // carriedOut() looks for.
        const Configuration::Environment env{
            {QStringLiteral("WENDRALOFT_DRY_RUN"), QStringLiteral("1")},
            {QStringLiteral("WENDRALOFT_STATUS_FILE"), status()},
            {QStringLiteral("WENDRALOFT_MENUBAR_FILE"), runner + QStringLiteral("/menubar.json")},
            {QStringLiteral("WENDRALOFT_HOME"), dir.path() + QStringLiteral("/helper-home")},
        };
        // Captures `this`, so an Example has to stay where it was built. The same sink serves the
        // controller and its actions, which puts the lines of both into one list.
        const auto lines = [this](const QString &line) { output.append(line); };
        controller = std::make_unique<MenuController>(
            Configuration::fromEnvironment(env, TestSupport::scratchRoot() + QStringLiteral("/home"), true), lines);
        controller->actions().output = lines;
        // Replaces the real end of the application, so that a click on "Quit" sets a flag and the
        // test process goes on.
        controller->terminate = [this] { terminated = true; };
        // The read comes before the build, as the menu is built from what was read. After this the
        // exported menu is complete, which is what lets the about-to-show test expect "false" for
        // an unchanged status.
        controller->refresh();
        controller->buildMenu();
    }
    ~Example()
    {
        // A click may have opened the setup window. Deleting a null pointer does nothing, so no
        // check is needed where none is open.
        delete SetupWindowController::current();
        controller->stop();
    }

    // The first line the click printed ("DRY_RUN …"), or "terminated".
    QString carriedOut() const
    {
        // Ending the application is reported by the flag and not by a line, so it is asked for
        // first. Until something has been carried out the answer is an empty string, which lets
        // QTRY_COMPARE poll this method and lets a test assert that a click did nothing.
        if (terminated)
            return QStringLiteral("terminated");
        for (const QString &line : output) {
            if (line.startsWith(QStringLiteral("DRY_RUN")))
                return line;
        }
        return {};
    }
};

// An item of the exported layout as the wire carries it.
struct Exported {
    // In the dbusmenu protocol 0 is the id of the root, so an Exported left at its defaults, as
    // layout() returns for an unusable reply, reads as a root without children.
    int id = 0;
    QVariantMap properties;
    QList<Exported> children;
};

// Reads one (ia{sv}av) structure: id, properties, children. Reading moves a cursor through the
// argument, so the order of the reads and the begin and end pairs must follow the signature. The
// recursion ends at an item whose array is empty.
Exported decode(const QDBusArgument &argument)
{
    Exported item;
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        // The array holds variants, each wrapping a structure of the same shape. Qt leaves a
        // structure inside a variant undecoded as a QDBusArgument, which the next call takes
        // apart.
        QDBusVariant child;
        argument >> child;
        item.children.append(decode(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return item;
}

// One line an item, indented by depth: "---", or "item"/"submenu", the label as sent, then
// "[disabled]" and "[on]"/"[off]" for a toggle.
void lines(const Exported &item, int depth, QStringList &out)
{
    const QVariantMap &p = item.properties;
    QString line = QString(depth * 2, u' ');
    // The protocol lets a sender leave out a property that has its default value. A missing "type"
    // therefore means a standard item and falls to the other branch.
    if (p.value(QStringLiteral("type")) == QStringLiteral("separator")) {
        line += QStringLiteral("---");
    } else {
        line += p.value(QStringLiteral("children-display")) == QStringLiteral("submenu") ? QStringLiteral("submenu ")
                                                                                         : QStringLiteral("item ");
        line += p.value(QStringLiteral("label")).toString();
        // A missing "enabled" means enabled, hence the default of true; without it, ordinary rows
        // would read as disabled.
        if (!p.value(QStringLiteral("enabled"), true).toBool())
            line += QStringLiteral(" [disabled]");
        // A state of 1 is on, and other values, or a missing state, read as off. An item without
        // this toggle type gets no mark, which keeps "off" apart from "not a toggle".
        if (p.value(QStringLiteral("toggle-type")) == QStringLiteral("checkmark"))
            line += p.value(QStringLiteral("toggle-state")).toInt() == 1 ? QStringLiteral(" [on]") : QStringLiteral(" [off]");
    }
    out << line;
    for (const Exported &child : item.children)
        lines(child, depth + 1, out);
}

// In a dbusmenu label a single underscore marks the access key and a double one stands for the
// character itself: "a_b" is sent as "a__b".
QString escaped(QString label) { return label.replace(u'_', QStringLiteral("__")); }

QString joined(const QString &title, const QString &detail)
{
    // "Cursor" with "Reconnect" gives "Cursor — Reconnect", while an empty detail leaves no
    // dangling dash. clickRich() builds its labels with this too, so one path fits both menus.
    return detail.isEmpty() ? title : title + QStringLiteral(" — ") + detail;
}

// Where a rich line stands for its title with or without a detail after it: an attention row does
// not show its detail.
const QString orDetail = QStringLiteral("«+detail»");

// The rich menu's rows in the same form, by what each row shows.
void lines(QMenu *menu, int depth, QStringList &out)
{
    const QString indent(depth * 2, u' ');
    for (QAction *action : menu->actions()) {
        // Separators and submenus are settled first, since what follows judges a row by its
        // widget.
        if (action->isSeparator()) {
            out << indent + QStringLiteral("---");
            continue;
        }
        if (action->menu()) {
            // Qt needs "&&" in a title to show one "&", while the exported label carries the plain
            // character. The title is brought back to that before the underscores are doubled.
            out << indent + QStringLiteral("submenu ") + escaped(action->menu()->title().replace(QStringLiteral("&&"), QStringLiteral("&")));
            lines(action->menu(), depth + 1, out);
            continue;
        }
        // An action that is no widget action gives a null view. The casts below then fail one
        // after the other and the row ends as "unknown row".
        auto *widgetAction = qobject_cast<QWidgetAction *>(action);
        QWidget *view = widgetAction ? widgetAction->defaultWidget() : nullptr;
        const QString disabled = action->isEnabled() ? QString() : QStringLiteral(" [disabled]");
        // Headings, section titles and pairs only inform, so they are expected as disabled items
        // whatever their action says; title rows go by their action.
        if (auto *header = qobject_cast<MenuHeader *>(view)) {
            out << indent + QStringLiteral("item ") + escaped(header->headline()) + QStringLiteral(" [disabled]");
        } else if (auto *section = qobject_cast<SectionTitleView *>(view)) {
            out << indent + QStringLiteral("item ") + escaped(section->titleField()->text()) + QStringLiteral(" [disabled]");
        } else if (auto *pair = qobject_cast<MenuPairView *>(view)) {
            out << indent + QStringLiteral("item ") + escaped(joined(pair->nameField()->text(), pair->stateField()->text()))
                       + QStringLiteral(" [disabled]");
        } else if (auto *row = qobject_cast<TitleRowView *>(view)) {
            QString line = indent + QStringLiteral("item ")
                         + escaped(joined(row->titleField()->text(), row->detailField() ? row->detailField()->text() : QString()))
                         + disabled;
            // The mark depends on whether the action can be checked, so a plain row has none, just
            // like an exported item without a toggle type.
            if (action->isCheckable())
                line += action->isChecked() ? QStringLiteral(" [on]") : QStringLiteral(" [off]");
            out << line;
        } else if (auto *attention = qobject_cast<AttentionRowView *>(view)) {
            // One rich row stands for four exported lines: a submenu, the row itself as its first
            // item, and an item for each of its two buttons. The first item is expected to be
            // disabled when the action carries no data.
            const QString title = escaped(attention->titleField()->text());
            out << indent + QStringLiteral("submenu ") + title + orDetail
                << indent + QStringLiteral("  item ") + title + orDetail
                       + (action->data().isValid() ? QString() : QStringLiteral(" [disabled]"))
                << indent + QStringLiteral("  item ") + attention->laterButton()->text()
                << indent + QStringLiteral("  item ") + attention->settleButton()->text();
        } else {
            // A row kind this function does not know still gives a line, so the comparison fails
            // with a readable text and the row is not passed over.
            out << indent + QStringLiteral("unknown row ") + action->text();
        }
    }
}

// Whether an exported line is what the rich row's line says.
bool matches(const QString &exported, const QString &rich)
{
    // Without the marker the two lines must be equal. The marker is found by its text, so no label
    // may contain it.
    const qsizetype open = rich.indexOf(orDetail);
    if (open < 0)
        return exported == rich;
    // For "item Nightly backup check«+detail»" the head is "item Nightly backup check" and the
    // tail is empty, so both that text alone and that text with " — " and a detail are accepted.
    // With a tail of " [disabled]" the exported line must end in it too. What the detail says is
    // not compared here; exampleRows does that for one row.
    const QString head = rich.left(open), tail = rich.mid(open + orDetail.size());
    return exported == head + tail
        || (exported.startsWith(head + QStringLiteral(" — ")) && exported.endsWith(tail));
}

// The exported item at `path` (labels from the root down) with its children, as lines.
QStringList linesAt(const Exported &root, const QStringList &path, int *id = nullptr)
{
    // The pointer walks into `root`, which the caller keeps alive for the length of the call. An
    // empty path gives the root itself.
    const Exported *item = &root;
    for (const QString &label : path) {
        const Exported *found = nullptr;
        // The search runs to the end, so of several children with the same label the last one is
        // taken.
        for (const Exported &child : item->children) {
            if (child.properties.value(QStringLiteral("label")) == label)
                found = &child;
        }
        // A missing label comes back as a line and not as a failure, so a test can expect the
        // absence of a row. `id` is left unwritten then.
        if (!found)
            return {QStringLiteral("no item ") + label};
        item = found;
    }
    if (id)
        *id = item->id;
    QStringList out;
    // Depth starts again at 0, so expected lists begin unindented however deep the item lies. The
    // list has at least one line, and callers may use first() on it.
    lines(*item, 0, out);
    return out;
}

} // namespace

// Each test builds its own Example in this process and reaches it through m_client, a second
// connection, so that calls and signals pass over the bus as they would for a real host.
class TestMenuExport : public QObject {
    Q_OBJECT

public slots:
    // Keeps a signal as one text, its name and then its arguments, as in "LayoutUpdated 7u 0",
    // which rebuildsAreSignalled splits at the blanks.
    void received(const QDBusMessage &signal) { m_signals << signal.member() + u' ' + DBusText::of(signal); }

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus (dbus-run-session)");
        m_client = DBusText::hostConnection(QStringLiteral("host"));
        QVERIFY(m_client.isConnected());
        // Connected once for the whole run: the sender is this process's bus name and the path is
        // fixed, so the signals of each later Example arrive here as well.
        QVERIFY(m_client.connect(service(), menuPath, DBusMenu::interfaceName, QStringLiteral("LayoutUpdated"), this,
                                 SLOT(received(QDBusMessage))));
    }

    void init() { m_signals.clear(); }

    void publishedAtItsPath()
    {
        Example example;
        QCOMPARE(example.controller->menuPath(), menuPath);
        // The status item names it as its menu.
        QCOMPARE(example.controller->item().menuObjectPath().path(), menuPath);
        // Read through the standard properties interface. The angle brackets in the expected text
        // show the variant that Get wraps its answer in.
        const QDBusMessage version =
            DBusText::call(m_client, service(), menuPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                           QStringLiteral("Get"), {DBusMenu::interfaceName, QStringLiteral("Version")});
        QCOMPARE(DBusText::of(version), QStringLiteral("<3u>"));
    }

    // Every row of the rich menu has its item, in the same place, kind and state.
    void layoutFollowsTheRichMenu()
    {
        Example example;
        QStringList exported, rich;
        lines(layout(), 0, exported);
        // The root has no row in the rich menu. With its line gone the rest is still indented one
        // level, and the loop cuts those two blanks: "  item Quit" becomes "item Quit".
        exported.removeFirst(); // the root
        for (QString &line : exported)
            line.remove(0, 2);
        lines(example.controller->menu(), 0, rich);
        // Two empty lists would compare equal. This bound makes sure that the example really
        // filled the menu.
        QVERIFY(rich.size() > 40);
        // Compared before the loop, which uses one index for both lists.
        QCOMPARE(exported.size(), rich.size());
        for (qsizetype i = 0; i < rich.size(); ++i)
            QVERIFY2(matches(exported[i], rich[i]), qPrintable(QStringLiteral("row %1: exported \"%2\", rich \"%3\"")
                                                                 .arg(i).arg(exported[i], rich[i])));
    }

    // What the example's rows become, by kind.
    void exampleRows_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("section heading") << QStringList{"Your AIs"} << QStringList{"item Your AIs [disabled]"};
        // A path names items by the full label as sent, so this one holds the item's label, title
        // and detail.
        const QString question = QStringLiteral("web Which date format should the invoices use? — Answer in Claude");
        QTest::newRow("attention row with its detail")
            << QStringList{question}
            << QStringList{"submenu " + question, "  item " + question, "  item Later", "  item Done"};
        QTest::newRow("attention row without a detail")
            << QStringList{"Nightly backup check"}
            << QStringList{"submenu Nightly backup check", "  item Nightly backup check", "  item Later", "  item Done"};
        QTest::newRow("toggle on") << QStringList{"Auto-Delegate — AIs hand work to the team themselves"}
                                   << QStringList{"item Auto-Delegate — AIs hand work to the team themselves [on]"};
        QTest::newRow("toggle off") << QStringList{"Cursor — Reconnect"} << QStringList{"item Cursor — Reconnect [off]"};
        // The title names two workers, while each choice below stands for one or for automatic, so
        // none of them is on.
        QTest::newRow("submenu with a divider and a note")
            << QStringList{"Workers: Only Codex, Claude Code"}
            << QStringList{"submenu Workers: Only Codex, Claude Code", "  item Automatic [off]", "  item Only Codex [off]",
                           "  item Only Claude Code [off]", "  item Only Cursor [off]", "  item Only T3 Code [off]",
                           "  ---", "  item Applies when no app is named [disabled]"};
        QTest::newRow("plain row") << QStringList{"Quit"} << QStringList{"item Quit"};
    }

    void exampleRows()
    {
        QFETCH(QStringList, path);
        QFETCH(QStringList, expected);
        Example example;
        QCOMPARE(linesAt(layout(), path), expected);
    }

    // A click from libdbusmenu's client prints what a click on the same rich row prints.
    void clicksRunTheRowsActions_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("line");
        const QString question = QStringLiteral("web Which date format should the invoices use? — Answer in Claude");
        QTest::newRow("row") << QStringList{"All tasks …"} << "DRY_RUN window tasks";
        // The row is on in the example, so the click is expected to switch it off. The wanted text
        // comes from the action itself and follows its wording.
        QTest::newRow("toggle") << QStringList{"Small model — Luna or Haiku · names, handovers"}
                                << "DRY_RUN " + Action::smallModel(false).description();
        QTest::newRow("row in a submenu") << QStringList{"Workers: Only Codex, Claude Code", "Automatic"}
                                          << "DRY_RUN " + Action::workers(QStringLiteral("auto")).description();
        // The second label is the row's own title. In the exported menu it is the first item of
        // the submenu; in the rich menu it matches neither button, so clickRich() clicks the row.
        QTest::newRow("attention row opened") << QStringList{"Nightly backup check", "Nightly backup check"}
                                              << "DRY_RUN window tasks";
        QTest::newRow("later") << QStringList{"Nightly backup check", "Later"} << "DRY_RUN settle later";
        QTest::newRow("done") << QStringList{question, "Done"} << "DRY_RUN settle done";
        QTest::newRow("quit") << QStringList{"Quit"} << "terminated";
    }

    void clicksRunTheRowsActions()
    {
        QFETCH(QStringList, path);
        QFETCH(QString, line);
        if (const QString missing = DBusText::missingPeers(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        {
            // The block ends the first Example before the second is built, as both serve the same
            // path on the same connection.
            Example example;
            example.output.clear();
            const DBusText::PeerRun run = DBusText::runPeer(
                DBusText::python, QStringList{DBusText::client, service(), menuPath, QStringLiteral("click")} + path);
            QVERIFY2(run.exitCode == 0, qPrintable(run.output));
            // The client may be done before the action has run, so this spins the event loop until
            // the line appears or the time is up.
            QTRY_COMPARE(example.carriedOut(), line);
        }
        // The second half runs the same path in the rich menu, against the same expected line.
        Example rich;
        rich.output.clear();
        QVERIFY(clickRich(rich.controller->menu(), path));
        QTRY_COMPARE(rich.carriedOut(), line);
    }

    // The root's about-to-show is the menu opening: a fresh read, a rebuild of both menus, and an
    // answer that says whether the host must fetch the items again.
    void aboutToShowReadsAndRebuilds_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("status unchanged") << false;
        QTest::newRow("a new item needs the user") << true;
    }

    void aboutToShowReadsAndRebuilds()
    {
        QFETCH(bool, changed);
        Example example;
        // Changed after the controller has read and built, so its menu is out of date and only a
        // fresh read during the call can bring the new item in.
        if (changed)
            TestSupport::writeFile(example.status(), exampleStatus(newAttention));
        example.output.clear();
        const QDBusMessage answer =
            DBusText::call(m_client, service(), menuPath, DBusMenu::interfaceName, QStringLiteral("AboutToShow"), {0});
        QCOMPARE(DBusText::of(answer), changed ? QStringLiteral("true") : QStringLiteral("false"));
        // The output was cleared just before the call, so one STATE line means that the call led
        // to exactly one read.
        QCOMPARE(example.output.filter(QRegularExpression(QStringLiteral("^STATE "))).size(), 1);
        QCOMPARE(linesAt(layout(), {QStringLiteral("Deploy the docs?")}).first(),
                 changed ? QStringLiteral("submenu Deploy the docs?") : QStringLiteral("no item Deploy the docs?"));
        // The example has two attention rows, and the added item makes a third. The rich menu is
        // counted as well, since an answer of "true" says nothing about it.
        QCOMPARE(richAttentionRows(example.controller->menu()), changed ? 3 : 2);
    }

    // A rebuild that changes the menu sends a higher revision, the one GetLayout then answers; one
    // that changes nothing sends nothing. A row that stays keeps its id; a click on the id of a row
    // that went does nothing.
    void rebuildsAreSignalled()
    {
        Example example;
        // Lets the signals of the Example's own build arrive, so that clearing the list removes
        // them and they are not counted below.
        QTest::qWait(50);
        m_signals.clear();
        // The ids are kept from before the rebuild: one for a row that stays, one for a row that
        // is about to go.
        int quitId = 0, laterId = 0;
        linesAt(layout(), {QStringLiteral("Quit")}, &quitId);
        linesAt(layout(), {QStringLiteral("Nightly backup check"), QStringLiteral("Later")}, &laterId);
        const uint before = revision();

        example.controller->buildMenu();
        // The absence of a signal cannot be polled for, so the test gives a late one time to
        // arrive before it compares.
        QTest::qWait(50);
        QCOMPARE(m_signals, QStringList{});

        TestSupport::writeFile(example.status(), exampleStatus(newAttention));
        example.controller->refresh();
        example.controller->buildMenu();
        QTRY_COMPARE(m_signals.size(), 1);
        const QStringList parts = m_signals.first().split(u' ');
        QCOMPARE(parts.value(0), QStringLiteral("LayoutUpdated"));
        // The text carries the type after the number, so "7u" is cut to "7" before it is
        // converted.
        const uint after = QString(parts.value(1)).remove(u'u').toUInt();
        QVERIFY2(after > before, qPrintable(m_signals.first()));
        // The second argument is the parent whose layout changed; 0 is the root, so the host is
        // told to read the whole menu again.
        QCOMPARE(parts.value(2), QStringLiteral("0"));
        QCOMPARE(revision(), after);
        int quitIdAfter = 0;
        QCOMPARE(linesAt(layout(), {QStringLiteral("Quit")}, &quitIdAfter), QStringList{QStringLiteral("item Quit")});
        QCOMPARE(quitIdAfter, quitId);

        // No buildMenu() follows, so the check below also shows that settling an item rebuilds the
        // exported menu by itself.
        example.controller->settle(attentionKey(), true);
        QVERIFY(linesAt(layout(), {QStringLiteral("Nightly backup check")}).first().startsWith(QStringLiteral("no item")));
        example.output.clear();
        // The arguments of Event are the id, the kind of event, its data as a variant and a
        // timestamp.
        const QDBusMessage stale =
            DBusText::call(m_client, service(), menuPath, DBusMenu::interfaceName, QStringLiteral("Event"),
                           {laterId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        QCOMPARE(DBusText::of(stale), QStringLiteral("error org.freedesktop.DBus.Error.InvalidArgs"));
        QTest::qWait(50);
        QCOMPARE(example.carriedOut(), QString());
    }

private:
    // Has no comma of its own, as exampleStatus() adds it. There is no link in it either, so the
    // exported label is the title without a detail.
    static inline const QString newAttention =
        QStringLiteral(R"({"title": "Deploy the docs?", "kind": "question", "task_id": "e1-4900"})");

    // The controller serves from this process's session connection, so its unique name serves as
    // the address and no well-known name is needed.
    static QString service() { return QDBusConnection::sessionBus().baseService(); }

    Exported layout() const
    {
        // Parent 0 with depth -1 asks for the whole tree, and an empty list of names for all
        // properties.
        const QDBusMessage reply = DBusText::call(m_client, service(), menuPath, DBusMenu::interfaceName,
                                                  QStringLiteral("GetLayout"), {0, -1, QStringList()});
        // Decoding relies on this exact signature. Anything else, an error reply included, gives
        // an empty item, on which the comparisons in the tests then fail.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u(ia{sv}av)"))
            return {};
        return decode(reply.arguments().at(1).value<QDBusArgument>());
    }

    uint revision() const
    {
        // Depth 0 leaves out the children, as just the first argument is wanted. A reply without a
        // number there reads as 0.
        return DBusText::call(m_client, service(), menuPath, DBusMenu::interfaceName, QStringLiteral("GetLayout"),
                              {0, 0, QStringList()})
            .arguments()
            .value(0)
            .toUInt();
    }

    // The settle key of the example's "Nightly backup check".
    static QString attentionKey()
    {
        // These fields must stay equal to the item in examples/status.json, because the key is
        // worked out from the item's content. If they drift apart, settle() gets a key that fits
        // no row.
        Attention item;
        item.title = QStringLiteral("Nightly backup check");
        item.kind = QStringLiteral("review");
        item.line = QStringLiteral("Two files differ from yesterday's copy.");
        item.schedule_id = QStringLiteral("5c-0017");
        return SettlePlan::key(item);
    }

    static int richAttentionRows(QMenu *menu)
    {
        // Counts the top level and does not look into submenus.
        int count = 0;
        for (QAction *action : menu->actions()) {
            if (auto *w = qobject_cast<QWidgetAction *>(action); w && qobject_cast<AttentionRowView *>(w->defaultWidget()))
                ++count;
        }
        return count;
    }

    // Clicks the rich row that the exported `path` names, as a user would.
    static bool clickRich(QMenu *menu, const QStringList &path)
    {
        const QString label = path.first();
        for (QAction *action : menu->actions()) {
            auto *w = qobject_cast<QWidgetAction *>(action);
            QWidget *view = w ? w->defaultWidget() : nullptr;
            // Goes into a submenu just when the path names something below it, and carries on
            // there with the rest of the path.
            if (action->menu() && action->menu()->title() == label && path.size() > 1)
                return clickRich(action->menu(), path.mid(1));
            if (auto *row = qobject_cast<TitleRowView *>(view);
                row && joined(row->titleField()->text(), row->detailField() ? row->detailField()->text() : QString()) == label) {
                // Triggering the action runs what is connected to it, without the menu having to
                // be open.
                action->trigger();
                return true;
            }
            // The row's field lacks the detail that the exported label may have, so the label has
            // to begin with the title and need not equal it.
            if (auto *attention = qobject_cast<AttentionRowView *>(view); attention && label.startsWith(attention->titleField()->text())) {
                // For a path of one label this is empty and the row itself gets the click, as it
                // does for a second label that is no button's text.
                const QString button = path.value(1);
                if (button == attention->laterButton()->text())
                    attention->later();
                else if (button == attention->settleButton()->text())
                    attention->settle();
                else
                    QTest::mouseClick(attention, Qt::LeftButton, {}, QPoint(20, attention->height() / 2));
                return true;
            }
        }
        // No row carries the label. The caller's QVERIFY turns this into a failure, so a mistyped
        // path does not pass as a click without effect.
        return false;
    }

    // QDBusConnection has no default constructor. This name stands for no open connection until
    // initTestCase() assigns the real one.
    QDBusConnection m_client{QStringLiteral("unset")};
    QStringList m_signals;
};

WENDRALOFT_TEST_MAIN(TestMenuExport)
#include "tst_menu_export_dbus.moc"
