// The menu's own rows and the tray images, rendered offscreen: geometry, texts, highlight-free
// clicks and the callbacks that run after the menu has closed.
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include "Menu/AttentionRowView.h"
#include "Menu/MenuPlan.h"
#include "Menu/MenuViews.h"
#include "Menu/StatusImage.h"
#include "Platform/StatusItem.h"
#include "Support/GraphemeText.h"

#include <QAccessible>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QWidgetAction>
#include <cmath>

namespace {

// The title and action are fixed, so a test varies just the subtitle and the detail. Both are
// optionals because a missing text and an empty one lead to different rows: a missing subtitle and
// an empty one give different accessible names in attentionRow_data.
MenuEntry attentionEntry(const std::optional<QString> &subtitle, const std::optional<QString> &detail = std::nullopt)
{
    MenuEntry entry = MenuEntry::item(QStringLiteral("Review the plan"), Action::window(QStringLiteral("tasks")));
    entry.subtitle = subtitle;
    entry.detail = detail;
    entry.settleKey = QStringLiteral("k");
    return entry;
}

// What a tooltip shows once its markup is read.
QString shownToolTip(const QWidget *widget)
{
    // Parsing the markup and reading the plain text back undoes the escaping. Text such as
    // "<b>bold</b>" comes back whole only if it was escaped; as live markup its tags would vanish
    // here and the comparison would fail.
    return QTextDocumentFragment::fromHtml(widget->toolTip()).toPlainText();
}

// `count` clusters that are each several code units: an emoji with a skin tone and an e with a
// combining accent, in turn.
QString clusters(int count)
{
    // Even places take the emoji (4 UTF-16 code units), odd places the accented e (2). So
    // clusters(71) is 36 × 4 + 35 × 2 = 214 code units, and a cut that counted code units instead
    // of clusters would land in a very different place, perhaps inside a cluster.
    QString text;
    for (int i = 0; i < count; ++i)
        text += i % 2 ? QStringLiteral("e\u0301") : QStringLiteral("\U0001F44D\U0001F3FD");
    return text;
}

// A popup menu holding attention rows whose callbacks do nothing but record. The lambdas capture
// this, so the struct has to stay where it was built; its QMenu member already forbids copying.
struct MenuWithRow {
    QMenu menu;
    // The row added last. It belongs to its widget action, which belongs to the menu, so the
    // pointer dangles once the menu is cleared.
    AttentionRowView *row = nullptr;
    int opens = 0;
    // One entry for each settle callback, in order: false from the Later button, true from Done.
    QList<bool> settles;

    explicit MenuWithRow(const MenuEntry &entry) { add(entry); }
    void add(const MenuEntry &entry)
    {
        row = new AttentionRowView(entry, [this] { ++opens; }, [this](bool done) { settles.append(done); });
        auto *action = new QWidgetAction(&menu);
        // The action takes ownership of the row here and deletes it when it is itself deleted, so
        // nothing else may delete the row.
        action->setDefaultWidget(row);
        menu.addAction(action);
    }
    bool pop()
    {
        // popup() returns at once, where exec() would run its own event loop and keep the test
        // from sending its clicks.
        menu.popup(QPoint(100, 100));
        return QTest::qWaitForWindowExposed(&menu);
    }
};

} // namespace

// Qt Test runs each private slot as a test, once for each row that the slot of the same name
// ending in _data has added. initTestCase runs once, before all of them.
class TestMenuViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void attentionRow_data();
    void attentionRow();
    void subtitleCut_data();
    void subtitleCut();
    void attentionClicks_data();
    void attentionClicks();
    void highlight();
    void settleThatRebuildsTheMenu_data();
    void settleThatRebuildsTheMenu();

    void statusIcon_data();
    void statusIcon();
    void statusIconReadsOnAnyPanel_data();
    void statusIconReadsOnAnyPanel();

    void header_data();
    void header();
    void longMessageIsCutAtTheBound_data();
    void longMessageIsCutAtTheBound();
    void pairView_data();
    void pairView();
    void rowTitle_data();
    void rowTitle();

    void titleRow_data();
    void titleRow();
    void titleRowLayout_data();
    void titleRowLayout();
    void menuOfRowsKeepsItsWidth();
    void rowsShareTheirEdges();
    void oneHighlightShape();
    void tallMenuScrollsInOneColumn();
    void headerBound_data();
    void headerBound();
    void toolTipLayout_data();
    void toolTipLayout();
    void statusItemWithoutTray();
    void ownMenuOnlyWherePlaceable_data();
    void ownMenuOnlyWherePlaceable();
    void popupPosition_data();
    void popupPosition();
};

void TestMenuViews::initTestCase()
{
    // Each popup offscreen complains that it cannot grab the keyboard.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        // The match is on part of the text, so a message with these words is dropped whatever its
        // type or source.
        if (message.contains(QStringLiteral("does not support")))
            return;
        // This handler takes the place of the one in force and stays for the whole run, so a
        // message not printed here would be lost.
        fprintf(stderr, "%s\n", qPrintable(message));
        if (type == QtFatalMsg)
            abort();
    });
}

void TestMenuViews::attentionRow_data()
{
    QTest::addColumn<std::optional<QString>>("subtitle");
    QTest::addColumn<std::optional<QString>>("detail");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("shownSubtitle"); // null: no subtitle label
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("accessibleName");

    const std::optional<QString> none;
    QTest::newRow("no subtitle, no detail") << none << none << 26 << QString() << "" << "Review the plan";
    // An empty subtitle gives no label, keeps the low 26-pixel row and adds nothing to the
    // tooltip. It is still joined to the accessible name, hence the comma and space at its end.
    QTest::newRow("empty subtitle, detail") << std::optional<QString>("") << std::optional<QString>("x") << 26
                                            << QString() << "x" << "Review the plan, ";
    // With both texts present the tooltip joins them with a dash, while the accessible name
    // carries the subtitle and leaves the detail out.
    QTest::newRow("subtitle and detail") << std::optional<QString>("s") << std::optional<QString>("x") << 40
                                         << "s" << "s — x" << "Review the plan, s";
    // The empty detail must add neither a dash nor a space to the tooltip. The subtitle looks like
    // markup, so label, tooltip and name all have to treat it as plain characters.
    QTest::newRow("helper text stays literal")
        << std::optional<QString>("<b>bold</b> & <img src=x>") << std::optional<QString>("") << 40
        << "<b>bold</b> & <img src=x>" << "<b>bold</b> & <img src=x>" << "Review the plan, <b>bold</b> & <img src=x>";
    // The label holds 69 clusters and the ellipsis, 70 in all, so the tooltip and the accessible
    // name are where the full text can still be had.
    QTest::newRow("long subtitle: label cut, tooltip and name whole")
        << std::optional<QString>(clusters(71)) << none << 40 << GraphemeText::prefix(clusters(71), 69) + "…"
        << clusters(71) << "Review the plan, " + clusters(71);
}

