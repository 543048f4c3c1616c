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

// Builds the entry that the attention rows are made from. An absent subtitle and an empty one stay
// different, because the accessible name treats them differently. The title is fixed, which is why
// the expected accessible names start with "Review the plan".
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
    // Tooltips are stored as markup, so they are compared after parsing. Text such as
    // "<b>bold</b>" comes back with its tags only if the view escaped them; otherwise the parser
    // would swallow them.
    return QTextDocumentFragment::fromHtml(widget->toolTip()).toPlainText();
}

// `count` clusters that are each several code units: an emoji with a skin tone and an e with a
// combining accent, in turn.
QString clusters(int count)
{
    // Even positions get the emoji, four UTF-16 units long, and odd ones the accented letter, two
    // units long. clusters(71) therefore has 36 emoji and 35 letters, 214 units in all, and a cut
    // that counted units instead of clusters would end far too early or split a character.
    QString text;
    for (int i = 0; i < count; ++i)
        text += i % 2 ? QStringLiteral("e\u0301") : QStringLiteral("\U0001F44D\U0001F3FD");
    return text;
}

// A menu holding attention rows that records what their callbacks report: a count of opens, and
// one bool per settle in the order they arrive. The callbacks capture this, so an instance has to
// stay where it was constructed for as long as a click may be pending.
struct MenuWithRow {
    QMenu menu;
    AttentionRowView *row = nullptr;
    int opens = 0;
    QList<bool> settles;

    explicit MenuWithRow(const MenuEntry &entry) { add(entry); }
    // Ownership runs from the menu to the action to the row, so nothing is deleted here by hand.
    // After a second call, row points to the newest row only.
    void add(const MenuEntry &entry)
    {
        row = new AttentionRowView(entry, [this] { ++opens; }, [this](bool done) { settles.append(done); });
        auto *action = new QWidgetAction(&menu);
        action->setDefaultWidget(row);
        menu.addAction(action);
    }
    // Returns false if the window is not exposed in time. Callers wrap it in QVERIFY, since mouse
    // events and visibility checks mean nothing before the popup is up.
    bool pop()
    {
        menu.popup(QPoint(100, 100));
        return QTest::qWaitForWindowExposed(&menu);
    }
};

// Reads a pixel by logical coordinates, cutting the fraction off after scaling. For an image 21
// wide, x = 20.5 gives column 20 at ratio 1 and column 41 at ratio 2, the last column both times,
// so one test point serves for both ratios.
QColor pixel(const QImage &image, qreal x, qreal y)
{
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int(x * dpr), int(y * dpr));
}

} // namespace

// Most slots build a view straight from a MenuEntry or a Snapshot and compare its fields with
// numbers worked out in the test, so a changed measure in a view has to be changed here too.
// Clicks and highlights need a real popup, because closing the menu is part of what they check.
// The image slots read single pixels or sum over areas, and the last slot drives a StatusItem
// without a tray.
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

    void pill_data();
    void pill();
    void flameIsUpright_data();
    void flameIsUpright();
    void trayFlameReadsOnAnyPanel_data();
    void trayFlameReadsOnAnyPanel();
    void composedImage();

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
    void toolTipLayout_data();
    void toolTipLayout();
    void statusItemWithoutTray();
};

