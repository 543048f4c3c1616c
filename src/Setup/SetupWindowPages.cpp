// The setup window's pages: the step header and each step's content, appended to the window's
// stack from top to bottom. Text from the helper's files is always shown as plain text.
#include "Setup/SetupWindowController.h"

#include "Menu/MenuViews.h"
#include "Runtime/Copy.h"
#include "Runtime/ShareTools.h"
#include "Setup/SetupController.h"
#include "Setup/SetupCopy.h"
#include "Setup/SetupWindowViews.h"
#include "Support/TextFormat.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using Key = SetupCopy::Key;

// Every full-width element uses this width, so left and right edges line up from page to page; the
// two widths below are chosen to fit inside it.
constexpr int contentWidth = 456;
// A status line is a 16 wide symbol, a gap of 8 and this text: 16 + 8 + 430 = 454, which stays
// inside 456.
constexpr int statusTextWidth = 430;
// In an app row the symbol, two gaps of 10 and this text take 16 + 10 + 300 + 10 = 336 of 456,
// which leaves 120 for the button or the ready label. A wider text would squeeze a long button
// title.
constexpr int rowDetailWidth = 300;


// A button's title shows "&" as it is, not as a shortcut mark.
QString buttonTitle(const QString &title)
{
    // "A & B" becomes "A && B", which Qt draws as "A & B". Checkbox and radio titles need this
    // too; the labels here have no buddy and show "&" unescaped.
    QString escaped = title;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

// Room beside a button's title; some styles draw it edge to edge.
void padded(QPushButton *button, int room)
{
    // Measures with the font and text the button has at this moment, so call it after both are
    // set.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + room);
}

// Without an explicit format QLabel guesses from the content and would render a string that looks
// like HTML. The label has no parent until a layout takes it.
QLabel *label(const QString &content, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    auto *view = new QLabel(content);
    view->setTextFormat(Qt::PlainText);
    view->setFont(MenuViews::systemFont(pixelSize, weight));
    return view;
}

// The fixed width gives the wrapped text a definite height. With a width of 0 the label stays free
// and the caller must bound it, as the task rows in addSharedTools do.
QLabel *wrapping(const QString &content, int pixelSize, int width, QFont::Weight weight = QFont::Normal)
{
    QLabel *view = label(content, pixelSize, weight);
    view->setWordWrap(true);
    if (width > 0)
        view->setFixedWidth(width);
    return view;
}

void setColor(QWidget *view, const QColor &color)
{
    // Works on a copy because a widget's palette can only be replaced whole. The colour is a fixed
    // value from here on: a later palette change shows up only when the page is built again.
    QPalette palette = view->palette();
    palette.setColor(QPalette::WindowText, color);
    view->setPalette(palette);
}

QLabel *secondary(QLabel *view)
{
    // Returns the label it was given, so that calls can be nested around label() and wrapping().
    setColor(view, MenuViews::secondaryLabelColor(view));
    return view;
}

QHBoxLayout *row(QWidget *owner, int spacing, Qt::Alignment alignment)
{
    // The layout is installed on the owner and belongs to it. Zero margins matter for the width
    // sums above, since Qt's default margins would add to each nested row.
    auto *layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(alignment);
    return layout;
}

QVBoxLayout *column(QWidget *owner, int spacing)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return layout;
}

bool takesTasks(const SetupAppRow &row)
{
    // Decides on the last page whether the first task is offered and whether the warning that no
    // app is ready appears. A limited app counts as able to take tasks; one that is signed out or
    // needs an update does not.
    return row.kind == SetupAppRow::Kind::ready || row.kind == SetupAppRow::Kind::limited;
}

} // namespace

// ---- Common elements

void SetupWindowController::clear()
{
    // The views go later, never inside the click of one of their own buttons.
    while (QLayoutItem *item = m_stack->takeAt(0)) {
        // Hiding takes effect at once and also stops a visible spinner's timer through its hide
        // event. Detaching removes the view from the window before the new page is appended, while
        // deleteLater keeps the object alive until control is back in the event loop.
        if (QWidget *view = item->widget()) {
            view->hide();
            view->setParent(nullptr);
            view->deleteLater();
        }
        // takeAt hands the item to the caller. Deleting it frees only the layout's wrapper, not
        // the widget.
        delete item;
    }
}

void SetupWindowController::add(QWidget *view)
{
    // Left alignment keeps a view at its own width instead of stretching it across the stack.
    m_stack->addWidget(view, 0, Qt::AlignLeft);
    // Shown now, so that the window's height counts it also when the window is open already.
    view->show();
}