void TestMenuViews::attentionRow()
{
    QFETCH(std::optional<QString>, subtitle);
    QFETCH(std::optional<QString>, detail);
    QFETCH(int, height);
    QFETCH(QString, shownSubtitle);

    // This test sends no clicks, so both callbacks can be empty.
    AttentionRowView row(attentionEntry(subtitle, detail), [] {}, [](bool) {});
    QCOMPARE(row.size(), QSize(368, height));
    // The null string in the data stands for no label. isNull() is used rather than isEmpty(), so
    // that a label with empty text would be told apart from a missing one.
    QCOMPARE(row.subtitleField() != nullptr, !shownSubtitle.isNull());
    if (row.subtitleField())
        QCOMPARE(row.subtitleField()->text(), shownSubtitle);
    QTEST(shownToolTip(&row), "toolTip");
    QTEST(row.accessibleName(), "accessibleName");
    // Each label names itself with its whole text, as assistive technology asks for it.
    for (const ElidedLabel *label : row.findChildren<ElidedLabel *>()) {
        // The accessibility query takes a non-const object, hence the cast; the label is not
        // changed.
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(const_cast<ElidedLabel *>(label));
        QVERIFY(spoken);
        // The spoken name is compared with text(), the string the label was given, not with what
        // fits its width, so a label cut on screen is still read out to its end.
        QCOMPARE(spoken->text(QAccessible::Name), label->text());
        QCOMPARE(spoken->role(), QAccessible::StaticText);
    }
    QCOMPARE(row.laterButton()->text(), QString("Later"));
    QCOMPARE(row.settleButton()->text(), QString("Done"));
    QCOMPARE(shownToolTip(row.laterButton()), QString("Show it again in three hours"));
    QCOMPARE(shownToolTip(row.settleButton()), QString("Take it off the list. The task itself stays as it is."));
    // Children in the order title, subtitle, later, done.
    QList<QWidget *> expectedOrder{row.titleField()};
    if (row.subtitleField())
        expectedOrder.append(row.subtitleField());
    expectedOrder << row.laterButton() << row.settleButton();
    // Comparing the whole list pins the order and also shows that the row has no further direct
    // child. Qt derives the default tab and stacking order from the order in which children are
    // added.
    QCOMPARE(row.findChildren<QWidget *>(Qt::FindDirectChildrenOnly), expectedOrder);

    // Geometry; the design's measures are from the bottom edge, with halves rounded away from zero.
    for (int width : {368, 500}) {
        // The second width stands for a menu that has grown wider. The expected values below use
        // the fixed trailing edge instead of the width, so the buttons must not follow the row's
        // right side.
        row.resize(width, height);
        const QRect done = row.settleButton()->geometry();
        const QRect later = row.laterButton()->geometry();
        const QSize doneSize = row.settleButton()->sizeHint();
        QCOMPARE(done.size(), doneSize);
        QCOMPARE(later.size(), row.laterButton()->sizeHint());
        // x plus width gives the true edge. QRect::right() would be one less, because it names the
        // last pixel inside.
        QCOMPARE(done.x() + done.width(), MenuViews::trailingEdge());
        QCOMPARE(later.x() + later.width(), done.x() - 6);
        // With a row 40 high and a button 21 high the margin is 19 / 2 = 9.5, which lround takes
        // to 10, so the button's y is 40 − 10 − 21 = 9. Integer division would give a margin of 9
        // and put the button one pixel lower.
        const int fromBottom = int(std::lround((height - doneSize.height()) / 2.0));
        QCOMPARE(done.y(), height - fromBottom - doneSize.height());
        // The buttons are aligned by their bottom edges, which keeps them on one line even if
        // their heights differ.
        QCOMPARE(later.y() + later.height(), done.y() + done.height());
        // The title ends 10 pixels before the Later button but is at least 40 wide, so wide button
        // texts cannot squeeze it to nothing.
        const int t = std::max(later.x() - 10 - MenuViews::titleInset, 40);
        // The title covers rows 4 to 20 and the subtitle starts at row 20, so the two labels
        // overlap by one pixel row. Both have the same left edge and width.
        QCOMPARE(row.titleField()->geometry(), QRect(MenuViews::titleInset, 4, t, 17));
        if (row.subtitleField())
            QCOMPARE(row.subtitleField()->geometry(), QRect(MenuViews::titleInset, 20, t, 15));
    }
}

void TestMenuViews::subtitleCut_data()
{
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("shown");
    // The largest length that is left alone. One cluster more is cut to 69 and an ellipsis, so the
    // result is at most 70 clusters long.
    QTest::newRow("70 clusters stay whole") << clusters(70) << clusters(70);
    QTest::newRow("71 clusters become 69 and an ellipsis") << clusters(71) << GraphemeText::prefix(clusters(71), 69) + "…";
    // Letters of one code unit each meet the same limit as the emoji, so the rule depends on
    // clusters alone.
    QTest::newRow("plain letters, 71") << QString(71, u'a') << QString(69, u'a') + "…";
    QTest::newRow("short") << "abc" << "abc";
}

void TestMenuViews::subtitleCut()
{
    QFETCH(QString, subtitle);
    QFETCH(QString, shown);
    QCOMPARE(MenuViews::cutSubtitle(subtitle), shown);
    MenuEntry entry = attentionEntry(subtitle);
    // The cut is checked in three places, the function, the row's title data and the label, so
    // none of them may skip it or apply it differently.
    QCOMPARE(RowTitle::of(entry).subtitle, std::optional<QString>(shown));
    AttentionRowView row(entry, [] {}, [](bool) {});
    QCOMPARE(row.subtitleField()->text(), shown);
}

void TestMenuViews::attentionClicks_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("opens");
    // The expected settle calls: an empty list for none, otherwise the flag handed to the
    // callback.
    QTest::addColumn<QList<bool>>("settles");
    QTest::addColumn<bool>("menuCloses");
    QTest::newRow("press and release inside") << "inside" << 1 << QList<bool>{} << true;
    // Letting go outside cancels the click: nothing runs and the menu stays open.
    QTest::newRow("release dragged outside") << "outside" << 0 << QList<bool>{} << false;
    QTest::newRow("later") << "later" << 0 << QList<bool>{false} << true;
    QTest::newRow("done") << "done" << 0 << QList<bool>{true} << true;
}

void TestMenuViews::attentionClicks()
{
    QFETCH(QString, gesture);
    QFETCH(int, opens);
    QFETCH(QList<bool>, settles);
    QFETCH(bool, menuCloses);

    MenuWithRow m(attentionEntry(QStringLiteral("sub")));
    QVERIFY(m.pop());
    AttentionRowView *row = m.row;
    // A click at this point counts as the row's own and not as one on a button.
    const QPoint inside(60, 10);
    if (gesture == "inside") {
        QTest::mousePress(row, Qt::LeftButton, {}, inside);
        // The press alone must leave the menu open, because the user can still drag away and
        // cancel.
        QVERIFY(m.menu.isVisible());
        QTest::mouseRelease(row, Qt::LeftButton, {}, inside);
    } else if (gesture == "outside") {
        QTest::mousePress(row, Qt::LeftButton, {}, inside);
        // The release is sent to the row itself with a point 30 pixels below its lower edge. It
        // arrives as it would after a drag that began in the row, and the row has to judge by the
        // position.
        QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(60, row->height() + 30));
    } else {
        QTest::mouseClick(gesture == "later" ? row->laterButton() : row->settleButton(), Qt::LeftButton);
    }
    // The menu closes first; the callback waits for a later turn of the loop.
    QCOMPARE(!m.menu.isVisible(), menuCloses);
    // Nothing may have run yet, even for a gesture that counts. A row that called back directly
    // from its mouse handler would fail here.
    QCOMPARE(m.opens, 0);
    QVERIFY(m.settles.isEmpty());
    // A fixed wait, because some cases expect no call. A retrying check for zero would pass at
    // once and miss a call that came late.
    QTest::qWait(50);
    QCOMPARE(m.opens, opens);
    QCOMPARE(m.settles, settles);
    // Checked again after the event loop has run, so that a menu which closes late in the dragged
    // case is caught too.
    QCOMPARE(!m.menu.isVisible(), menuCloses);
}