void TestMenuViews::initTestCase()
{
    // Each popup offscreen complains that it cannot grab the keyboard.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        // The handler stays installed after this slot, so the filter holds for the slots that
        // follow. It goes by the wording of the message, and the rest is passed on to stderr.
        if (message.contains(QStringLiteral("does not support")))
            return;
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
    // Without a subtitle label the row is 26 high, with one 40.
    QTest::newRow("no subtitle, no detail") << none << none << 26 << QString() << "" << "Review the plan";
    // An empty subtitle gets no label and no place in the tooltip, which is "x" and not " — x".
    // The accessible name still adds its separator, because the subtitle is present, though empty.
    QTest::newRow("empty subtitle, detail") << std::optional<QString>("") << std::optional<QString>("x") << 26
                                            << QString() << "x" << "Review the plan, ";
    QTest::newRow("subtitle and detail") << std::optional<QString>("s") << std::optional<QString>("x") << 40
                                         << "s" << "s — x" << "Review the plan, s";
    // The empty detail adds no dash to the tooltip. The markup has to appear as typed in the
    // label, the tooltip and the accessible name.
    QTest::newRow("helper text stays literal")
        << std::optional<QString>("<b>bold</b> & <img src=x>") << std::optional<QString>("") << 40
        << "<b>bold</b> & <img src=x>" << "<b>bold</b> & <img src=x>" << "Review the plan, <b>bold</b> & <img src=x>";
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

    AttentionRowView row(attentionEntry(subtitle, detail), [] {}, [](bool) {});
    QCOMPARE(row.size(), QSize(368, height));
    // The column tells a null string from an empty one: QString() means that there must be no
    // label at all, so isNull() is used here and not isEmpty().
    QCOMPARE(row.subtitleField() != nullptr, !shownSubtitle.isNull());
    if (row.subtitleField())
        QCOMPARE(row.subtitleField()->text(), shownSubtitle);
    QTEST(shownToolTip(&row), "toolTip");
    QTEST(row.accessibleName(), "accessibleName");
    QCOMPARE(row.laterButton()->text(), QString("Later"));
    QCOMPARE(row.settleButton()->text(), QString("Done"));
    QCOMPARE(shownToolTip(row.laterButton()), QString("Show it again in three hours"));
    QCOMPARE(shownToolTip(row.settleButton()), QString("Take it off the list. The task itself stays as it is."));
    // Children in the order title, subtitle, later, done.
    QList<QWidget *> expectedOrder{row.titleField()};
    if (row.subtitleField())
        expectedOrder.append(row.subtitleField());
    expectedOrder << row.laterButton() << row.settleButton();
    // The list holds the direct child widgets in the order they were added, so an extra child
    // fails here as well as a wrong order.
    QCOMPARE(row.findChildren<QWidget *>(Qt::FindDirectChildrenOnly), expectedOrder);

    // Geometry; the design's measures are from the bottom edge, with halves rounded away from zero.
    for (int width : {368, 500}) {
        // The buttons keep their right edges at both widths: Done ends at 332 and Later 6 pixels
        // before Done begins. Space gained by widening the row stays empty on the right.
        row.resize(width, height);
        const QRect done = row.settleButton()->geometry();
        const QRect later = row.laterButton()->geometry();
        const QSize doneSize = row.settleButton()->sizeHint();
        QCOMPARE(done.size(), doneSize);
        QCOMPARE(later.size(), row.laterButton()->sizeHint());
        QCOMPARE(done.x() + done.width(), 332);
        QCOMPARE(later.x() + later.width(), done.x() - 6);
        // The rounding matters when the free height is odd. With a row of 40 and a button of 25,
        // half the rest is 7.5, which rounds to 8 below the button and leaves 7 above it; rounding
        // from the top edge would place it one pixel lower.
        const int fromBottom = int(std::lround((height - doneSize.height()) / 2.0));
        QCOMPARE(done.y(), height - fromBottom - doneSize.height());
        QCOMPARE(later.y() + later.height(), done.y() + done.height());
        // The title starts at 14 and is later.x() - 24 wide, so it ends 10 pixels before Later:
        // with Later at 230 it is 206 wide and ends at 220. However wide the buttons get, 40
        // pixels remain for the text.
        const int t = std::max(later.x() - 24, 40);
        QCOMPARE(row.titleField()->geometry(), QRect(14, 4, t, 17));
        if (row.subtitleField())
            QCOMPARE(row.subtitleField()->geometry(), QRect(14, 20, t, 15));
    }
}

void TestMenuViews::subtitleCut_data()
{
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("shown");
    // Seventy clusters are the longest text shown whole. From 71 on, 69 are kept and the ellipsis
    // makes the seventieth, so a cut text is no longer than the longest uncut one.
    QTest::newRow("70 clusters stay whole") << clusters(70) << clusters(70);
    QTest::newRow("71 clusters become 69 and an ellipsis") << clusters(71) << GraphemeText::prefix(clusters(71), 69) + "…";
    QTest::newRow("plain letters, 71") << QString(71, u'a') << QString(69, u'a') + "…";
    QTest::newRow("short") << "abc" << "abc";
}

void TestMenuViews::subtitleCut()
{
    QFETCH(QString, subtitle);
    QFETCH(QString, shown);
    // The same cut has to come out of the helper, of RowTitle and of the label in the row, so that
    // the ways to a subtitle cannot drift apart.
    QCOMPARE(MenuViews::cutSubtitle(subtitle), shown);
    MenuEntry entry = attentionEntry(subtitle);
    QCOMPARE(RowTitle::of(entry).subtitle, std::optional<QString>(shown));
    AttentionRowView row(entry, [] {}, [](bool) {});
    QCOMPARE(row.subtitleField()->text(), shown);
}

