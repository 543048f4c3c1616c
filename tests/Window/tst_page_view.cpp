// The main window's page column offscreen: rows and headings, the widgets made from page items,
// the effects of clicks, and a redraw with equal items that touches nothing.
#include "TestSupport.h"

#include "Menu/MenuViews.h"
#include "Window/PageView.h"
#include "Window/RowViews.h"
#include "Window/UsageView.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>

namespace {

using namespace Page;

// Compares the text as the button stores it, in which a literal ampersand is doubled. Gives the
// first match at any depth below root, or null.
QPushButton *buttonTitled(QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Row i is called prefix + i and leads to "task:i". Another prefix makes all rows unequal to the
// earlier ones, while their number and effects can stay the same.
Items manyRows(int count, const QString &prefix = QStringLiteral("Task"))
{
    Items items;
    for (int i = 0; i < count; ++i)
        items.append(Page::Row{prefix + QString::number(i), QStringLiteral("line"), {}, SetPlace{QStringLiteral("task:%1").arg(i)}, {}});
    return items;
}

// The usage is set even when "left" is empty, which gives an app with usage but no known share; an
// app without any usage is a plain HostApp.
HostApp appWithUsage(std::optional<QString> name, std::optional<QString> host, std::optional<double> left)
{
    HostApp app;
    app.name = std::move(name);
    app.host = std::move(host);
    PlanUsage usage;
    usage.left = left;
    app.usage = usage;
    return app;
}

} // namespace

class TestPageView : public QObject {
    Q_OBJECT

private slots:
    // The leading :: picks the widget: the using directive above also brings in the item type
    // Page::Row, so a bare Row would be ambiguous.
    void rowWithoutSubtitleHasOneLine()
    {
        ::Row row(QStringLiteral("Title"), QString(), {});
        QVERIFY(row.subtitleField() == nullptr);
        // With an empty subtitle no label is made at all, and the title is drawn by a widget that
        // is not a QLabel.
        QCOMPARE(row.findChildren<QLabel *>().size(), 0);
        const int line = row.titleField()->sizeHint().height();
        // A row adds 12 to the height of its text.
        QCOMPARE(row.sizeHint().height(), line + 12);

        ::Row withSubtitle(QStringLiteral("Title"), QStringLiteral("Sub"), {});
        QVERIFY(withSubtitle.subtitleField() != nullptr);
        QVERIFY(withSubtitle.sizeHint().height() > line + 12);
    }

    void longTitleElidesOnOneLine()
    {
        ::Row row(QString(200, u'x'), QString(), {new QPushButton(QStringLiteral("Go"))});
        // 200 characters cannot fit into a row 200 wide, so the title has to be cut.
        row.resize(200, row.sizeHint().height());
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        const QString shown = row.titleField()->shownText();
        QVERIFY(shown.endsWith(QStringLiteral("…")));
        // As tall as its hint for one line, so the title was shortened and not wrapped.
        QCOMPARE(row.titleField()->height(), row.titleField()->sizeHint().height());
        // The trailing control keeps its place at the trailing edge.
        auto *go = row.findChild<QPushButton *>();
        QCOMPARE(go->geometry().right(), row.contentsRect().right());
    }

    // The row the pages use: one button as tall as its item, with room for the subtitle's lines,
    // and clicks taken from its top edge to its bottom edge.
    void clickableRowTakesItsWholeHeight_data()
    {
        // "lines" is the number of subtitle lines that must be drawn at the view's width of 300; 0
        // stands for no subtitle label.
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("beside");
        QTest::addColumn<int>("lines");
        // Twenty groups of two letters and a space, 60 characters in all, which wrap at the spaces
        // into two lines.
        const QString wrapping = QString(60, u'w').replace(QStringLiteral("www"), QStringLiteral("ww "));
        // A hundred groups of three letters and a space: far more than two lines can hold, so the
        // rest must be cut off.
        const QString overlong = QString(400, u'w').replace(QStringLiteral("wwww"), QStringLiteral("www "));
        QTest::newRow("no subtitle") << QString() << false << 0;
        QTest::newRow("one line") << QStringLiteral("Ball with Codex") << false << 1;
        QTest::newRow("two lines") << wrapping << false << 2;
        QTest::newRow("cut after two lines") << overlong << false << 2;
        QTest::newRow("two lines, show-again button beside") << wrapping << true << 2;
        // Has no space to break at, so it reaches its second line only by breaking inside the
        // token.
        QTest::newRow("one unbroken token") << QString(120, u'x') << false << 2;
    }