void TestMenuViews::highlight()
{
    MenuWithRow m(attentionEntry(QStringLiteral("sub")));
    // A second entry gives the selection somewhere to go, so that the row can be seen losing its
    // highlight.
    m.menu.addAction(QStringLiteral("Other"));
    QVERIFY(m.pop());
    AttentionRowView *row = m.row;
    const QColor highlight = row->palette().color(QPalette::Highlight);

    m.menu.setActiveAction(m.menu.actions().first()); // the keyboard selection
    QVERIFY(row->isHighlighted());
    // Widget coordinates match image pixels only at a scale factor of 1, which the two positions
    // below take for granted.
    QImage on = row->grab().toImage();
    QCOMPARE(on.pixelColor(12, 37).rgb(), highlight.rgb());   // inside the inset rounded fill, clear of text
    QCOMPARE(on.pixelColor(2, 37).rgb() == highlight.rgb(), false); // the 5-pixel inset stays clear
    // The text colour has to change along with the fill, or the title could become unreadable on
    // the highlight.
    QCOMPARE(row->titleField()->color(), row->palette().color(QPalette::HighlightedText));

    m.menu.setActiveAction(m.menu.actions().last());
    QVERIFY(!row->isHighlighted());
    QImage off = row->grab().toImage();
    QVERIFY(off.pixelColor(12, 37).rgb() != highlight.rgb());
    // Both halves return to normal, the background above and the text colour here, so no trace of
    // the selection remains.
    QCOMPARE(row->titleField()->color(), row->palette().color(QPalette::WindowText));
}

// A settle callback usually leads to a new menu, and the clicked row can be destroyed either by
// the callback itself or before it runs. In both orders the call must arrive exactly once.
void TestMenuViews::settleThatRebuildsTheMenu_data()
{
    QTest::addColumn<bool>("rebuildBeforeTheCallback");
    QTest::newRow("the callback rebuilds the menu") << false;
    QTest::newRow("the menu is rebuilt before the callback runs") << true;
}

void TestMenuViews::settleThatRebuildsTheMenu()
{
    QFETCH(bool, rebuildBeforeTheCallback);
    QMenu menu;
    int settles = 0;
    // Declared before it is assigned because the lambda calls itself through the row callbacks. A
    // lambda held by auto could not name itself.
    std::function<void()> build;
    build = [&] {
        // The actions have no owner but the menu, so clear() deletes them, and each deletes its
        // row. During a callback this destroys the row that the callback came from.
        menu.clear(); // deletes the row whose button was clicked
        for (int i = 0; i < 3; ++i) {
            // The callback counts first and rebuilds last, touching nothing afterwards, since
            // build() removes the row it was given to. The locals it captures by reference live
            // until the test returns.
            auto *row = new AttentionRowView(attentionEntry(QStringLiteral("s%1").arg(i)), [] {},
                                             [&](bool) { ++settles; build(); });
            auto *action = new QWidgetAction(&menu);
            action->setDefaultWidget(row);
            menu.addAction(action);
        }
    };
    build();
    menu.popup(QPoint(50, 50));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    auto *first = qobject_cast<QWidgetAction *>(menu.actions().first());
    // The QPointer turns null when the row is deleted, which gives the test a way to see the
    // deletion without touching freed memory.
    QPointer<QWidget> clicked = first->defaultWidget();
    QTest::mouseClick(static_cast<AttentionRowView *>(clicked.data())->settleButton(), Qt::LeftButton);
    if (rebuildBeforeTheCallback) {
        // Rebuilding between the click and the deferred call removes the row while its callback is
        // still waiting. The count below must still reach 1, so the pending call may not depend on
        // the row being alive.
        build();
        QVERIFY(clicked.isNull());
    }
    QTRY_COMPARE(settles, 1);
    // The retry above stops as soon as the count is 1. This further wait lets a second call show
    // itself.
    QTest::qWait(20);
    QCOMPARE(settles, 1);
    QVERIFY(clicked.isNull());
    // Three rows and not six: each rebuild replaces the old ones. An extra rebuild, before or
    // inside the callback, leaves the same number.
    QCOMPARE(menu.actions().size(), 3);
}

void TestMenuViews::statusIcon_data()
{
    QTest::addColumn<int>("size");
    // The rows come from the list the tray item itself uses, so a size added there is tested
    // without a change here.
    for (const int size : StatusItem::iconSizes)
        QTest::addRow("%d px", size) << size;
}