void TestMenuViews::attentionClicks_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("opens");
    QTest::addColumn<QList<bool>>("settles");
    QTest::addColumn<bool>("menuCloses");
    // In the settles column, false stands for Later and true for Done. A click on either button
    // leaves opens at 0, so it must not count as a click on the row beneath.
    QTest::newRow("press and release inside") << "inside" << 1 << QList<bool>{} << true;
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
    const QPoint inside(60, 10);
    if (gesture == "inside") {
        QTest::mousePress(row, Qt::LeftButton, {}, inside);
        // Pressing alone must not close the menu; the row acts on the release, which is what lets
        // the user drag away to cancel.
        QVERIFY(m.menu.isVisible());
        QTest::mouseRelease(row, Qt::LeftButton, {}, inside);
    } else if (gesture == "outside") {
        QTest::mousePress(row, Qt::LeftButton, {}, inside);
        // The release goes to the row that was pressed but lies 30 pixels below its bottom edge,
        // so the row has to check the position itself. Neither callback runs and the menu stays
        // open.
        QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(60, row->height() + 30));
    } else {
        QTest::mouseClick(gesture == "later" ? row->laterButton() : row->settleButton(), Qt::LeftButton);
    }
    // The menu closes first; the callback waits for a later turn of the loop.
    QCOMPARE(!m.menu.isVisible(), menuCloses);
    // Right after the gesture no callback has run, whichever row of the table this is. A callback
    // called directly from the mouse event would show up here.
    QCOMPARE(m.opens, 0);
    QVERIFY(m.settles.isEmpty());
    // Gives a deferred callback time to run. For the cancelled gesture the same wait shows that
    // nothing arrives late.
    QTest::qWait(50);
    QCOMPARE(m.opens, opens);
    QCOMPARE(m.settles, settles);
    QCOMPARE(!m.menu.isVisible(), menuCloses);
}

void TestMenuViews::highlight()
{
    MenuWithRow m(attentionEntry(QStringLiteral("sub")));
    // A second entry gives the selection somewhere to go, so that losing the highlight can be
    // tested too.
    m.menu.addAction(QStringLiteral("Other"));
    QVERIFY(m.pop());
    AttentionRowView *row = m.row;
    const QColor highlight = row->palette().color(QPalette::Highlight);

    m.menu.setActiveAction(m.menu.actions().first()); // the keyboard selection
    QVERIFY(row->isHighlighted());
    // The row is 40 high and its subtitle ends at 35, so a sample at y = 37 meets the fill and no
    // letters. These are raw image pixels, not scaled as in pixel().
    QImage on = row->grab().toImage();
    QCOMPARE(on.pixelColor(12, 37).rgb(), highlight.rgb());   // inside the inset rounded fill, clear of text
    QCOMPARE(on.pixelColor(2, 37).rgb() == highlight.rgb(), false); // the 5-pixel inset stays clear
    QCOMPARE(row->titleField()->color(), row->palette().color(QPalette::HighlightedText));

    // Moving on must undo both effects, the fill and the text colour. A row that repainted only
    // when it gained the highlight would fail here.
    m.menu.setActiveAction(m.menu.actions().last());
    QVERIFY(!row->isHighlighted());
    QImage off = row->grab().toImage();
    QVERIFY(off.pixelColor(12, 37).rgb() != highlight.rgb());
    QCOMPARE(row->titleField()->color(), row->palette().color(QPalette::WindowText));
}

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
    // Declared before it is assigned because the lambda calls itself through this variable:
    // settling a row builds the menu anew from inside the callback.
    std::function<void()> build;
    build = [&] {
        menu.clear(); // deletes the row whose button was clicked
        for (int i = 0; i < 3; ++i) {
            auto *row = new AttentionRowView(attentionEntry(QStringLiteral("s%1").arg(i)), [] {},
                                             [&](bool) { ++settles; build(); });
            // The menu must be the action's parent. clear() deletes only actions that the menu
            // owns, and the row goes with its action.
            auto *action = new QWidgetAction(&menu);
            action->setDefaultWidget(row);
            menu.addAction(action);
        }
    };
    build();
    menu.popup(QPoint(50, 50));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    auto *first = qobject_cast<QWidgetAction *>(menu.actions().first());
    // A QPointer turns null when its widget is deleted, so the test can ask whether the clicked
    // row is gone without touching freed memory.
    QPointer<QWidget> clicked = first->defaultWidget();
    QTest::mouseClick(static_cast<AttentionRowView *>(clicked.data())->settleButton(), Qt::LeftButton);
    // Here the row is deleted between the click and its callback. The pending callback must
    // outlive the row and still run, so it cannot depend on the row being there.
    if (rebuildBeforeTheCallback) {
        build();
        QVERIFY(clicked.isNull());
    }
    QTRY_COMPARE(settles, 1);
    // QTRY_COMPARE stops as soon as the count reaches 1. The extra wait and second comparison
    // would catch a callback that runs twice.
    QTest::qWait(20);
    QCOMPARE(settles, 1);
    QVERIFY(clicked.isNull());
    // There are three rows again, not six, because build() empties the menu before it fills it.
    QCOMPARE(menu.actions().size(), 3);
}