    void clickableRowTakesItsWholeHeight()
    {
        QFETCH(QString, subtitle);
        QFETCH(bool, beside);
        QFETCH(int, lines);
        PageView view;
        QList<Effect> seen;
        view.onEffect = [&](const Effect &effect) { seen.append(effect); };
        Page::Row item{QStringLiteral("web Move the sign-up form"), subtitle, {fine(QStringLiteral("Running"))}, SetPlace{QStringLiteral("task:ab")}, {}};
        // With a button beside it the clickable part no longer has the item to itself, yet it must
        // keep the item's full height.
        if (beside)
            item.beside.append(Button{QStringLiteral("Show again"), ShowAgain{QStringLiteral("k")}});
        view.setItems({item, Heading{QStringLiteral("Next")}});
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        auto *button = view.column()->findChild<RowButton *>();
        QVERIFY(button);
        const QRect itemRect = view.itemRect(0);
        const ::Row *row = button->row();
        const int titleHeight = row->titleField()->height();
        WrappedLabel *label = row->subtitleField();
        // The label exists exactly when lines are expected.
        QCOMPARE(label != nullptr, lines > 0);
        if (label) {
            // The label is given every line it draws.
            QCOMPARE(label->lines(label->width()).size(), lines);
            QCOMPARE(label->height(), lines * label->fontMetrics().lineSpacing());
            // The 12 around the text, the title, a gap of 2, then the subtitle's lines. Without a
            // subtitle the gap goes as well, as in the branch below.
            QCOMPARE(itemRect.height(), 12 + titleHeight + 2 + label->height());
        } else {
            QCOMPARE(itemRect.height(), 12 + titleHeight);
        }
        QCOMPARE(button->height(), itemRect.height());
        // Mapped to the column because the button need not be a direct child of it, while
        // itemRect() is in column coordinates.
        QCOMPARE(button->mapTo(view.column(), QPoint(0, 0)).y(), itemRect.top());

        // The first and the last pixel row of the button: a strip at either edge that took no
        // clicks would leave fewer than two effects.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, 0));
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() - 1));
        // Waited for, since an effect may reach onEffect only after the click has returned.
        QTRY_COMPARE(seen.size(), 2);
        // The inner parentheses are needed: without them the macro would take the comma between
        // the braces as the start of another argument.
        QVERIFY(seen == (QList<Effect>{SetPlace{QStringLiteral("task:ab")}, SetPlace{QStringLiteral("task:ab")}}));
    }

    void outsideTextIsShownLiterally()
    {
        PageView view;
        // Each kind of text gets markup of its own, so a text read as HTML or Markdown would lose
        // its tags or stars.
        view.setItems({Page::Text{QStringLiteral("<b>x</b>")}, Page::Row{QStringLiteral("<i>t</i>"), QStringLiteral("<b>s</b>"), {}, {}, {}},
                       Card{QStringLiteral("h"), QStringLiteral("<img src=x> **a**"), {}}, Heading{QStringLiteral("<u>h</u>")}});
        // A QLabel left at its default guesses the format and would take "<b>" for HTML.
        for (QLabel *label : view.column()->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QStringList drawn;
        // Covers the page text, the row's subtitle and the card's headline, in that order. The
        // row's title and the heading are drawn by other widgets and do not appear. At a width of
        // 400 each of these short texts takes one line.
        for (WrappedLabel *label : view.column()->findChildren<WrappedLabel *>())
            drawn << label->lines(400).join(u' ');
        QCOMPARE(drawn, (QStringList{"<b>x</b>", "<b>s</b>", "h"}));
        auto *card = view.column()->findChild<SelectableText *>(QStringLiteral("cardText"));
        QCOMPARE(card->toPlainText(), QStringLiteral("<img src=x> **a**"));
        QVERIFY(card->isReadOnly());
        QVERIFY(card->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    void ampersandInButtonTextIsNoMnemonic()
    {
        PageView view;
        view.setItems({Group{{Button{QStringLiteral("Update A&B now"), Perform{Action::updateAll()}}}}});
        // Qt reads a single ampersand in a button's text as the mark of a shortcut key and draws
        // "&&" as one ampersand. The title "Update A&B now" must therefore be stored with the sign
        // doubled.
        QVERIFY(buttonTitled(view.column(), QStringLiteral("Update A&&B now")) != nullptr);
    }

    // Outside text with a long unbroken token (a hash, a base64 string) breaks inside it rather than
    // running past the column's edge, wherever a page shows it.
    void longTokensWrapInsideTheColumn_data()
    {
        QTest::addColumn<Items>("items");
        // 107 characters without a space, too long for one line in a column 360 wide.
        const QString token = QStringLiteral("sha256:") + QString(40, u'0') + QString(60, u'f');
        QTest::newRow("page text") << Items{Page::Text{QStringLiteral("Status ") + token, 13}};
        QTest::newRow("fine print") << Items{fine(token)};
        QTest::newRow("step line") << Items{Steps{{{QStringLiteral("11:12"), QStringLiteral("Wrote ") + token}}}};
        QTest::newRow("text beside a button") << Items{Group{{Button{QStringLiteral("Open the chat"), Perform{Action::restart()}, ButtonStyle::prominent},
                                                           fine(QStringLiteral("To stop it, tell any of your AIs “Stop ") + token + QStringLiteral("”."))}}};
        QTest::newRow("trailing state") << Items{Page::Row{QStringLiteral("Task"), QString(), {fine(token)}, {}, {}}};
        QTest::newRow("card headline and text") << Items{Card{token, QStringLiteral("Answer: ") + token + u' ' + token, {}}};
        QTest::newRow("usage") << Items{UsageBlock{token, QStringLiteral("38 % left"), 38.0, {token}}};
    }

    // Runs the same checks on each kind of item: every label or card text must lie inside its
    // item, be tall enough for what it draws, and have lost no character.
    void longTokensWrapInsideTheColumn()
    {
        QFETCH(Items, items);
        PageView view;
        view.setItems(items);
        view.resize(360, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QWidget *item = view.itemWidgets().first();
        QVERIFY(item->width() <= view.viewport()->width());
        // Works in column coordinates, in which the item starts at x 0. QRect::right() is the last
        // pixel inside, so it has to be smaller than the width.
        const auto inside = [&](const QWidget *widget) {
            const QRect place(widget->mapTo(view.column(), QPoint(0, 0)), widget->size());
            return place.left() >= 0 && place.right() < item->width() && place.bottom() <= item->geometry().bottom();
        };
        // findChildren() leaves out the item itself, which is the label when the page shows plain
        // text. For other items the cast gives null, and the loop skips it.
        const auto labels = item->findChildren<WrappedLabel *>() + QList<WrappedLabel *>{qobject_cast<WrappedLabel *>(item)};
        int wrapping = 0;
        for (WrappedLabel *label : labels) {
            if (!label)
                continue;
            QVERIFY2(inside(label), qPrintable(label->text()));
            // Asks for the lines at the width the label really has, so they are the ones it draws.
            const QStringList lines = label->lines(label->contentsRect().width());
            // Every character is drawn, each line within the label, and the label is tall enough.
            QCOMPARE(QString(lines.join(QString())).remove(u' '), QString(label->text()).remove(u' '));
            for (const QString &line : lines)
                QVERIFY(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width());
            QVERIFY(label->height() >= label->heightForWidth(label->width()));
            // Adds one for each label that needed more than one line.
            wrapping += lines.size() > 1;
        }
        // A long state at the trailing edge may not squeeze the title away: room for eight average
        // characters has to remain.
        if (auto *row = qobject_cast<::Row *>(item))
            QVERIFY(row->titleField()->width() >= 8 * row->titleField()->fontMetrics().averageCharWidth());
        // The card's text is a text document and not a WrappedLabel, so it is measured by its
        // document. A scroll bar maximum of 0 means that no part of the text is hidden.
        if (auto *card = item->findChild<SelectableText *>()) {
            QVERIFY(inside(card));
            QVERIFY(card->document()->size().width() <= card->viewport()->width());
            QVERIFY(card->height() >= card->document()->size().height());
            QCOMPARE(card->verticalScrollBar()->maximum(), 0);
            ++wrapping;
        }
        // Makes sure that something had to wrap; otherwise the checks above could pass on text
        // that fits anyway.
        QVERIFY(wrapping > 0);
    }

    // The card's text is selectable but never scrolls on its own: the wheel over it moves the page.
    void theWheelOverTheCardScrollsThePage()
    {
        PageView view;
        Items items{Card{QStringLiteral("Codex checked the problem"), QStringLiteral("The answer."), {}}};
        // Enough rows to make the column much taller than the view, so that the page has somewhere
        // to scroll.
        items.append(manyRows(40));
        view.setItems(items);
        view.resize(420, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *card = view.column()->findChild<SelectableText *>(QStringLiteral("cardText"));
        // In a scroll area the wheel arrives at the viewport and not at the outer widget, so the
        // event is sent there.
        QWidget *target = card->viewport();
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // As from the mouse: only such events go on to the parents a widget leaves them to.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(target, &wheel);
        // The delta of -120 is one notch down. The value was 0 before, so anything above it shows
        // that the page took the event.
        QVERIFY(view.verticalScrollBar()->value() > 0);
    }

    // The bar shows only while the column is taller than the view, and the column then ends a gap
    // before it.
    void scrollBarOnlyWhenTheColumnOverflows()
    {
        PageView view;
        view.setItems(manyRows(2));
        view.resize(420, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!view.verticalScrollBar()->isVisible());
        // Without the bar no gap is kept free: the item has the full width of the viewport.
        QCOMPARE(view.itemWidgets().first()->width(), view.viewport()->width());

        view.setItems(manyRows(40));
        // Waited for, since the bar and the widths may settle only after setItems() has returned.
        QTRY_VERIFY(view.verticalScrollBar()->isVisible());
        QTRY_COMPARE(view.itemWidgets().first()->width(), view.viewport()->width() - PageView::barGap);
        const int barLeft = view.verticalScrollBar()->mapTo(&view, QPoint(0, 0)).x();
        // Entries are null for items whose widget has not been made. The point at x = width() is
        // the first one past the widget, so the gap is measured from there.
        for (QWidget *widget : view.itemWidgets())
            if (widget)
                QVERIFY(widget->mapTo(&view, QPoint(widget->width(), 0)).x() + PageView::barGap <= barLeft);

        view.setItems(manyRows(1));
        QTRY_VERIFY(!view.verticalScrollBar()->isVisible());
        // The width taken for the gap must come back together with the bar's own.
        QTRY_COMPARE(view.itemWidgets().first()->width(), view.viewport()->width());
    }

    // A prominent action is filled in the accent colour and written in white.
    void prominentButtonIsFilled()
    {
        PageView view;
        view.setItems({Group{{Button{QStringLiteral("Open the chat"), Perform{Action::restart()}, ButtonStyle::prominent},
                              Button{QStringLiteral("Plain"), Perform{Action::restart()}}}}});
        view.resize(420, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QPushButton *prominent = buttonTitled(view.column(), QStringLiteral("Open the chat"));
        // The style of the item chooses the class of the widget; the plain button at the end must
        // not be of this class.
        QVERIFY(qobject_cast<ProminentButton *>(prominent));
        QVERIFY(!prominent->isDefault());
        // A focus mark could colour the pixels that are read below.
        prominent->clearFocus();
        const QImage face = prominent->grab().toImage();
        // The active colour group is named outright, so the expected colour does not depend on
        // whether the window is active.
        const QColor accent = prominent->palette().color(QPalette::Active, QPalette::Highlight);
        // Two pixels below the top edge and halfway across, above the writing, so this pixel shows
        // the fill.
        QCOMPARE(face.pixelColor(face.width() / 2, 2).rgb(), accent.rgb());
        bool white = false;
        // Goes along the middle of the button until it meets one pure white pixel. Smoothed edges
        // of letters are mixed with the fill, so only the inside of a stroke counts.
        for (int x = 0; x < face.width() && !white; ++x)
            white = face.pixelColor(x, face.height() / 2) == QColor(Qt::white);
        QVERIFY(white);
        QVERIFY(!qobject_cast<ProminentButton *>(buttonTitled(view.column(), QStringLiteral("Plain"))));
    }

    void clicksGiveTheirEffects()
    {
        PageView view;
        QList<Effect> seen;
        view.onEffect = [&](const Effect &effect) { seen.append(effect); };
        // A clickable row with a button beside it, a row that only has a trailing button, and a
        // button that is disabled.
        view.setItems({
            Page::Row{QStringLiteral("Task"), QStringLiteral("sub"), {fine(QStringLiteral("Running"))}, SetPlace{QStringLiteral("task:ab")},
                      {Button{QStringLiteral("Show again"), ShowAgain{QStringLiteral("key-1")}}}},
            Page::Row{QStringLiteral("Mail"), QString(), {Button{QStringLiteral("Remove"), ModelCall{ModelOperation::copyDownloadLink}}}, {}, {}},
            Group{{Button{QStringLiteral("Off"), Perform{Action::restart()}, ButtonStyle::standard, false}}},
        });
        view.resize(520, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // Only the first row has a click effect.
        auto *row = view.column()->findChild<RowButton *>();
        QVERIFY(row);
        // A click in the empty middle of the row counts as well.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        QTest::mouseClick(buttonTitled(view.column(), QStringLiteral("Show again")), Qt::LeftButton);
        QTest::mouseClick(buttonTitled(view.column(), QStringLiteral("Remove")), Qt::LeftButton);
        // This click must give nothing: there are four clicks but three expected effects.
        QTest::mouseClick(buttonTitled(view.column(), QStringLiteral("Off")), Qt::LeftButton);
        const QList<Effect> expected{SetPlace{QStringLiteral("task:ab")}, ShowAgain{QStringLiteral("key-1")},
                                     ModelCall{ModelOperation::copyDownloadLink}};
        QTRY_COMPARE(seen.size(), expected.size());
        // Compares the order as well, and with it that the button beside the row gave its own
        // effect and not the row's.
        QVERIFY(seen == expected);
    }

    void switchShowsTheModelNotTheClick()
    {
        PageView view;
        int calls = 0;
        view.onEffect = [&](const Effect &effect) {
            // A failing QVERIFY returns from this lambda only, so the call is then not counted and
            // the test function itself goes on.
            QVERIFY(effect == Effect(ModelCall{ModelOperation::toggleLogin}));
            ++calls;
        };
        const Items off{Page::Row{QStringLiteral("Open at login"), QString(), {Switch{QStringLiteral("Open at login"), false, ModelCall{ModelOperation::toggleLogin}}}, {}, {}}};
        view.setItems(off);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *box = view.column()->findChild<QCheckBox *>();
        QCOMPARE(box->accessibleName(), QStringLiteral("Open at login"));
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        // Checked right after the click: the box keeps the value from the items, and the click
        // only asks for a change through the effect.
        QVERIFY(!box->isChecked());
        QTRY_COMPARE(calls, 1);
        // The model did not change (say, in dry-run): the same items, and the box is off again.
        view.setItems(off);
        QVERIFY(!box->isChecked());
        // Equal items leave the same check box in place.
        QCOMPARE(view.column()->findChild<QCheckBox *>(), box);
        // The model changed: the page is drawn with the new value.
        Items on = off;
        // The copy shares its data with "off" until this write detaches it, so "off" keeps its
        // value.
        std::get<Switch>(std::get<Page::Row>(on[0]).trailing[0]).on = true;
        view.setItems(on);
        // Looked up again, because changed items may get new widgets and "box" may no longer
        // exist.
        QVERIFY(view.column()->findChild<QCheckBox *>()->isChecked());
    }

    void equalItemsTouchNothing()
    {
        PageView view;
        Items items = manyRows(40);
        items.append(Card{QStringLiteral("Codex checked the problem"), QStringLiteral("The answer, long enough to select."), {}});
        view.setItems(items);
        view.resize(520, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The card is the last item, and only items near the view have widgets. It has to be
        // scrolled to before it can be found.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        const int scroll = view.verticalScrollBar()->value();
        QVERIFY(scroll > 0);
        auto *card = view.column()->findChild<SelectableText *>(QStringLiteral("cardText"));
        QTextCursor selection(card->document());
        // Positions 4 to 10 of "The answer, ..." span the word "answer": "The" and its space take
        // positions 0 to 3.
        selection.setPosition(4);
        selection.setPosition(10, QTextCursor::KeepAnchor);
        card->setTextCursor(selection);
        auto *first = view.column()->findChild<RowButton *>();
        first->setFocus();

        // Equal items must leave the widgets alone. If the page were built anew, the pointers
        // compared below would differ, and the selection would be lost with the old card.
        view.setItems(items);
        QCOMPARE(view.column()->findChild<SelectableText *>(QStringLiteral("cardText")), card);
        QCOMPARE(card->textCursor().selectedText(), QStringLiteral("answer"));
        QCOMPARE(view.verticalScrollBar()->value(), scroll);
        QCOMPARE(view.column()->findChild<RowButton *>(), first);
    }

    void changedItemsKeepTheScrollPosition()
    {
        PageView view;
        view.setItems(manyRows(40));
        view.resize(520, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.verticalScrollBar()->setValue(200);
        const QWidget *before = view.itemWidgets().first();
        // The new prefix makes every row different and there is one more of them, so nothing on
        // the page is equal to what was there.
        view.setItems(manyRows(41, QStringLiteral("Other")));
        QVERIFY(view.itemWidgets().first() != before);
        // The list has one entry for each item, including those without a widget.
        QCOMPARE(view.itemWidgets().size(), 41);
        // The position may be restored only after the new column has its height, hence the wait.
        QTRY_COMPARE(view.verticalScrollBar()->value(), 200);
    }

    void onlyItemsNearTheViewAreMade()
    {
        PageView view;
        Items items = manyRows(2000);
        // 150 single letters with spaces between them, which wrap, so the second item is taller
        // than its neighbours.
        std::get<Page::Row>(items[1]).subtitle = QString(300, u'w').replace(QStringLiteral("ww"), QStringLiteral("w "));
        // An item of another kind among the rows, so the items do not all share one height. The
        // list now has 2001 entries.
        items.insert(3, Group{{Button{QStringLiteral("Pause"), ModelCall{ModelOperation::toggleMuted}}}});
        view.setItems(items);
        view.resize(520, 560);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Counts the entries that have a widget; null stands for an item not made yet.
        const auto made = [&] { return std::count_if(view.itemWidgets().cbegin(), view.itemWidgets().cend(), [](QWidget *w) { return w != nullptr; }); };
        QVERIFY2(made() < 100, qPrintable(QString::number(made())));

        // Made items stand 12 apart, each as tall as its widget wants.
        const auto checkSpacing = [&] {
            // Remembers the last made widget and compares the next one with it. This holds while
            // the made items follow one another without a gap, as they do before the jump to the
            // end.
            QWidget *previous = nullptr;
            for (QWidget *widget : view.itemWidgets()) {
                if (!widget)
                    continue;
                QCOMPARE(widget->height(), widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : widget->sizeHint().height());
                // QRect::bottom() is the last pixel inside, hence the + 1: a widget at y 0 with a
                // height of 40 has its bottom at 39, and the next one starts at 52.
                if (previous && previous->geometry().bottom() + 1 + PageView::spacing != widget->y())
                    QCOMPARE(widget->y(), previous->geometry().bottom() + 1 + PageView::spacing);
                previous = widget;
            }
        };
        checkSpacing();
        QVERIFY(view.itemWidgets()[1]->height() > view.itemWidgets()[0]->height());

        // Jumps over the middle: the last items must get their widgets without those in between,
        // such as number 1000, being made on the way.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QVERIFY(view.itemWidgets().last() != nullptr);
        QVERIFY(view.itemWidgets()[1000] == nullptr);
        // The column's height has to agree with the place of the last item, although most items
        // have never had a widget to measure.
        QCOMPARE(view.itemRect(items.size() - 1).bottom() + 1, view.column()->height());
        QVERIFY(made() < 200);
    }

    void usageViewWithoutUsageShowsNothing()
    {
        HostApp plain;
        plain.host = QStringLiteral("codex");
        // An app without usage adds no block, and with no block at all the heading and the closing
        // note are left out too.
        QVERIFY(UsageView{{plain}}.items(QDateTime::currentDateTimeUtc()).isEmpty());
        QVERIFY(UsageView{}.items(QDateTime::currentDateTimeUtc()).isEmpty());
    }

    void usageViewBlocks()
    {
        // Has no name, so the title has to come from the host, with the account's plan after it.
        HostApp codex = appWithUsage(std::nullopt, QStringLiteral("codex"), 37.5);
        codex.account = AppAccount{std::nullopt, QStringLiteral("Pro")};
        codex.usage->windows = QList<PlanUsage::Window>{{QStringLiteral("weekly"), 40, std::nullopt}};
        // A share below 0 and, in the next app, one above 100: the bar must stop at 0 and at 100.
        HostApp nameless = appWithUsage(std::nullopt, std::nullopt, -5);
        HostApp over = appWithUsage(QStringLiteral("Mine"), QStringLiteral("x"), 150);
        HostApp noLeft = appWithUsage(QStringLiteral("NoLeft"), std::nullopt, std::nullopt);
        HostApp without;
        const Items items = UsageView{{codex, without, nameless, over, noLeft}}.items(QDateTime::currentDateTimeUtc());
        // The heading, four blocks and the closing note; the app without usage is passed over.
        QCOMPARE(items.size(), 6);
        QVERIFY(items.first() == Item(Heading{QStringLiteral("Usage")}));
        QVERIFY(items.last() == Item(Page::Text{QStringLiteral("Read on this Mac; none of it goes to Wendraloft. API value: what these tokens would cost at API list prices."), 10, false, true}));
        const auto block = [&](int i) { return std::get<UsageBlock>(items[i]); };
        QCOMPARE(block(1).title, QStringLiteral("Codex · Pro"));
        // The text rounds 37.5 to 38, while the bar below keeps 37.5.
        QCOMPARE(block(1).left, std::optional<QString>(QStringLiteral("38 % left")));
        QCOMPARE(block(1).bar, std::optional<double>(37.5));
        QCOMPARE(block(1).lines, QStringList{QStringLiteral("Week: 40 % used")});
        QCOMPARE(block(2).title, QStringLiteral("unknown"));
        QCOMPARE(block(2).bar, std::optional<double>(0));
        QCOMPARE(block(3).bar, std::optional<double>(100));
        // An unknown share gives neither a bar nor a text, which is not the same as a share of 0.
        QCOMPARE(block(4).bar, std::nullopt);
        QCOMPARE(block(4).left, std::nullopt);

        // The bar holds hundredths of a percent: the share left is not rounded to a whole percent.
        PageView view;
        view.setItems(items);
        const auto bars = view.column()->findChildren<QProgressBar *>();
        // One bar fewer than there are blocks, because the last block has no share to show.
        QCOMPARE(bars.size(), 3);
        // 37.5 percent in hundredths is 3750 out of 10000.
        QCOMPARE(bars[0]->value(), 3750);
        QCOMPARE(bars[0]->maximum(), 10000);
        QVERIFY(!bars[0]->isTextVisible());
        QCOMPARE(bars[1]->value(), 0);
        QCOMPARE(bars[2]->value(), 10000);
    }
};

WENDRALOFT_TEST_MAIN(TestPageView)
#include "tst_page_view.moc"