// The square picture at each size: drawn at that size, the flame upright and nearly as high as the
// picture, the dot in its bottom-right corner, apart from the flame.
void TestMenuViews::statusIcon()
{
    QFETCH(int, size);
    const QColor green(46, 125, 91);
    const QList<QImage> all = StatusImage::icons(green);
    QCOMPARE(all.size(), qsizetype(StatusItem::iconSizes.size()));
    // The pictures come in the order of iconSizes, so the position of a size in that list is also
    // the position of its picture.
    const QImage icon = all.at(std::find(StatusItem::iconSizes.begin(), StatusItem::iconSizes.end(), size)
                               - StatusItem::iconSizes.begin());
    QCOMPARE(icon.size(), QSize(size, size));
    // The list and the single call must give the same pixels, so either can be used for a size.
    QCOMPARE(icon, StatusImage::icon(size, green));

    // The flame's painted rows, the dot and its ring left out: at least 7 in 8, so 14 of 16.
    const QRectF dotRing = StatusImage::dotBounds(size).adjusted(-2, -2, 0, 0);
    // The start values make an empty picture fail: with no painted pixel the height is −1 − size +
    // 1 = −size, which is below any limit. Pixels are tested by their centres, hence the halves
    // added to x and y.
    int top = size, bottom = -1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (icon.pixelColor(x, y).alpha() > 128 && !dotRing.contains(x + 0.5, y + 0.5)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // Both ends count, so rows 1 to 14 are 14 rows, just enough at size 16. The division is whole:
    // at 22 the limit is 154 / 8 = 19.
    QVERIFY2(bottom - top + 1 >= size * 7 / 8, qPrintable(QString("%1..%2").arg(top).arg(bottom)));

    // Upright: the pointed tip at the top right, the round base at the bottom left.
    auto centreX = [&](int fromY, int toY) {
        double sum = 0, weight = 0;
        for (int y = fromY; y < toY; ++y)
            for (int x = 0; x < size; ++x) {
                const int a = icon.pixelColor(x, y).alpha();
                sum += a * x;
                weight += a;
            }
        return weight > 0 ? sum / weight : -1;
    };
    // At 16 pixels this compares rows 0 to 3 with rows 8 to 11. The last quarter is left out
    // because the dot in the right corner would pull the centre to the right.
    QVERIFY(centreX(0, size / 4) > centreX(size / 2, size * 3 / 4));

    // The dot in its colour at the centre of its place, a clear ring around it.
    const QRectF dot = StatusImage::dotBounds(size);
    // QRectF gives the exact corner here, without the one-pixel difference of QRect, so the dot
    // touches both edges of the picture.
    QCOMPARE(dot.bottomRight(), QPointF(size, size));
    // A smaller dot would leave too few full pixels for its colour to be read reliably at the
    // small sizes.
    QVERIFY(dot.width() >= 6);
    QCOMPARE(icon.pixelColor(dot.center().toPoint()).rgb(), green.rgb());
    const qreal radius = dot.width() / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The distance runs from the dot's centre to the pixel's centre, not to its corner, so
            // the band is even on all sides.
            const qreal d = QLineF(dot.center(), QPointF(x + 0.5, y + 0.5)).length();
            // For a dot 6 wide the radius is 3 and pixels between 3.5 and 3.8 away are tested.
            // Starting half a pixel out skips the dot's own smoothed edge, and the limit of 100
            // out of 255 still allows some soft paint.
            if (d > radius + 0.5 && d < radius + 0.8)
                QVERIFY2(icon.pixelColor(x, y).alpha() < 100, qPrintable(QString("%1,%2").arg(x).arg(y)));
        }

    // Drawn for its size: the outline stays thin, where the largest picture scaled down would smear it.
    if (size < 32)
        QVERIFY(icon != all.last().scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void TestMenuViews::statusIconReadsOnAnyPanel_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QColor>("panel");
    // Light and dark panels, each as a pure extreme and a grey, at two small sizes where a thin
    // outline is lost most easily.
    for (const int size : {16, 22})
        for (const QColor &panel : {QColor(Qt::white), QColor(0xd6, 0xd6, 0xd6), QColor(0x30, 0x30, 0x30), QColor(Qt::black)})
            QTest::addRow("%d px on %s", size, qPrintable(panel.name())) << size << panel;
}

// Panels tint nothing and may be light or dark: on each the flame's outline (or its fill) stands
// out along the whole shape, and so does the dot.
void TestMenuViews::statusIconReadsOnAnyPanel()
{
    QFETCH(int, size);
    QFETCH(QColor, panel);
    const QImage icon = StatusImage::icon(size, QColor(208, 52, 44));
    // An image without an alpha channel holds just what a viewer would see once the icon is
    // blended onto the panel.
    QImage onPanel(icon.size(), QImage::Format_RGB32);
    onPanel.fill(panel);
    // The painter is a temporary that ends with this statement, so the image is finished before
    // its pixels are read.
    QPainter(&onPanel).drawImage(0, 0, icon);
    // Counts pixels whose lightness is more than 120 of 255 away from the panel's. On the grey
    // panels the dot cannot help: its red has lightness (208 + 44) / 2 = 126, only 88 from 0xd6
    // and 78 from 0x30. There the flame has to reach the count alone.
    int standsOut = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            standsOut += std::abs(onPanel.pixelColor(x, y).lightness() - panel.lightness()) > 120;
    // The flame's outline alone is about twice the picture's size long.
    QVERIFY2(standsOut >= size * 3 / 2, qPrintable(QString::number(standsOut)));
    const QColor dot = onPanel.pixelColor(StatusImage::dotBounds(size).center().toPoint());
    QCOMPARE(dot.rgb(), QColor(208, 52, 44).rgb());
}

void TestMenuViews::longMessageIsCutAtTheBound_data()
{
    QTest::addColumn<QString>("message");
    // Three shapes of long text: words that wrap at spaces, one unbroken run of letters with no
    // place to wrap, and forced line breaks that fill the height with little text.
    QTest::newRow("6,000 characters") << QString("word ").repeated(1200);
    QTest::newRow("200,000 characters") << QString("abcdefghij").repeated(20000);
    QTest::newRow("2,000 short lines") << QString("line\n").repeated(2000);
}

// Measured within 328 × 1000: the header stays at most 1,038 high and the cut shows as "…".
void TestMenuViews::longMessageIsCutAtTheBound()
{
    QFETCH(QString, message);
    Snapshot snapshot;
    snapshot.signal = Signal::green;
    HelperStatus status;
    status.schemaVersion = 1;
    status.message = message;
    snapshot.status = status;

    // The time limit guards against a search for the cut that lays out the whole text again and
    // again, which would freeze the menu for the 200,000 characters.
    QElapsedTimer timer;
    timer.start();
    MenuHeader header(snapshot, false);
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY2(header.height() <= 1038, qPrintable(QString::number(header.height())));
    // The lower limit catches a cut that is far too short. The text has to fill nearly all the
    // space it is allowed.
    QVERIFY(header.height() > 900);
    QVERIFY(header.message()->endsWith(QChar(0x2026)));
    // What is shown is the message's beginning, whatever the lines it was broken into.
    const auto letters = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    QVERIFY(letters(message).startsWith(letters(header.message()->chopped(1))));
    QVERIFY(header.messageField()->heightForWidth(328) <= 1000);
    // The field starts at 28 and leaves 9 pixels beneath it, which makes 37. As the header is 38
    // higher than its text, the field is one pixel taller than the text needs.
    QCOMPARE(header.messageField()->geometry(), QRect(20, 28, 328, header.height() - 37));
}

void TestMenuViews::header_data()
{
    QTest::addColumn<bool>("settingUp");
    QTest::addColumn<std::optional<QString>>("helperMessage");
    // Used as none, one or several. The 5 is not compared exactly; any value above 1 asks for text
    // higher than three lines.
    QTest::addColumn<int>("lines");
    QTest::newRow("no message") << false << std::optional<QString>() << 0;
    QTest::newRow("one line") << false << std::optional<QString>("Two tasks wait for you.") << 1;
    QTest::newRow("several lines") << false << std::optional<QString>(QString("word ").repeated(60)) << 5;
    // The setup state brings its own message, so a line is expected although the helper has sent
    // none.
    QTest::newRow("setting up") << true << std::optional<QString>() << 1;
}

void TestMenuViews::header()
{
    QFETCH(bool, settingUp);
    QFETCH(std::optional<QString>, helperMessage);
    QFETCH(int, lines);
    Snapshot snapshot;
    snapshot.signal = Signal::green;
    HelperStatus status;
    status.schemaVersion = 1;
    status.state = QStringLiteral("running");
    status.message = helperMessage;
    snapshot.status = status;

    MenuHeader header(snapshot, settingUp);
    // While setting up, both the headline and the message are fixed texts and the snapshot is
    // ignored, even though it holds a running state.
    const QString headline = settingUp ? QString("Setting up Wendraloft") : snapshot.headline();
    const std::optional<QString> message =
        settingUp ? std::optional<QString>("Confirm “Connect this Mac?” in your browser.") : snapshot.message();
    // Checks the table against the snapshot first, so that a wrong line count in a row fails here
    // and not as a puzzling size below.
    QCOMPARE(message.has_value(), lines > 0);
    QCOMPARE(header.headline(), headline);
    QCOMPARE(header.message(), message);
    QCOMPARE(header.headlineField()->geometry(), QRect(20, 7, 328, 20));
    if (!message) {
        // Without a message the header shrinks to the headline and its margins, and there is no
        // message field whose geometry could be checked, so the test ends here.
        QCOMPARE(header.size(), QSize(368, 36));
        QCOMPARE(header.accessibleName(), headline);
        return;
    }
    const int m = header.messageField()->heightForWidth(328);
    // A text lower than 16 is treated as 16, so one line gives 16 + 38 = 54, the value checked at
    // the end.
    const int H = std::max(m, 16) + 38;
    QCOMPARE(header.size(), QSize(368, H));
    QCOMPARE(header.messageField()->geometry(), QRect(20, 28, 328, H - 37));
    // Plain text is set explicitly because a label left to detect the format could take a helper's
    // message for markup.
    QCOMPARE(header.messageField()->textFormat(), Qt::PlainText);
    QCOMPARE(header.accessibleName(), headline + ". " + *message);
    if (lines == 1)
        QCOMPARE(H, 54);
    else
        QVERIFY(m > 16 * 3);
}

void TestMenuViews::pairView_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("capped");
    QTest::newRow("short state") << "Helper" << "1.4.2" << false;
    // The state is far wider than its cap, and the name is too long even for what the cap leaves,
    // so both limits are tried in one row.
    QTest::newRow("very long state takes 168 and cuts the name")
        << QString("A rather long name for a row ").repeated(3) << QString("state ").repeated(30) << true;
    QTest::newRow("helper text with markup") << "A & <b>B</b>" << "<i>on</i>" << false;
}

