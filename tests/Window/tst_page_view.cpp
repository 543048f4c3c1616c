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

namespace {

using namespace Page;

// Compares the raw text, in which an ampersand meant to be seen is doubled. Returns the first
// match, or null when there is none.
QPushButton *buttonTitled(QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Makes rows that differ in title and place: row 3 is "Task3" and leads to "task:3". Another
// prefix gives a list unequal to the first from its first row on. Page::Row is spelled out because
// the row widget is also called Row.
Items manyRows(int count, const QString &prefix = QStringLiteral("Task"))
{
    Items items;
    for (int i = 0; i < count; ++i)
        items.append(Page::Row{prefix + QString::number(i), QStringLiteral("line"), {}, SetPlace{QStringLiteral("task:%1").arg(i)}, {}});
    return items;
}

// Always attaches a usage, even when left has no value. That is a different case from an app
// without any usage, which a plain HostApp stands for.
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
    void rowWithoutSubtitleHasOneLine()
    {
        ::Row row(QStringLiteral("Title"), QString(), {});
        QVERIFY(row.subtitleField() == nullptr);
        // The title is not a QLabel, so a count of zero means that no empty subtitle label was
        // left in the row.
        QCOMPARE(row.findChildren<QLabel *>().size(), 0);
        const int line = row.titleField()->sizeHint().height();
        // A row is 12 taller than its text; the two-line case below builds on the same number.
        QCOMPARE(row.sizeHint().height(), line + 12);

        ::Row withSubtitle(QStringLiteral("Title"), QStringLiteral("Sub"), {});
        QVERIFY(withSubtitle.subtitleField() != nullptr);
        QVERIFY(withSubtitle.sizeHint().height() > line + 12);
    }

    void longTitleElidesOnOneLine()
    {
        ::Row row(QString(200, u'x'), QString(), {new QPushButton(QStringLiteral("Go"))});
        row.resize(200, row.sizeHint().height());
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // The text as drawn, which may be shorter than the title that was set.
        const QString shown = row.titleField()->shownText();
        QVERIFY(shown.endsWith(QStringLiteral("…")));
        QCOMPARE(row.titleField()->height(), row.titleField()->sizeHint().height());
        // The trailing control keeps its place at the trailing edge.
        auto *go = row.findChild<QPushButton *>();
        // QRect::right is the last pixel inside a rectangle. Both sides use it, so no correction
        // by one is needed.
        QCOMPARE(go->geometry().right(), row.contentsRect().right());
    }

    void longSubtitleKeepsToTwoLines()
    {
        ::Row row(QStringLiteral("T"), QString(400, u'w').replace(QStringLiteral("wwww"), QStringLiteral("www ")), {});
        row.resize(240, 200);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // The full height: 12 around the text, the title, a gap of 2 and exactly two subtitle
        // lines, although the text would fill many more.
        QCOMPARE(row.heightForWidth(240), 12 + row.titleField()->height() + 2 + 2 * row.subtitleField()->fontMetrics().lineSpacing());
        QVERIFY(row.subtitleField()->height() <= 2 * row.subtitleField()->fontMetrics().lineSpacing());
        QCOMPARE(row.subtitleField()->lines(row.subtitleField()->width()).size(), 2);
        QVERIFY(row.subtitleField()->lines(row.subtitleField()->width()).last().endsWith(QStringLiteral("…")));
    }

    void outsideTextIsShownLiterally()
    {
        // Every kind of item here carries markup in its text. Plain text has to be set on each
        // label, since a QLabel left on its default format guesses and would draw such text as
        // rich text.
        PageView view;
        view.setItems({Page::Text{QStringLiteral("<b>x</b>")}, Page::Row{QStringLiteral("<i>t</i>"), QStringLiteral("<b>s</b>"), {}, {}, {}},
                       Card{QStringLiteral("h"), QStringLiteral("<img src=x> **a**"), {}}, Heading{QStringLiteral("<u>h</u>")}});
        for (QLabel *label : view.column()->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        // Cards give their text label this object name, which is how the tests find it among the
        // other labels.
        auto *card = view.column()->findChild<QLabel *>(QStringLiteral("cardText"));
        QCOMPARE(card->text(), QStringLiteral("<img src=x> **a**"));
        QVERIFY(card->wordWrap());
        QVERIFY(card->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    void ampersandInButtonTextIsNoMnemonic()
    {
        PageView view;
        view.setItems({Group{{Button{QStringLiteral("Update A&B now"), Perform{Action::updateAll()}}}}});
        // QPushButton takes a single ampersand as the mark of a shortcut key and does not draw it.
        // The page doubles it, so "A&B" is stored as "A&&B" and read by the user as "A&B".
        QVERIFY(buttonTitled(view.column(), QStringLiteral("Update A&&B now")) != nullptr);
    }

    // Clicks a row, a button beside it, a trailing button and a disabled button, then compares the
    // whole list of effects. This also catches an effect given twice or in the wrong order.
    void clicksGiveTheirEffects()
    {
        PageView view;
        QList<Effect> seen;
        view.onEffect = [&](const Effect &effect) { seen.append(effect); };
        view.setItems({
            Page::Row{QStringLiteral("Task"), QStringLiteral("sub"), {fine(QStringLiteral("Running"))}, SetPlace{QStringLiteral("task:ab")},
                      {Button{QStringLiteral("Show again"), ShowAgain{QStringLiteral("key-1")}}}},
            Page::Row{QStringLiteral("Mail"), QString(), {Button{QStringLiteral("Remove"), ModelCall{ModelOperation::copyDownloadLink}}}, {}, {}},
            Group{{Button{QStringLiteral("Off"), Perform{Action::restart()}, ButtonStyle::standard, false}}},
        });
        view.resize(520, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // findChild returns the first match, which is the "Task" row, the only one of the two rows
        // with a click effect.
        auto *row = view.column()->findChild<RowButton *>();
        QVERIFY(row);
        // A click in the empty middle of the row counts as well.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        // This button sits beside a clickable row. Its click must give its own effect only; if the
        // row reacted too, the place would turn up twice in the list.
        QTest::mouseClick(buttonTitled(view.column(), QStringLiteral("Show again")), Qt::LeftButton);
        QTest::mouseClick(buttonTitled(view.column(), QStringLiteral("Remove")), Qt::LeftButton);
        // A disabled button gives nothing, which is why four clicks are followed by three expected
        // effects.
        QTest::mouseClick(buttonTitled(view.column(), QStringLiteral("Off")), Qt::LeftButton);
        const QList<Effect> expected{SetPlace{QStringLiteral("task:ab")}, ShowAgain{QStringLiteral("key-1")},
                                     ModelCall{ModelOperation::copyDownloadLink}};
        // Waits for the number first, since effects may arrive after the click has returned; the
        // contents and order are compared afterwards.
        QTRY_COMPARE(seen.size(), expected.size());
        QVERIFY(seen == expected);
    }

    void switchShowsTheModelNotTheClick()
    {
        PageView view;
        int calls = 0;
        view.onEffect = [&](const Effect &effect) {
            // A failed check returns from this lambda only, so an unexpected effect is not counted
            // either and the wait for one call fails as well.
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
        // Checked right after the click: the box goes back at once and does not wait for new
        // items.
        QVERIFY(!box->isChecked());
        QTRY_COMPARE(calls, 1);
        // The model did not change (say, in dry-run): the same items, and the box is off again.
        view.setItems(off);
        QVERIFY(!box->isChecked());
        // Equal items keep the widget, so this is still the same box and not a new one that merely
        // starts as off.
        QCOMPARE(view.column()->findChild<QCheckBox *>(), box);
        // The model changed: the page is drawn with the new value.
        Items on = off;
        // Changes the copy only; off keeps its old value. One differing field deep inside a row is
        // enough to make the lists unequal.
        std::get<Switch>(std::get<Page::Row>(on[0]).trailing[0]).on = true;
        view.setItems(on);
        // Looked up again, because changed items may have replaced the box found earlier.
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
        // Scrolled to the end before the card is looked up, because widgets are made only for
        // items near the view and the card is the last item.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        const int scroll = view.verticalScrollBar()->value();
        // With a position of 0 the comparison below would also pass for a view that had jumped
        // back to the top.
        QVERIFY(scroll > 0);
        auto *card = view.column()->findChild<QLabel *>(QStringLiteral("cardText"));
        // Six characters from index 4 of "The answer, long enough to select." are "answer", the
        // text expected after the second setItems.
        card->setSelection(4, 6);
        auto *first = view.column()->findChild<RowButton *>();
        first->setFocus();

        // The same list again. The card, its selection, the scroll position and the first row have
        // to survive, which a rebuilt page could not offer.
        view.setItems(items);
        QCOMPARE(view.column()->findChild<QLabel *>(QStringLiteral("cardText")), card);
        QCOMPARE(card->selectedText(), QStringLiteral("answer"));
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
        // One more row and other titles, so the items are unequal and the page has to be built
        // again.
        view.setItems(manyRows(41, QStringLiteral("Other")));
        QVERIFY(view.itemWidgets().first() != before);
        // The list has one entry for each item, whether or not its widget has been made.
        QCOMPARE(view.itemWidgets().size(), 41);
        // Retried, since the scroll range may be settled only after the new column has been laid
        // out.
        QTRY_COMPARE(view.verticalScrollBar()->value(), 200);
    }

    void onlyItemsNearTheViewAreMade()
    {
        PageView view;
        Items items = manyRows(2000);
        // Gives the second row 150 short words, so that it wraps and the rows are not all of one
        // height.
        std::get<Page::Row>(items[1]).subtitle = QString(300, u'w').replace(QStringLiteral("ww"), QStringLiteral("w "));
        // Brings the count to 2001. It goes in behind the long row, which therefore keeps index 1.
        items.insert(3, Group{{Button{QStringLiteral("Pause"), ModelCall{ModelOperation::toggleMuted}}}});
        view.setItems(items);
        view.resize(520, 560);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Counts the entries that are not null, that is, the widgets made so far.
        const auto made = [&] { return std::count_if(view.itemWidgets().cbegin(), view.itemWidgets().cend(), [](QWidget *w) { return w != nullptr; }); };
        QVERIFY2(made() < 100, qPrintable(QString::number(made())));

        // Made items stand 12 apart, each as tall as its widget wants.
        const auto checkSpacing = [&] {
            QWidget *previous = nullptr;
            // Entries without a widget are skipped but do not reset previous, so a gap between two
            // made items would fail the distance check.
            for (QWidget *widget : view.itemWidgets()) {
                if (!widget)
                    continue;
                QCOMPARE(widget->height(), widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : widget->sizeHint().height());
                // QRect::bottom is the last row inside, hence the added 1: a widget at 0 with
                // height 40 has its bottom at 39, and the next one starts at 39 + 1 + 12 = 52. The
                // comparison inside runs only on a mismatch, to print both numbers.
                if (previous && previous->geometry().bottom() + 1 + PageView::spacing != widget->y())
                    QCOMPARE(widget->y(), previous->geometry().bottom() + 1 + PageView::spacing);
                previous = widget;
            }
        };
        checkSpacing();
        QVERIFY(view.itemWidgets()[1]->height() > view.itemWidgets()[0]->height());

        // Jumps to the end in one step. The last item must be there at once, while item 1000,
        // which was only passed over, must not have been made.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QVERIFY(view.itemWidgets().last() != nullptr);
        QVERIFY(view.itemWidgets()[1000] == nullptr);
        // The last item ends exactly where the column ends, so the column's height has to account
        // for items without widgets too.
        QCOMPARE(view.itemRect(items.size() - 1).bottom() + 1, view.column()->height());
        // Twice the first limit, which leaves room for widgets from both ends of the list.
        QVERIFY(made() < 200);
    }

    void usageViewWithoutUsageShowsNothing()
    {
        HostApp plain;
        plain.host = QStringLiteral("codex");
        QVERIFY(UsageView{{plain}}.items(QDateTime::currentDateTimeUtc()).isEmpty());
        // With nothing to show, the heading and the closing note are left out as well.
        QVERIFY(UsageView{}.items(QDateTime::currentDateTimeUtc()).isEmpty());
    }

    void usageViewBlocks()
    {
        // Covers the title, the limits of the bar and the missing values: 37.5 is an ordinary
        // share, -5 and 150 lie outside 0 to 100, and one app has a usage without a share left.
        HostApp codex = appWithUsage(std::nullopt, QStringLiteral("codex"), 37.5);
        codex.account = AppAccount{std::nullopt, QStringLiteral("Pro")};
        codex.usage->windows = QList<PlanUsage::Window>{{QStringLiteral("weekly"), 40, std::nullopt}};
        HostApp nameless = appWithUsage(std::nullopt, std::nullopt, -5);
        HostApp over = appWithUsage(QStringLiteral("Mine"), QStringLiteral("x"), 150);
        HostApp noLeft = appWithUsage(QStringLiteral("NoLeft"), std::nullopt, std::nullopt);
        HostApp without;
        const Items items = UsageView{{codex, without, nameless, over, noLeft}}.items(QDateTime::currentDateTimeUtc());
        // Heading, four blocks and the closing note. The app without usage gets no block, so the
        // apps after it move up by one.
        QCOMPARE(items.size(), 6);
        QVERIFY(items.first() == Item(Heading{QStringLiteral("Usage")}));
        QVERIFY(items.last() == Item(Page::Text{QStringLiteral("Read on this Mac; none of it goes to Wendraloft. API value: what these tokens would cost at API list prices."), 10, false, true}));
        // Index 0 is the heading, so the blocks start at 1. std::get throws if the item there is
        // of another kind.
        const auto block = [&](int i) { return std::get<UsageBlock>(items[i]); };
        // This app has no name of its own, so the title comes from its host and is followed by the
        // account's plan.
        QCOMPARE(block(1).title, QStringLiteral("Codex · Pro"));
        // The text rounds 37.5 to 38, while the bar below keeps the exact value.
        QCOMPARE(block(1).left, std::optional<QString>(QStringLiteral("38 % left")));
        QCOMPARE(block(1).bar, std::optional<double>(37.5));
        QCOMPARE(block(1).lines, QStringList{QStringLiteral("Week: 40 % used")});
        // With neither a name nor a host, the block still gets a title.
        QCOMPARE(block(2).title, QStringLiteral("unknown"));
        // Shares outside the range are moved to its nearest end: -5 becomes 0 here, and 150
        // becomes 100 in the next block.
        QCOMPARE(block(2).bar, std::optional<double>(0));
        QCOMPARE(block(3).bar, std::optional<double>(100));
        // Without a share left the block stays, but has neither a bar nor the text beside it.
        QCOMPARE(block(4).bar, std::nullopt);
        QCOMPARE(block(4).left, std::nullopt);

        // The bar holds hundredths of a percent: the share left is not rounded to a whole percent.
        PageView view;
        view.setItems(items);
        const auto bars = view.column()->findChildren<QProgressBar *>();
        // Three bars for four blocks, since the block without a share has none.
        QCOMPARE(bars.size(), 3);
        // 37.5 percent times 100 is 3750 out of 10000.
        QCOMPARE(bars[0]->value(), 3750);
        QCOMPARE(bars[0]->maximum(), 10000);
        QVERIFY(!bars[0]->isTextVisible());
        QCOMPARE(bars[1]->value(), 0);
        QCOMPARE(bars[2]->value(), 10000);
    }
};

WENDRALOFT_TEST_MAIN(TestPageView)
#include "tst_page_view.moc"