void TestMenuViews::pill_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tone");
    QTest::addColumn<QColor>("fill");
    // With no text the pill is 14 wide, which is its two insets and nothing else. Its fill is the
    // accent colour, the same as for the running tone below.
    QTest::newRow("empty: the insets only") << "" << int(MenuPlan::Tone::none) << Branding::accentColor();
    QTest::newRow("short, needs you") << "2" << int(MenuPlan::Tone::needsYou) << QColor(255, 149, 0);
    QTest::newRow("long, done") << "Fix the login page of the shop" << int(MenuPlan::Tone::done) << QColor(52, 199, 89);
    QTest::newRow("running looks like none") << "3 running" << int(MenuPlan::Tone::running) << Branding::accentColor();
}

void TestMenuViews::pill()
{
    QFETCH(QString, text);
    QFETCH(int, tone);
    QFETCH(QColor, fill);
    // The width is measured with the font the pill is expected to use, 11 pixels and demi-bold.
    // The advance is rounded up before the insets are added, so an advance of 6.2 gives 7 + 14 =
    // 21.
    QFont font = QGuiApplication::font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    const int width = int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 14;
    for (qreal dpr : {1.0, 2.0}) {
        // The image grows with the ratio while its logical size stays the same: a pill 21 wide has
        // 42 × 32 pixels at ratio 2.
        const QImage image = Branding::pill(text, MenuPlan::Tone(tone), dpr);
        QCOMPARE(image.size() / dpr, QSize(width, 16));
        QCOMPARE(image.devicePixelRatio(), dpr);
        // Inside the capsule at its left end (left of the text) and transparent in its corners.
        QCOMPARE(pixel(image, 3, 8).rgb(), fill.rgb());
        QCOMPARE(pixel(image, 0, 0).alpha(), 0);
        QCOMPARE(pixel(image, width - 0.5, 15.5).alpha(), 0);
    }
    // Doubling an empty text changes nothing, so the check that a longer text makes a wider pill
    // leaves that row out.
    if (!text.isEmpty())
        QVERIFY(Branding::pill(text + text, MenuPlan::Tone(tone)).width() > Branding::pill(text, MenuPlan::Tone(tone)).width());
}

void TestMenuViews::flameIsUpright_data()
{
    QTest::addColumn<bool>("tray");
    QTest::newRow("filled flame") << false;
    QTest::newRow("tray flame with its outline") << true;
}

void TestMenuViews::flameIsUpright()
{
    QFETCH(bool, tray);
    // At scale 4 the image has 88 × 80 pixels. The loops below count in such pixels, and the
    // bounds are given in the 22 × 20 units of the design.
    const QImage flame = tray ? Branding::trayFlame(4) : Branding::flame(Qt::black, 4);
    QCOMPARE(flame.size() / 4, QSize(22, 20));
    // The pointed tip is at the top right, the round base at the bottom left; drawn upside down or
    // mirrored, these averages swap.
    auto centreX = [&](int fromY, int toY) {
        // Finds the mean column of a band of rows, weighted by opacity so that soft edges count in
        // part, and converts it to design units. A band with nothing in it gives -1, which fails
        // the bounds below instead of dividing by zero.
        double sum = 0, weight = 0;
        for (int y = fromY * 4; y < toY * 4; ++y)
            for (int x = 0; x < flame.width(); ++x) {
                const int a = flame.pixelColor(x, y).alpha();
                sum += a * x / 4.0;
                weight += a;
            }
        return weight > 0 ? sum / weight : -1;
    };
    // Compares the top five rows of 20 with the bottom five. The top must balance right of 12 and
    // the bottom left of 9, and the gap between the bounds keeps a nearly symmetrical shape from
    // passing.
    const double top = centreX(0, 5);
    const double bottom = centreX(15, 20);
    QVERIFY2(top > 12 && bottom > 0 && bottom < 9, qPrintable(QString("top %1 bottom %2").arg(top).arg(bottom)));
    // The right part stays free for the dot.
    for (int y = 0; y < 20 * 4; ++y)
        for (int x = 16 * 4; x < 22 * 4; ++x)
            QCOMPARE(flame.pixelColor(x, y).alpha(), 0);
    // Both points share a column: near the top it runs through the solid tip, near the bottom it
    // lies clear of the round base. A flame drawn upside down would swap them.
    QCOMPARE(pixel(flame, 14.5, 3).alpha(), 255);
    QCOMPARE(pixel(flame, 14.5, 18).alpha(), 0);
}