void TestMenuViews::pairView()
{
    QFETCH(QString, name);
    QFETCH(QString, state);
    QFETCH(bool, capped);
    MenuPairView view(name, state);
    QCOMPARE(view.size(), QSize(368, 24));
    // A state that fits gets its own text width and 4 pixels more; a longer one stops at 168, so
    // that it cannot push the name out.
    const int w = capped ? 168 : view.stateField()->intrinsicWidth() + 4;
    const int edge = MenuViews::trailingEdge();
    for (int width : {368, 420}) {
        view.resize(width, 24);
        QCOMPARE(view.stateField()->geometry(), QRect(edge - w, 3, w, 18));
        // The name takes what remains between the title inset and the state, less a gap of 8. A
        // wider row changes neither field, since both depend on the fixed trailing edge.
        QCOMPARE(view.nameField()->geometry(), QRect(MenuViews::titleInset, 3, edge - w - 8 - MenuViews::titleInset, 18));
    }
    if (capped) {
        QVERIFY(view.nameField()->shownText().endsWith(u'…'));
    } else {
        // The name with tags in it must also appear unchanged, which shows that the label does not
        // read markup.
        QCOMPARE(view.nameField()->shownText(), name);
    }
    // Tooltip and accessible name carry both texts uncut, which matters most when the row shows
    // them shortened.
    QCOMPARE(shownToolTip(&view), name + " — " + state);
    QCOMPARE(view.accessibleName(), name + ", " + state);
}

void TestMenuViews::rowTitle_data()
{
    QTest::addColumn<std::optional<QString>>("detail");
    QTest::addColumn<std::optional<QString>>("subtitle");
    QTest::addColumn<std::optional<QString>>("secondLine");
    const std::optional<QString> none;
    QTest::newRow("title only") << none << none << none;
    // The two optional texts follow different rules: an empty detail still counts as a detail,
    // while an empty subtitle in the next row counts as none.
    QTest::newRow("empty detail is kept") << std::optional<QString>("") << none << none;
    QTest::newRow("empty subtitle gives no second line") << std::optional<QString>("3 & 4") << std::optional<QString>("") << none;
    QTest::newRow("subtitle") << none << std::optional<QString>("second") << std::optional<QString>("second");
}

void TestMenuViews::rowTitle()
{
    QFETCH(std::optional<QString>, detail);
    QFETCH(std::optional<QString>, subtitle);
    MenuEntry entry = MenuEntry::item(QStringLiteral("R&D plan"));
    entry.detail = detail;
    entry.subtitle = subtitle;
    const RowTitle title = RowTitle::of(entry);
    // The ampersand must come through single and visible. In a plain menu action it would mark a
    // keyboard shortcut and disappear.
    QCOMPARE(title.title, QStringLiteral("R&D plan"));
    QTEST(title.subtitle, "secondLine");
    QCOMPARE(title.detail, detail);
    // The view shows the same: a detail field exactly when there is a detail, a second line when
    // there is a subtitle.
    TitleRowView row(entry, {});
    QCOMPARE(row.titleField()->text(), title.title);
    // Going through optionals keeps a missing field apart from a field with empty text, which
    // comparing strings alone would not do.
    QCOMPARE(row.detailField() ? std::optional<QString>(row.detailField()->text()) : std::nullopt, detail);
    QCOMPARE(row.subtitleField() ? std::optional<QString>(row.subtitleField()->text()) : std::nullopt, title.subtitle);
    QCOMPARE(row.height(), title.subtitle ? 40 : 24);
}

void TestMenuViews::titleRow_data()
{
    QTest::addColumn<bool>("withAction");
    QTest::newRow("with an action: a click triggers it after the menu closed") << true;
    QTest::newRow("without an action: disabled, a click does nothing") << false;
}

void TestMenuViews::titleRow()
{
    QFETCH(bool, withAction);
    MenuEntry entry = MenuEntry::item(QStringLiteral("Profile"));
    entry.detail = QStringLiteral("by you");
    entry.subtitle = QString(80, u's');
    int triggers = 0;
    QMenu menu;
    // An empty std::function makes the row one that cannot be clicked. Both branches are spelled
    // out as std::function because a conditional expression needs a common type.
    auto *row = new TitleRowView(entry, withAction ? std::function<void()>([&] { ++triggers; }) : std::function<void()>());
    auto *action = new QWidgetAction(&menu);
    action->setDefaultWidget(row);
    menu.addAction(action);
    menu.popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));

    QCOMPARE(row->height(), 40);
    QCOMPARE(row->isActionable(), withAction);
    QCOMPARE(row->subtitleField()->text(), QString(69, u's') + "…");
    const QRect detail = row->detailField()->geometry();
    QCOMPARE(detail.x() + detail.width(), MenuViews::trailingEdge());
    // right() is the title's last pixel, so being below the detail's x means that the two do not
    // overlap.
    QVERIFY(row->titleField()->geometry().right() < detail.x());
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, 10));
    // As with the attention row, the action must not run during the click itself, only after
    // control returns to the event loop.
    QCOMPARE(triggers, 0);
    // Only a row that does something closes the menu. A click on a row without an action leaves it
    // open.
    QCOMPARE(menu.isVisible(), !withAction);
    QTest::qWait(30);
    QCOMPARE(triggers, withAction ? 1 : 0);
}

void TestMenuViews::titleRowLayout_data()
{
    QTest::addColumn<std::optional<QString>>("detail");
    // Three states: no mark at all, off and on. Only on draws the mark; the other two look the
    // same.
    QTest::addColumn<std::optional<bool>>("checked");
    QTest::addColumn<std::optional<QString>>("key");
    QTest::addColumn<int>("detailWidth"); // -1: the detail's own width and 4
    QTest::addColumn<QString>("keyText");
    const std::optional<QString> none;
    const std::optional<bool> noState;
    QTest::newRow("checked, short detail") << std::optional<QString>("Read only") << std::optional<bool>(true) << none << -1 << "";
    QTest::newRow("unchecked: no mark") << std::optional<QString>("off") << std::optional<bool>(false) << none << -1 << "";
    QTest::newRow("long detail stops at 168 and cuts")
        << std::optional<QString>(QString("AIs hand work to the team themselves ").repeated(2)) << std::optional<bool>(true)
        << none << 168 << "";
    // An empty text has a width of 0, and with the usual 4 pixels the field is 4 wide. The title
    // therefore still ends 8 pixels before it.
    QTest::newRow("empty detail still takes its place") << std::optional<QString>("") << noState << none << 4 << "";
    // The entry holds just the bare letter; the view adds the modifier and shows the letter as a
    // capital.
    QTest::newRow("key equivalent at the right edge") << none << noState << std::optional<QString>("t") << -1 << "Ctrl+T";
    QTest::newRow("comma key") << none << noState << std::optional<QString>(",") << -1 << "Ctrl+,";
    QTest::newRow("empty key is none") << none << noState << std::optional<QString>("") << -1 << "";
}