// A title too long for one line wraps to a second, never clipped.
QLabel *SetupWindowController::title(const QString &content) { return wrapping(content, 22, contentWidth, QFont::DemiBold); }

QLabel *SetupWindowController::body(const QString &content)
{
    return secondary(wrapping(content, 13, contentWidth));
}

QLabel *SetupWindowController::footnote(const QString &content)
{
    // The tertiary colour is computed from the label's own palette, so it has to be read before
    // setColor replaces the text colour; a second pass would fade an already faded colour.
    QLabel *view = wrapping(content, 11, contentWidth);
    setColor(view, SetupViews::tertiaryColor(view));
    return view;
}

QWidget *SetupWindowController::status(const QString &content, bool ok)
{
    auto *view = new QWidget;
    QHBoxLayout *layout = row(view, 8, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(new SetupViews::SymbolView(SetupViews::forStatus(ok)), 0, Qt::AlignTop);
    layout->addWidget(wrapping(content, 13, statusTextWidth), 0, Qt::AlignTop);
    // The outcome is kept as a property, so it can be read from the widget without looking at the
    // symbol.
    view->setProperty("ok", ok);
    return view;
}

QPushButton *SetupWindowController::button(const QString &title, const char *name,
                                           void (SetupWindowController::*action)(), bool primary)
{
    auto *view = new QPushButton(buttonTitle(title));
    // The name has to match the slot passed as action; nothing checks that the two agree.
    view->setObjectName(QString::fromLatin1(name));
    view->setFont(MenuViews::systemFont(13, primary ? QFont::Medium : QFont::Normal));
    // Return presses the primary button and no other.
    view->setAutoDefault(false);
    // Turning autoDefault off above matters in a dialog, where a focused autoDefault button would
    // take over the Return key. A page should therefore pass primary as true for one button only.
    view->setDefault(primary);
    if (primary)
        view->setMinimumHeight(32);
    // Comes after setFont, because the measured title width depends on the weight chosen above.
    padded(view, primary ? 32 : 24);
    QObject::connect(view, &QPushButton::clicked, this, action);
    return view;
}

QWidget *SetupWindowController::buttons(QPushButton *primary, const QList<QPushButton *> &secondary,
                                        void (SetupWindowController::*back)())
{
    // Lays out Back at the left edge, then free space, then the secondary buttons and last the
    // primary at the right edge. The AI step reads Back, gap, Skip, Connect.
    auto *view = new QWidget;
    view->setFixedWidth(contentWidth);
    QHBoxLayout *layout = row(view, 10, Qt::AlignVCenter);
    // The larger primary and the others on one centre line.
    if (back) {
        // Only two back targets are told apart: whatever is not backToAccount is named backToAI,
        // so a third target needs its own case here.
        const char *name = back == &SetupWindowController::backToAccount ? "backToAccount" : "backToAI";
        layout->addWidget(button(SetupCopy::text(Key::back), name, back, false), 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    for (QPushButton *other : secondary)
        layout->addWidget(other, 0, Qt::AlignVCenter);
    layout->addWidget(primary, 0, Qt::AlignVCenter);
    return view;
}

// ---- The step header

QWidget *SetupWindowController::progress()
{
    auto *view = new QWidget;
    QHBoxLayout *layout = row(view, 6, Qt::AlignLeft | Qt::AlignVCenter);
    // The numeric value of the step is used directly, both for the bars and in the label. With a
    // value of 2, bars 1 and 2 are filled, bar 3 is not, and the label receives 2.
    const int current = static_cast<int>(m_step);
    for (int number = 1; number <= 3; ++number)
        layout->addWidget(new SetupViews::StepBar(number <= current));
    // Adds to the layout's own spacing, so the label stands 12 from the last bar while the bars
    // stand 6 apart.
    layout->addSpacing(6);
    QLabel *step = label(TextFormat::format(SetupCopy::text(Key::stepOf), {qint64(current)}), 11, QFont::Medium);
    step->setObjectName(QStringLiteral("stepLabel"));
    layout->addWidget(step);
    return view;
}

// ---- The account step

void SetupWindowController::renderAccount()
{
    // The cases are tested in order and the first match ends the page: helper running, app to be
    // moved, account done, sign-in. Progress comes from the runner, but whether the account is
    // done comes from the snapshot, so a running helper shows the waiting page even when the
    // snapshot already has the account.
    const SetupRunnerState state = m_setup.runner().state();
    const bool accountDone = SetupFlow::accountDone(m_snapshot);

    if (state.isRunning()) {
        // No button at all: the poll moves on once the helper runs.
        add(title(SetupCopy::text(Key::waitingTitle)));
        add(body(SetupCopy::text(Key::waitingBody)));
        add(new SetupViews::Spinner);
        return;
    }
    // An account that is already done outranks the request to move, so such a user can still
    // continue.
    if (m_needsMove && !accountDone) {
        add(title(SetupCopy::text(Key::moveTitle)));
        add(body(SetupCopy::text(Key::moveBody)));
        add(buttons(button(SetupCopy::text(Key::openApplications), "showApplications", &SetupWindowController::showApplications, true),
                    {button(SetupCopy::text(Key::quitApp), "quitApp", &SetupWindowController::quitApp, false)}));
        return;
    }
    add(title(SetupCopy::text(Key::welcomeTitle)));
    add(body(SetupCopy::text(Key::welcomeBody)));
    if (accountDone) {
        add(status(SetupCopy::text(Key::accountDone), true));
        add(buttons(button(SetupCopy::text(Key::continueButton), "nextFromAccount", &SetupWindowController::nextFromAccount, true), {}));
        return;
    }
    // Ending with code 0 is no failure even if the snapshot does not show the account yet; the
    // page then offers the plain sign-in without an error line.
    const bool failed = state.kind == SetupRunnerState::Kind::finished && state.code != 0;
    if (failed) {
        // The helper's last line is the most specific reason there is; the general text stands in
        // when it printed none.
        const QString line = state.lastLine.isEmpty() ? Copy::text(Copy::Key::setupFailed) : state.lastLine;
        add(status(TextFormat::format(SetupCopy::text(Key::accountFailed), {line}), false));
    }
    QPushButton *primary =
        button(text(failed ? Key::tryAgain : Key::signIn), "signIn", &SetupWindowController::signIn, true);
    // Read once while building, so the button becomes usable again only when the page is rebuilt
    // after the flag clears.
    primary->setEnabled(!m_setup.checkingUpdate);
    add(buttons(primary, {}));
    add(footnote(SetupCopy::text(Key::signInNote)));
}

// ---- The AI step

void SetupWindowController::renderAI()
{
    add(title(SetupCopy::text(Key::aiTitle)));
    add(body(SetupCopy::text(Key::aiBody)));

    auto *tiles = new QWidget;
    QVBoxLayout *tileStack = column(tiles, 8);
    const QStringList &families = SetupFlow::assistants();
    // The index goes into the radio's tag and stands for the position in assistants(), so the
    // tiles must keep that list's order.
    for (int index = 0; index < families.size(); ++index) {
        const QString &family = families.at(index);
        auto *tile = new QWidget;
        QHBoxLayout *layout = row(tile, 10, Qt::AlignLeft | Qt::AlignVCenter);
        auto *radio = new QRadioButton(buttonTitle(Copy::familyName(family)));
        radio->setObjectName(QStringLiteral("pick"));
        radio->setProperty("tag", index);
        radio->setFont(MenuViews::systemFont(13, QFont::Medium));
        // An empty m_chosen equals no family, so at first no tile is checked. Each radio has its
        // own parent tile, and Qt's automatic exclusion works only among siblings; that a single
        // tile is marked comes from this comparison when the page is built.
        radio->setChecked(m_chosen == family);
        QString detail = SetupFlow::tileDetail(family);
        // The mark goes in before the note and the accessible description are made, so both carry
        // it.
        if (SetupFlow::connected(family, m_snapshot))
            detail.prepend(QStringLiteral("✓ "));
        QLabel *note = secondary(label(detail, 12));
        radio->setAccessibleDescription(detail);
        QObject::connect(radio, &QRadioButton::clicked, this, [this, radio] { pick(radio); });
        layout->addWidget(radio);
        layout->addWidget(note);
        tileStack->addWidget(tile);
    }
    add(tiles);

    QPushButton *primary = nullptr;
    // The main button depends on the choice: none gives a disabled Connect with "…" for the name,
    // a connected family gives Continue, one already opened gives its guide and Continue, and any
    // other gives Connect with its name. Connected is tested before opened, so the guide
    // disappears once the snapshot confirms the connection.
    if (!m_chosen) {
        primary = button(TextFormat::format(SetupCopy::text(Key::connect), {QStringLiteral("…")}), "connectChosen",
                         &SetupWindowController::connectChosen, true);
        primary->setEnabled(false);
    } else {
        const QString family = *m_chosen;
        const QString name = Copy::familyName(family);
        if (SetupFlow::connected(family, m_snapshot)) {
            add(status(TextFormat::format(SetupCopy::text(Key::aiConnected), {name}), true));
            primary = button(SetupCopy::text(Key::continueButton), "nextFromAI", &SetupWindowController::nextFromAI, true);
        } else if (m_opened.contains(family)) {
            // A family without a guide of its own gets the general text.
            add(body(SetupFlow::guide(family).value_or(SetupCopy::text(Key::connectOpened))));
            primary = button(SetupCopy::text(Key::continueButton), "nextFromAI", &SetupWindowController::nextFromAI, true);
        } else {
            primary = button(TextFormat::format(SetupCopy::text(Key::connect), {name}), "connectChosen",
                             &SetupWindowController::connectChosen, true);
        }
    }
    // Skip runs the same slot as Continue and has the same object name, so a lookup by
    // "nextFromAI" can find two buttons on this page.
    add(buttons(primary, {button(SetupCopy::text(Key::skip), "nextFromAI", &SetupWindowController::nextFromAI, false)},
                &SetupWindowController::backToAccount));
}

// ---- The mac step

void SetupWindowController::renderMac()
{
    add(title(SetupCopy::text(Key::macTitle)));
    add(body(SetupCopy::text(Key::macBody)));

    const QList<SetupAppRow> rows = SetupFlow::rows(m_snapshot);
    // False for an empty list, so a machine without apps gets the noApps text and Done as its only
    // forward button.
    const bool anyTakesTasks = std::any_of(rows.begin(), rows.end(), takesTasks);
    if (rows.isEmpty()) {
        add(body(SetupCopy::text(Key::noApps)));
    } else {
        auto *list = new QWidget;
        QVBoxLayout *layout = column(list, 10);
        // The loop variable hides the method of the same name, hence the explicit this.
        for (const SetupAppRow &appRow : rows)
            layout->addWidget(this->appRow(appRow));
        add(list);
        if (!anyTakesTasks)
            add(status(SetupCopy::text(Key::noAppReady), false));
    }
    if (const auto line = SetupFlow::projectsLine(m_snapshot.status))
        add(status(*line, true));
    addSharedTools();
    add(secondary(wrapping(SetupCopy::text(Key::macNote), 12, contentWidth)));
    if (m_firstTaskCopied) {
        // The user can reach this page without choosing an assistant, so a fixed family supplies
        // the name then.
        const QString name = Copy::familyName(m_chosen.value_or(QStringLiteral("claude")));
        add(status(TextFormat::format(SetupCopy::text(Key::firstTaskCopied), {name}), true));
    }
    // Done is primary exactly when the first-task button is absent, which leaves one default
    // button. With an app that takes tasks and nothing copied yet, !(true && true) makes it
    // secondary; after copying, !(true && false) makes it primary. The condition below must stay
    // the same as this one.
    QPushButton *finish = button(SetupCopy::text(Key::done), "done", &SetupWindowController::done, !(anyTakesTasks && !m_firstTaskCopied));
    if (anyTakesTasks && !m_firstTaskCopied)
        add(buttons(button(SetupCopy::text(Key::firstTask), "firstTask", &SetupWindowController::firstTask, true), {finish},
                    &SetupWindowController::backToAI));
    else
        add(buttons(finish, {}, &SetupWindowController::backToAI));
    add(footnote(SetupCopy::text(Key::doneNote)));
}

QWidget *SetupWindowController::appRow(const SetupAppRow &appRow)
{
    auto *view = new QWidget;
    view->setFixedWidth(contentWidth);
    QHBoxLayout *layout = row(view, 10, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(new SetupViews::SymbolView(SetupViews::forKind(appRow.kind)), 0, Qt::AlignTop);

    auto *texts = new QWidget;
    QVBoxLayout *textColumn = column(texts, 2);
    textColumn->addWidget(label(appRow.title, 13, QFont::DemiBold));
    textColumn->addWidget(secondary(wrapping(appRow.detail, 12, rowDetailWidth)));
    layout->addWidget(texts, 0, Qt::AlignTop);
    // The button or "✓ Ready" ends where the button row below ends.
    layout->addStretch(1);

    // The accessible name collects what the row shows, such as title, detail and the ready text.
    // An action's title is left out because the button is an element of its own.
    QStringList spoken{appRow.title, appRow.detail};
    const std::optional<QString> actionTitle = appRow.actionTitle();
    if (actionTitle && appRow.action) {
        // The tag is the list's size before the append, hence the index of this row's action: with
        // two actions stored, the third gets tag 2. Rows without a button use up no number.
        const int tag = static_cast<int>(m_rowActions.size());
        m_rowActions.append(*appRow.action);
        auto *action = new QPushButton(buttonTitle(*actionTitle));
        action->setObjectName(QStringLiteral("rowAction"));
        action->setProperty("tag", tag);
        action->setFont(MenuViews::systemFont(13));
        action->setAutoDefault(false);
        padded(action, 24);
        QObject::connect(action, &QPushButton::clicked, this, [this, action] { rowAction(action); });
        layout->addWidget(action, 0, Qt::AlignTop);
    } else if (appRow.kind == SetupAppRow::Kind::ready) {
        QLabel *ready = secondary(label(SetupCopy::text(Key::ready), 12, QFont::Medium));
        ready->setObjectName(QStringLiteral("readyLabel"));
        layout->addWidget(ready, 0, Qt::AlignTop);
        spoken << SetupCopy::text(Key::ready);
    } else {
        // Keeps a widget after the stretch in rows that have neither a button nor a ready label.
        layout->addWidget(new QWidget);
    }
    // Qt has no group role; the row speaks as one named element.
    view->setObjectName(QStringLiteral("appRow"));
    view->setAccessibleName(spoken.join(QStringLiteral(", ")));
    return view;
}

void SetupWindowController::addSharedTools()
{
    // The state is read anew each time the page is built. No state and an empty list are treated
    // alike: the whole section, heading included, is left out.
    const auto state = ShareTools::state(runnerDirectory());
    const QList<SharedTool> shown = state ? state->shown() : QList<SharedTool>{};
    if (shown.isEmpty())
        return;

    QLabel *heading = body(Copy::text(Copy::Key::setupToolsTitle));
    heading->setFont(MenuViews::systemFont(13, QFont::DemiBold));
    heading->setObjectName(QStringLiteral("toolsHeading"));
    add(heading);
    add(secondary(wrapping(Copy::text(Copy::Key::setupToolsBody), 12, contentWidth)));

    auto *list = new QWidget;
    list->setFixedWidth(contentWidth);
    QVBoxLayout *toolStack = column(list, 6);
    for (const SharedTool &tool : shown) {
        auto *toolRow = new QWidget;
        QHBoxLayout *layout = row(toolRow, 10, Qt::AlignLeft | Qt::AlignVCenter);
        const QString detail = ShareTools::detail(tool);
        if (tool.mode == u"task") {
            // Reached as a task, so it cannot be switched here: one line where it fits, else it
            // wraps in what the row leaves.
            QLabel *title = secondary(wrapping(ShareTools::displayName(tool.id), 13, 0));
            // Room is the content width less the gap of 10 and the detail's width. With a detail
            // 120 wide, room is 456 - 10 - 120 = 326: a name 200 wide stays on one line with
            // minimum width 200, while one 400 wide wraps with minimum width 326.
            const int needed = title->fontMetrics().horizontalAdvance(title->text());
            const int room = contentWidth - 10 - QFontMetrics(MenuViews::systemFont(12)).horizontalAdvance(detail);
            title->setWordWrap(needed > room);
            // A very long detail can make room zero or negative. The inner max keeps the upper
            // bound at 1 or more, since std::clamp requires that it is not below the lower one.
            title->setMinimumWidth(std::clamp(needed, 1, std::max(room, 1)));
            title->setMaximumWidth(contentWidth);
            layout->addWidget(title);
        } else {
            auto *box = new QCheckBox(buttonTitle(ShareTools::displayName(tool.id)));
            box->setObjectName(QStringLiteral("toggleTool"));
            // Only switchable tools are numbered. For a task tool followed by two others, the
            // boxes get tags 0 and 1, so a tag indexes m_toolIDs and not the list of shown tools.
            box->setProperty("tag", static_cast<int>(m_toolIDs.size()));
            m_toolIDs.append(tool.id);
            box->setFont(MenuViews::systemFont(13));
            box->setChecked(tool.on);
            // What the tools file says; the box goes back to it after a click (toggleTool).
            box->setProperty("on", tool.on);
            box->setAccessibleDescription(detail);
            QObject::connect(box, &QCheckBox::clicked, this, [this, box] { toggleTool(box); });
            layout->addWidget(box);
        }
        layout->addWidget(secondary(label(detail, 12)));
        layout->addStretch(1);
        toolStack->addWidget(toolRow);
    }
    add(list);
}