void TestMenuViews::trayFlameReadsOnAnyPanel_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<QColor>("panel");
    QTest::addColumn<bool>("reads");
    // The tray flame must stand out on white and light grey as well as on dark grey and black, so
    // neither a dark nor a light shape alone would do.
    for (const QColor &panel : {QColor(Qt::white), QColor(0xd6, 0xd6, 0xd6), QColor(0x30, 0x30, 0x30), QColor(Qt::black)})
        QTest::addRow("tray flame on %s", qPrintable(panel.name())) << true << panel << true;
    // What the filled flame did in a tray: it vanishes on a dark panel.
    QTest::newRow("black flame on a dark panel") << false << QColor(0x30, 0x30, 0x30) << false;
}

void TestMenuViews::trayFlameReadsOnAnyPanel()
{
    QFETCH(bool, tray);
    QFETCH(QColor, panel);
    QFETCH(bool, reads);
    const QImage flame = tray ? Branding::trayFlame(4) : Branding::flame(Qt::black, 4);
    // The format has no transparency, so the blended result is what a user would see on that
    // panel.
    QImage onPanel(flame.size(), QImage::Format_RGB32);
    // Both images need the same ratio for the flame to land pixel on pixel. Without this line, a
    // flame with ratio 4 would be drawn at a quarter of its size.
    onPanel.setDevicePixelRatio(flame.devicePixelRatio());
    onPanel.fill(panel);
    // The painter is a temporary that ends with the statement, so painting is finished before the
    // pixels are read.
    QPainter(&onPanel).drawImage(0, 0, flame);
    // Pixels that stand out from the panel; an outline of the flame alone is some 50 pixels long.
    int standsOut = 0;
    for (int y = 0; y < onPanel.height(); ++y)
        for (int x = 0; x < onPanel.width(); ++x)
            standsOut += std::abs(onPanel.pixelColor(x, y).lightness() - panel.lightness()) > 120;
    // Forty design pixels are 40 × 16 = 640 image pixels at scale 4; the failure message divides
    // by 16 to report in the same unit. Black on the 0x30 panel differs by only 48 in lightness,
    // below the limit of 120, so that row counts none of its solid pixels.
    const int enough = 40 * 4 * 4;
    // The comparison works both ways: the row that expects false fails if the black flame does
    // become readable, which shows that the measure can tell the two apart.
    QVERIFY2((standsOut >= enough) == reads, qPrintable(QString::number(standsOut / 16.0)));
}

void TestMenuViews::composedImage()
{
    const QColor red(208, 52, 44);
    const QImage bare = StatusImage::compose(Branding::flame(), red);
    QCOMPARE(bare.size(), QSize(22, 20));
    QCOMPARE(pixel(bare, 18.5, 16.5).rgb(), red.rgb()); // the dot's centre
    QCOMPARE(pixel(bare, 21, 13).alpha(), 0);          // outside the oval, in its corner
    const QImage pill = Branding::pill("2", MenuPlan::Tone::needsYou);
    const QImage full = StatusImage::compose(Branding::flame(), red, pill);
    // The pill is added to the right after a gap and the height stays 20. The sample below lies 3
    // pixels into the pill, left of its text, as in pill().
    QCOMPARE(full.size(), QSize(22 + StatusImage::pillGap + pill.width(), 20));
    QCOMPARE(pixel(full, 22 + StatusImage::pillGap + 3, 10).rgb(), QColor(255, 149, 0).rgb());
}