void TestMenuViews::titleRowLayout()
{
    QFETCH(std::optional<QString>, detail);
    QFETCH(std::optional<bool>, checked);
    QFETCH(std::optional<QString>, key);
    QFETCH(int, detailWidth);
    QFETCH(QString, keyText);
    // Long enough to be cut at both tested widths even with nothing beside it, which the last
    // check of this test relies on.
    MenuEntry entry = MenuEntry::item(QStringLiteral("Codex and a title long enough to be cut at the tail, even in a row of its own"),
                                      Action::window(QStringLiteral("tasks")));
    entry.detail = detail;
    entry.checked = checked;
    entry.key = key;
    TitleRowView row(entry, [] {});
    QCOMPARE(row.size(), QSize(368, 24));

    // The mark is painted in the title's colour inside its column, and only for the on state. Drawn
    // before the row is shown, so that no pointer highlights it.
    QCOMPARE(row.showsCheckMark(), checked.value_or(false));
    QVERIFY(row.checkMarkRect().right() < MenuViews::titleInset);
    const QImage image = row.grab().toImage();
    // Counting dark pixels takes for granted a light palette, where the title colour is dark. On a
    // dark theme the background itself would be counted.
    int marked = 0;
    const QRect mark = row.checkMarkRect();
    for (int y = mark.top(); y <= mark.bottom(); ++y)
        for (int x = mark.left(); x <= mark.right(); ++x)
            marked += image.pixelColor(x, y).lightness() < 128;
    // Up to 6 dark pixels pass as no mark, and a drawn mark must have more.
    QCOMPARE(marked > 6, row.showsCheckMark());
    // The detail and the key in the secondary colour, the title in the label colour.
    const QColor secondary = MenuViews::secondaryLabelColor(&row);
    if (row.detailField())
        QCOMPARE(row.detailField()->color(), secondary);
    if (row.keyField())
        QCOMPARE(row.keyField()->color(), secondary);
    QCOMPARE(row.titleField()->color(), MenuViews::labelColor(&row));

    // The right side stays put when the menu widens, except the key at the right edge.
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QCOMPARE(row.detailField() != nullptr, detail.has_value());
    QCOMPARE(row.keyField() != nullptr, !keyText.isEmpty());

    for (int width : {368, 420}) {
        row.resize(width, 24);
        const QRect title = row.titleField()->geometry();
        QCOMPARE(title.x(), MenuViews::titleInset);
        // Follows the right limit of the title. It starts 14 pixels inside the row, at 354 for a
        // width of 368, and moves left to 8 pixels before the key or the detail if there is one.
        int right = width - 14;
        if (!keyText.isEmpty()) {
            const QRect keyRect = row.keyField()->geometry();
            QCOMPARE(row.keyField()->text(), keyText);
            QCOMPARE(keyRect.x() + keyRect.width(), width - 14);
            QCOMPARE(row.keyField()->shownText(), keyText);
            right = keyRect.x() - 8;
        }
        if (detail) {
            const QRect detailRect = row.detailField()->geometry();
            const int w = detailWidth < 0 ? row.detailField()->intrinsicWidth() + 4 : detailWidth;
            // Measured from the fixed trailing edge, so the detail keeps its place when the row
            // grows to 420, and the title beside it keeps its width.
            QCOMPARE(detailRect, QRect(MenuViews::trailingEdge() - w, 3, w, 18));
            // Only the detail held at 168 is cut. One that gets its own width has to show in full,
            // and this is what the extra 4 pixels leave room for.
            QCOMPARE(row.detailField()->shownText().endsWith(u'…'), detailWidth == 168);
            right = detailRect.x() - 8;
        }
        QCOMPARE(title.x() + title.width(), right);
    }
    QVERIFY(row.titleField()->shownText().endsWith(u'…'));
}

void TestMenuViews::menuOfRowsKeepsItsWidth()
{
    // A menu of every kind of row, with long details and keys, stays at the rows' width, and the
    // section title takes the secondary colour rather than the disabled one.
    QMenu menu;
    // A minimum and not a fixed width: a row asking for more than this would widen the menu, and
    // the width check below would catch it.
    menu.setMinimumWidth(MenuViews::menuWidth);
    auto addRow = [&](QWidget *view) {
        auto *action = new QWidgetAction(&menu);
        action->setDefaultWidget(view);
        menu.addAction(action);
    };
    auto *section = new SectionTitleView(QStringLiteral("Your AIs & more"));
    addRow(section);
    MenuEntry ai = MenuEntry::item(QStringLiteral("Auto-Delegate"), Action::window(QStringLiteral("tasks")));
    ai.detail = QString("AIs hand work to the team themselves ").repeated(3);
    ai.checked = true;
    addRow(new TitleRowView(ai, [] {}));
    MenuEntry quit = MenuEntry::item(QStringLiteral("Quit"), Action::window(QStringLiteral("tasks")));
    quit.key = QStringLiteral("q");
    addRow(new TitleRowView(quit, [] {}));
    addRow(new MenuPairView(QStringLiteral("T3 Code"), QString("signed out ").repeated(8)));
    addRow(new AttentionRowView(attentionEntry(QString(90, u'x')), [] {}, [](bool) {}));
    // An ordinary submenu entry is drawn by the menu's style and not by one of the row views, so
    // its width has to agree as well.
    menu.addMenu(QStringLiteral("Running · 2"))->addAction(QStringLiteral("Task"));
    menu.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QCOMPARE(menu.width(), 368);
    // Each row spans the full width, which also rules out side margins and a second column.
    for (QAction *action : menu.actions())
        QCOMPARE(menu.actionGeometry(action).width(), 368);

    QCOMPARE(section->titleField()->text(), QString("Your AIs & more"));
    QCOMPARE(section->titleField()->geometry().x(), MenuViews::titleInset);
    QCOMPARE(section->titleField()->color(), MenuViews::secondaryLabelColor(section));
    // A section title cannot be clicked, but it must not look switched off. The check also fails
    // on a palette in which both colours happen to be equal.
    QVERIFY(section->titleField()->color() != section->palette().color(QPalette::Disabled, QPalette::WindowText));
    QCOMPARE(section->titleField()->font().pixelSize(), 11);
    QCOMPARE(section->titleField()->font().weight(), QFont::DemiBold);
}

// Every row's text starts at the same edge; details, values and buttons end at one edge, and a
// key equivalent comes after it.
void TestMenuViews::rowsShareTheirEdges()
{
    const int edge = MenuViews::trailingEdge();
    AttentionRowView attention(attentionEntry(QStringLiteral("why")), [] {}, [](bool) {});
    MenuPairView pair(QStringLiteral("Helper"), QStringLiteral("1.4.2"));
    MenuEntry detailed = MenuEntry::item(QStringLiteral("Claude"), Action::window(QStringLiteral("tasks")));
    detailed.detail = QStringLiteral("gives tasks");
    TitleRowView withDetail(detailed, [] {});
    MenuEntry keyed = MenuEntry::item(QStringLiteral("Quit"), Action::window(QStringLiteral("tasks")));
    keyed.key = QStringLiteral("q");
    TitleRowView withKey(keyed, [] {});
    SectionTitleView section(QStringLiteral("Your AIs"));

    for (const QWidget *field : std::initializer_list<const QWidget *>{
             attention.titleField(), attention.subtitleField(), pair.nameField(), withDetail.titleField(),
             withKey.titleField(), section.titleField()})
        QCOMPARE(field->geometry().x(), MenuViews::titleInset);
    QCOMPARE(attention.settleButton()->geometry().right() + 1, edge);
    QCOMPARE(pair.stateField()->geometry().right() + 1, edge);
    QCOMPARE(withDetail.detailField()->geometry().right() + 1, edge);
    // The key has a column of its own to the right of the edge where details and values end, so a
    // key and a detail never compete for the same space.
    QVERIFY(withKey.keyField()->geometry().left() > edge);
    QCOMPARE(withKey.keyField()->geometry().right() + 1, MenuViews::menuWidth - 14);
    // The widest key fits its column.
    MenuEntry wide = keyed;
    // The widest capital serves as the worst case. Its column still has to begin at least 8 pixels
    // after the trailing edge.
    wide.key = QStringLiteral("W");
    TitleRowView withWideKey(wide, [] {});
    QVERIFY(withWideKey.keyField()->geometry().left() >= edge + 8);
}

// The menu's own submenu rows take the same rounded bar as the rows we draw.
void TestMenuViews::oneHighlightShape()
{
    QMenu menu;
    // setStyle does not take ownership, so the style has to live at least as long as the menu.
    menu.setStyle(MenuViews::menuStyle());
    menu.setMinimumWidth(MenuViews::menuWidth);
    MenuEntry entry = MenuEntry::item(QStringLiteral("All tasks"), Action::window(QStringLiteral("tasks")));
    auto *drawn = new TitleRowView(entry, [] {});
    auto *row = new QWidgetAction(&menu);
    row->setDefaultWidget(drawn);
    menu.addAction(row);
    QMenu *submenu = menu.addMenu(QStringLiteral("Running · 2"));
    submenu->addAction(QStringLiteral("Task"));
    menu.popup(QPoint(20, 20));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));

    const QColor highlight = MenuViews::selectedBackgroundColor(drawn);
    auto shapeOf = [&](const QRect &rowRect) {
        // Grabbing just the row's rectangle makes the coordinates relative to that row, so the
        // same points serve for both kinds of row.
        const QImage image = menu.grab(rowRect).toImage();
        const int mid = rowRect.height() / 2;
        // Inside the bar, clear of its ends, outside it at the sides, and its corners rounded off.
        return std::make_tuple(image.pixelColor(20, mid) == highlight, image.pixelColor(2, mid) == highlight,
                               image.pixelColor(image.width() - 3, mid) == highlight,
                               image.pixelColor(5, 0) == highlight);
    };
    QTest::mouseMove(drawn, QPoint(60, 10));
    QTRY_VERIFY(drawn->isHighlighted());
    // Repainted at once, because the picture is taken right after and must already show the
    // highlight.
    drawn->repaint();
    const auto drawnShape = shapeOf(menu.actionGeometry(row));
    // The selection is set and the pointer then moved onto the same entry, so that a pointer still
    // resting on the first row cannot take the selection back.
    menu.setActiveAction(submenu->menuAction());
    QTest::mouseMove(&menu, menu.actionGeometry(submenu->menuAction()).center());
    QTRY_COMPARE(menu.activeAction(), submenu->menuAction());
    menu.repaint();
    const auto submenuShape = shapeOf(menu.actionGeometry(submenu->menuAction()));
    // The expected shape is given as fixed values first. Comparing the two rows alone would also
    // pass if both were wrong in the same way.
    QCOMPARE(drawnShape, std::make_tuple(true, false, false, false));
    QCOMPARE(submenuShape, drawnShape);
}

// A menu taller than its screen scrolls and keeps one column.
void TestMenuViews::tallMenuScrollsInOneColumn()
{
    QMenu menu;
    menu.setStyle(MenuViews::menuStyle());
    menu.setMinimumWidth(MenuViews::menuWidth);
    // Enough rows to be higher than an ordinary screen, so that the menu is forced to limit its
    // height.
    for (int i = 0; i < 80; ++i)
        menu.addAction(QStringLiteral("Row %1").arg(i));
    menu.popup(QPoint(0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    const QRect available = menu.screen()->availableGeometry();
    // A second column would make the menu wider than its minimum, so the width shows it as well as
    // the positions below.
    QCOMPARE(menu.width(), MenuViews::menuWidth);
    QVERIFY(menu.height() <= available.height());
    for (QAction *action : menu.actions())
        QCOMPARE(menu.actionGeometry(action).x(), menu.actionGeometry(menu.actions().first()).x());
}

void TestMenuViews::headerBound_data()
{
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("others");
    QTest::addColumn<int>("bound");
    // The rows would leave 1600 − 500 − 38 = 1062, and the upper limit brings this down to 1000.
    QTest::newRow("a tall screen: the design's 1000") << 1600 << 500 << 1000;
    // 1053 − 700 − 38 leaves 315 for the message. The 38 is what the header needs around its text.
    QTest::newRow("1920 × 1080: what the rows leave") << 1053 << 700 << 1053 - 700 - 38;
    QTest::newRow("1280 × 800") << 773 << 600 << 773 - 600 - 38;
    // 773 − 760 − 38 is −25, so the lower limit of 16 applies and one line still shows.
    QTest::newRow("the rows alone fill the screen: one line") << 773 << 760 << 16;
}

// The header's bound leaves every other row on the screen, so the menu never needs a second column.
void TestMenuViews::headerBound()
{
    QFETCH(int, available);
    QFETCH(int, others);
    QFETCH(int, bound);
    QCOMPARE(MenuHeader::messageBoundFor(available, others), bound);

    Snapshot snapshot;
    snapshot.signal = Signal::green;
    HelperStatus status;
    status.schemaVersion = 1;
    // 15,000 characters, too long for every bound in the table, so the ellipsis must appear each
    // time.
    status.message = QString("word ").repeated(3000);
    snapshot.status = status;
    MenuHeader header(snapshot, false, bound);
    QVERIFY2(header.height() <= std::max(bound, 16) + 38, qPrintable(QString::number(header.height())));
    QVERIFY(header.message()->endsWith(QChar(0x2026)));
    // Text is cut at whole lines, so some space stays unused. At a bound of 315 the header has to
    // be higher than 295; at the smallest bound such a check would say little.
    if (bound > 100)
        QVERIFY(header.height() > bound - 20);
}

void TestMenuViews::toolTipLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("oneLine");
    QTest::newRow("button help") << QStringLiteral("Show it again in three hours") << true;
    QTest::newRow("longer help") << QStringLiteral("Take it off the list. The task itself stays as it is.") << true;
    QTest::newRow("markup stays text") << QStringLiteral("a <b>b</b> & c") << true;
    // The text ends without a space, since reading the markup back has to give exactly the same
    // string.
    QTest::newRow("long subtitle") << QString(QStringLiteral("word ")).repeated(60).trimmed() << false;
}

void TestMenuViews::toolTipLayout()
{
    QFETCH(QString, text);
    QFETCH(bool, oneLine);
    // Laid out as the tooltip's own label does: word wrap on for rich text.
    QLabel label;
    label.setFont(QToolTip::font());
    label.setWordWrap(true);
    // With word wrap on, a label may choose a narrow shape for rich text and break even a short
    // sentence. The returned markup has to prevent this for short texts and still let long ones
    // wrap.
    label.setText(MenuViews::toolTip(text));
    QCOMPARE(QTextDocumentFragment::fromHtml(label.text()).toPlainText(), text);
    const QFontMetrics metrics(label.font());
    const QSize size = label.sizeHint();
    if (oneLine) {
        // Anything under two line heights counts as one line, which leaves room for the label's
        // own margins.
        QVERIFY2(size.height() < 2 * metrics.lineSpacing(), qPrintable(QString::number(size.height())));
    } else {
        QVERIFY(size.height() >= 2 * metrics.lineSpacing());
        // Two lines alone could come from a stray break. Being narrower than the text set on one
        // line shows that it was really wrapped.
        QVERIFY(size.width() < metrics.horizontalAdvance(text));
    }
}

void TestMenuViews::statusItemWithoutTray()
{
    QMenu menu;
    // A known width for a menu whose only row is short, since its right edge is checked below.
    menu.setMinimumWidth(368);
    menu.addAction(QStringLiteral("Row"));
    StatusItem item;
    item.setMenu(&menu);
    item.show();
    // The test runs where no tray exists, so the item finds no host and falls back to opening the
    // menu by itself.
    QCOMPARE(item.host(), StatusItem::Host::none);
    QVERIFY(!item.trayAvailable());
    QSignalSpy clicks(&item, &StatusItem::clicked);

    // With no tray the menu opens at the top right of the screen; a second click closes it.
    item.performClick();
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(item.menuArea(), available);
    // Both sides use right(), the last pixel inside, so they compare directly without adding one.
    QCOMPARE(menu.geometry().right(), available.right());
    QVERIFY(menu.geometry().top() - available.top() < 5);
    item.performClick();
    QVERIFY(!menu.isVisible());
    // The click that opened the menu is reported and the one that closed it is not.
    QCOMPARE(clicks.size(), 1);

    // The tray hears of the pictures, the tooltip and the label only when they change.
    item.setIcon(StatusImage::icons(QColor(46, 125, 91)));
    item.setIcon(StatusImage::icons(QColor(46, 125, 91)));
    // The two lists were drawn separately, so the repeat is recognised by comparing the pictures
    // and not by their being the same object.
    QCOMPARE(item.iconUpdates(), 1);
    item.setIcon(StatusImage::icons(QColor(208, 52, 44)));
    QCOMPARE(item.iconUpdates(), 2);
    QCOMPARE(item.icon(), StatusImage::icons(QColor(208, 52, 44)));
    item.setToolTip(QStringLiteral("Wendraloft — Ready"));
    item.setToolTip(QStringLiteral("Wendraloft — Ready"));
    QCOMPARE(item.toolTipUpdates(), 1);
    item.setLabel(QStringLiteral("2 need you"));
    item.setLabel(QStringLiteral("2 need you"));
    item.setLabel(QString());
    // Setting the text is the first change, its repeat is ignored, and clearing it is the second.
    QCOMPARE(item.labelUpdates(), 2);
    QCOMPARE(item.label(), QString());
    item.setAccessibilityLabel(QStringLiteral("Wendraloft — 2 need you"));
    QCOMPARE(item.accessibilityLabel(), QString("Wendraloft — 2 need you"));
}

void TestMenuViews::ownMenuOnlyWherePlaceable_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("placeable");
    QTest::newRow("X11") << "xcb" << true;
    QTest::newRow("Wayland") << "wayland" << false;
    // The plugin name carries a suffix here, so testing for equality with "wayland" would let this
    // case through.
    QTest::newRow("Wayland over EGL") << "wayland-egl" << false;
    QTest::newRow("drawn into memory (tests)") << "offscreen" << true;
}