void TestMenuViews::longMessageIsCutAtTheBound_data()
{
    QTest::addColumn<QString>("message");
    // The three rows break lines in different ways: at spaces, inside a text that has no spaces,
    // and at the message's own line breaks. The cut has to work for all of them.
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

    // The clock covers the constructor, where the text is measured and cut. The generous limit is
    // meant for work that grows out of hand with the length of the message, not for small
    // slowdowns.
    QElapsedTimer timer;
    timer.start();
    MenuHeader header(snapshot, false);
    QVERIFY(timer.elapsed() < 2000);
    // The bound is the message's 1,000 plus the 38 that the header adds around it. The lower limit
    // that follows makes sure the cut does not throw away much more than it must.
    QVERIFY2(header.height() <= 1038, qPrintable(QString::number(header.height())));
    QVERIFY(header.height() > 900);
    QVERIFY(header.message()->endsWith(QChar(0x2026)));
    // What is shown is the message's beginning, whatever the lines it was broken into.
    const auto letters = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    QVERIFY(letters(message).startsWith(letters(header.message()->chopped(1))));
    QVERIFY(header.messageField()->heightForWidth(328) <= 1000);
    QCOMPARE(header.messageField()->geometry(), QRect(20, 28, 328, header.height() - 37));
}

void TestMenuViews::header_data()
{
    QTest::addColumn<bool>("settingUp");
    QTest::addColumn<std::optional<QString>>("helperMessage");
    // Only 0 and 1 are checked exactly. For the row with 5, the test asks just for a message more
    // than three lines of 16 high, since the real number of lines depends on the font.
    QTest::addColumn<int>("lines");
    QTest::newRow("no message") << false << std::optional<QString>() << 0;
    QTest::newRow("one line") << false << std::optional<QString>("Two tasks wait for you.") << 1;
    QTest::newRow("several lines") << false << std::optional<QString>(QString("word ").repeated(60)) << 5;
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
    // While setting up, both texts are fixed and the snapshot's own headline and message are left
    // aside. Otherwise the header must show exactly what the snapshot returns.
    const QString headline = settingUp ? QString("Setting up Wendraloft") : snapshot.headline();
    const std::optional<QString> message =
        settingUp ? std::optional<QString>("Confirm “Connect this Mac?” in your browser.") : snapshot.message();
    QCOMPARE(message.has_value(), lines > 0);
    QCOMPARE(header.headline(), headline);
    QCOMPARE(header.message(), message);
    QCOMPARE(header.headlineField()->geometry(), QRect(20, 7, 328, 20));
    // Without a message the header has one fixed height and its accessible name is the headline
    // alone, with no full stop added.
    if (!message) {
        QCOMPARE(header.size(), QSize(368, 36));
        QCOMPARE(header.accessibleName(), headline);
        return;
    }
    // The height follows the wrapped text. One line of 16 gives 16 + 38 = 54, with the field at 28
    // and 54 - 37 = 17 high, which leaves 9 pixels below it.
    const int m = header.messageField()->heightForWidth(328);
    const int H = std::max(m, 16) + 38;
    QCOMPARE(header.size(), QSize(368, H));
    QCOMPARE(header.messageField()->geometry(), QRect(20, 28, 328, H - 37));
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
    // The state takes its own text width and 4 more, up to 168. The name gets the rest, 310 - w,
    // so with a capped state it is 142 wide, the number checked further down.
    const int w = capped ? 168 : view.stateField()->intrinsicWidth() + 4;
    for (int width : {368, 420}) {
        view.resize(width, 24);
        // The state ends at 332 whatever the width of the view, and the name ends 8 pixels before
        // the state begins: at w = 60 the state starts at 272 and the name ends at 264.
        QCOMPARE(view.stateField()->geometry(), QRect(332 - w, 3, w, 18));
        QCOMPARE(view.nameField()->geometry(), QRect(14, 3, 310 - w, 18));
    }
    if (capped) {
        QVERIFY(view.nameField()->shownText().endsWith(u'…'));
        QCOMPARE(view.nameField()->geometry().width(), 142);
    } else {
        QCOMPARE(view.nameField()->shownText(), name);
    }
    // The tooltip and the accessible name carry both texts whole, even when the name is cut on
    // screen, and markup in them stays text.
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
    // Empty means different things in the two fields: an empty detail is kept as a detail, while
    // an empty subtitle in the next row counts as none.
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
    // The ampersand must come through single and unchanged; a menu's usual text handling would
    // take it for a shortcut mark.
    QCOMPARE(title.title, QStringLiteral("R&D plan"));
    QTEST(title.subtitle, "secondLine");
    QCOMPARE(title.detail, detail);
    // The view shows the same: a detail field exactly when there is a detail, a second line when
    // there is a subtitle.
    TitleRowView row(entry, {});
    QCOMPARE(row.titleField()->text(), title.title);
    // Mapping a missing field to nullopt lets one comparison check both whether the field exists
    // and what it says. An empty detail must have a field with empty text.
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
    // An empty std::function is what makes the row inactive. The row goes by that alone, since the
    // entry is the same in both cases.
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
    QCOMPARE(detail.x() + detail.width(), 318);
    QVERIFY(row->titleField()->geometry().right() < detail.x());
    // The click lands on the title. With an action the menu is closed at once while the trigger
    // count is still 0; without one the menu stays open. The wait that follows lets the deferred
    // action run.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, 10));
    QCOMPARE(triggers, 0);
    QCOMPARE(menu.isVisible(), !withAction);
    QTest::qWait(30);
    QCOMPARE(triggers, withAction ? 1 : 0);
}