// Under Wayland a click pops nothing up: our menu would open as a window far from the icon.
void TestMenuViews::ownMenuOnlyWherePlaceable()
{
    QFETCH(QString, platform);
    QFETCH(bool, placeable);
    QCOMPARE(StatusItem::ownMenuPlaceable(platform), placeable);

    QMenu menu;
    menu.addAction(QStringLiteral("Row"));
    StatusItem item;
    item.setMenu(&menu);
    // The answer without an argument is the item's own setting. It starts as true here because the
    // tests draw into memory.
    QVERIFY(item.ownMenuPlaceable());
    // Overriding the setting lets the Wayland behaviour be tried without a Wayland session.
    item.setOwnMenuPlaceable(placeable);
    QSignalSpy clicks(&item, &StatusItem::clicked);
    item.performClick();
    // The popup is shown at once, or never.
    QCOMPARE(menu.isVisible(), placeable);
    // A click that cannot open the menu is not reported either, so the signal follows the opening
    // of the menu and not the mouse.
    QCOMPARE(clicks.size(), placeable ? 1 : 0);
    menu.hide();
}

void TestMenuViews::popupPosition_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QSize>("menu");
    QTest::addColumn<QPoint>("expected");
    // A 1280 × 800 screen whose panel takes the top 26 rows, or the bottom 30.
    const QSize menu(368, 500);
    // The click at y 13 lies in the panel, above the usable area, so the menu starts at the area's
    // top, 26, and not right at the click.
    QTest::newRow("click in a top panel: below the panel, at the click")
        << QRect(600, 13, 1, 1) << menu << QPoint(600, 26);
    // 1267 + 368 = 1635 goes past the right edge, so the menu is moved left to 1280 − 368 = 912.
    QTest::newRow("click at the right end of a top panel: kept on the screen")
        << QRect(1267, 13, 1, 1) << menu << QPoint(1280 - 368, 26);
    // The icon ends at 30 + 22 = 52, and the menu hangs from there. Its x of 1200 would also run
    // over the edge and becomes 912.
    QTest::newRow("icon known, below it")
        << QRect(1200, 30, 22, 22) << menu << QPoint(1280 - 368, 52);
    // The click at 785 is below the area, which ends at 770, so the menu's lower edge sits on the
    // panel and its top is 270.
    QTest::newRow("click in a bottom panel: above it")
        << QRect(100, 785, 1, 1) << menu << QPoint(100, 770 - 500);
    // Below the icon the menu would need 722 + 500 = 1222 rows, more than the screen has, so it
    // ends at the icon's top: 700 − 500 = 200.
    QTest::newRow("icon in the lower half, inside the area: above the icon")
        << QRect(100, 700, 22, 22) << menu << QPoint(100, 200);
    // Placed above the panel, a menu 900 high would start at 770 − 900 = −130. Keeping the top at
    // 26 leaves its first rows within reach.
    QTest::newRow("menu taller than the area: its top at the area's top")
        << QRect(100, 785, 1, 1) << QSize(368, 900) << QPoint(100, 26);
}

// Where the menu opens for a click: below or above the panel as the point lies, inside the area.
void TestMenuViews::popupPosition()
{
    QFETCH(QRect, anchor);
    QFETCH(QSize, menu);
    // The area is worked out from the anchor: 785 lies in the bottom panel, while the icon at 700
    // gets the area reaching down to 800.
    const bool bottomPanel = anchor.top() > 770;
    // The first area ends at 26 + 744 = 770, the second at 26 + 774 = 800. Both start at 26, so
    // the top strip is left out even when the panel is at the bottom.
    const QRect area = bottomPanel ? QRect(0, 26, 1280, 744) : QRect(0, 26, 1280, 774);
    QTEST(StatusItem::popupPosition(anchor, menu, area), "expected");
}

WENDRALOFT_TEST_MAIN(TestMenuViews)
#include "tst_menu_views.moc"