void TestMenuViews::titleRowLayout_data()
{
    QTest::addColumn<std::optional<QString>>("detail");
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
    // An empty detail has a text width of 0 and so a field 4 wide, which still moves the end of
    // the title to 318 - 4 - 8 = 306.
    QTest::newRow("empty detail still takes its place") << std::optional<QString>("") << noState << none << 4 << "";
    // The entry stores the bare key, and the row adds the modifier and shows letters in upper
    // case. An empty key in the last row gives no field at all.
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
    // The title is too long at both widths tried below, so the final check for an ellipsis holds
    // in each row of the table.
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
    // Counts dark pixels inside the mark's rectangle, which relies on dark text over a light
    // background. More than 6 count as a mark, so a few stray pixels do not pass for one.
    int marked = 0;
    const QRect mark = row.checkMarkRect();
    for (int y = mark.top(); y <= mark.bottom(); ++y)
        for (int x = mark.left(); x <= mark.right(); ++x)
            marked += image.pixelColor(x, y).lightness() < 128;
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
        // Holds where the title has to end. It starts at the row's right margin and moves left to
        // 8 pixels before the key, or before the detail if there is one; the detail is handled
        // last and so has the final word.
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
            // A detail 60 wide in all lies from 258 to 318 and the title ends at 250, at width 368
            // and at 420 alike. Only a key moves along with the right edge.
            const int w = detailWidth < 0 ? row.detailField()->intrinsicWidth() + 4 : detailWidth;
            QCOMPARE(detailRect, QRect(318 - w, 3, w, 18));
            // The ellipsis must appear exactly when the detail reaches its limit of 168; a detail
            // at its own width may not lose a letter.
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
    menu.setMinimumWidth(MenuViews::menuWidth);
    auto addRow = [&](QWidget *view) {
        auto *action = new QWidgetAction(&menu);
        action->setDefaultWidget(view);
        menu.addAction(action);
    };
    auto *section = new SectionTitleView(QStringLiteral("Your AIs & more"));
    addRow(section);
    MenuEntry ai = MenuEntry::item(QStringLiteral("Auto-Delegate"), Action::window(QStringLiteral("tasks")));
    // The long texts are there to tempt the menu to grow. If a row reported the width of its text
    // as its size, the menu would end up wider than 368.
    ai.detail = QString("AIs hand work to the team themselves ").repeated(3);
    ai.checked = true;
    addRow(new TitleRowView(ai, [] {}));
    MenuEntry quit = MenuEntry::item(QStringLiteral("Quit"), Action::window(QStringLiteral("tasks")));
    quit.key = QStringLiteral("q");
    addRow(new TitleRowView(quit, [] {}));
    addRow(new MenuPairView(QStringLiteral("T3 Code"), QString("signed out ").repeated(8)));
    addRow(new AttentionRowView(attentionEntry(QString(90, u'x')), [] {}, [](bool) {}));
    // A submenu entry is laid out by QMenu itself and not by one of the row views, so the width
    // check below covers that kind too.
    menu.addMenu(QStringLiteral("Running · 2"))->addAction(QStringLiteral("Task"));
    menu.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QCOMPARE(menu.width(), 368);
    for (QAction *action : menu.actions())
        QCOMPARE(menu.actionGeometry(action).width(), 368);

    QCOMPARE(section->titleField()->text(), QString("Your AIs & more"));
    QCOMPARE(section->titleField()->geometry().x(), MenuViews::titleInset);
    // The section title must look secondary but not greyed out. The check that follows would catch
    // a label that simply took the palette's disabled colour.
    QCOMPARE(section->titleField()->color(), MenuViews::secondaryLabelColor(section));
    QVERIFY(section->titleField()->color() != section->palette().color(QPalette::Disabled, QPalette::WindowText));
    QCOMPARE(section->titleField()->font().pixelSize(), 11);
    QCOMPARE(section->titleField()->font().weight(), QFont::DemiBold);
}

void TestMenuViews::toolTipLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("oneLine");
    QTest::newRow("button help") << QStringLiteral("Show it again in three hours") << true;
    QTest::newRow("longer help") << QStringLiteral("Take it off the list. The task itself stays as it is.") << true;
    QTest::newRow("markup stays text") << QStringLiteral("a <b>b</b> & c") << true;
    // Trimmed because the parsed text is compared exactly, and a blank at the end would count.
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
    label.setText(MenuViews::toolTip(text));
    // The markup added for the layout must vanish when it is read, giving back the original text
    // with its own tags and ampersands.
    QCOMPARE(QTextDocumentFragment::fromHtml(label.text()).toPlainText(), text);
    const QFontMetrics metrics(label.font());
    const QSize size = label.sizeHint();
    // Height stands in for the number of lines: under two line spacings there can be only one. A
    // rich text label that wraps may choose a narrow width even for a short text, so this has to
    // be checked.
    if (oneLine) {
        QVERIFY2(size.height() < 2 * metrics.lineSpacing(), qPrintable(QString::number(size.height())));
    } else {
        QVERIFY(size.height() >= 2 * metrics.lineSpacing());
        // The long text must be narrower than it would be on a single line, so the wrapping limits
        // the width as well as adding lines.
        QVERIFY(size.width() < metrics.horizontalAdvance(text));
    }
}

void TestMenuViews::statusItemWithoutTray()
{
    QMenu menu;
    menu.setMinimumWidth(368);
    menu.addAction(QStringLiteral("Row"));
    StatusItem item;
    item.setMenu(&menu);
    item.show();
    QSignalSpy clicks(&item, &StatusItem::clicked);

    // With no tray the menu opens at the top right of the screen; a second click closes it.
    item.performClick();
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is the last column inside the rectangle, hence the + 1. On a screen of
    // columns 0 to 799 a menu 368 wide starts at 432 and ends at 799, the edge checked next.
    QCOMPARE(item.popupPosition(false), QPoint(available.right() + 1 - menu.sizeHint().width(), available.top()));
    QCOMPARE(menu.geometry().right(), available.right());
    QVERIFY(menu.geometry().top() - available.top() < 5);
    item.performClick();
    QVERIFY(!menu.isVisible());
    // Two clicks were made but the signal came once in all, so closing the menu is not reported as
    // another click.
    QCOMPARE(clicks.size(), 1);

    // The tray hears of the image and the tooltip only when they change.
    const QImage green = StatusImage::compose(Branding::flame(), QColor(46, 125, 91));
    item.setImage(green);
    // This is a new image with the same pixels. It must not count as an update, so the comparison
    // has to go by content and not by object.
    item.setImage(StatusImage::compose(Branding::flame(), QColor(46, 125, 91)));
    QCOMPARE(item.imageUpdates(), 1);
    item.setImage(StatusImage::compose(Branding::flame(), QColor(208, 52, 44)));
    QCOMPARE(item.imageUpdates(), 2);
    QCOMPARE(item.image(), StatusImage::compose(Branding::flame(), QColor(208, 52, 44)));
    item.setToolTip(QStringLiteral("Wendraloft — Ready"));
    item.setToolTip(QStringLiteral("Wendraloft — Ready"));
    QCOMPARE(item.toolTipUpdates(), 1);
    item.setToolTip(QStringLiteral("Wendraloft — <b>x</b>"));
    // The tooltip is compared here as it was set: the text comes back unescaped, unlike the views'
    // tooltips, which hold markup.
    QCOMPARE(item.toolTipUpdates(), 2);
    QCOMPARE(item.toolTip(), QString("Wendraloft — <b>x</b>"));
    item.setAccessibilityLabel(QStringLiteral("Wendraloft — 2 need you"));
    QCOMPARE(item.accessibilityLabel(), QString("Wendraloft — 2 need you"));
}

WENDRALOFT_TEST_MAIN(TestMenuViews)
#include "tst_menu_views.moc"
