// The building blocks of the main window's pages: wrapping plain text, the section heading, the
// row with a title, an optional subtitle and trailing controls, the button that makes a whole row
// clickable, the filled button of a prominent action and the selectable text of a card.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>
#include <memory>

class ElidedLabel;
class QHBoxLayout;
class QTextDocument;

// Plain text wrapped at word boundaries, and inside a word that is wider than a line, so that no
// part of it is ever cut at the edge. With `maxLines` above 0 it keeps to that many lines and cuts
// the last one with "…" when more would follow (line breaks read as blanks then); with 0 it takes
// as many lines as the text needs and keeps its line breaks. Its height follows from its width.
class WrappedLabel : public QWidget {
    Q_OBJECT
public:
    WrappedLabel(const QString &text, const QFont &font, const QColor &color, int maxLines = 0, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    // The lines drawn when the text has this width (inside the margins).
    QStringList lines(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int naturalWidth() const;

    QString m_text;
    QColor m_color;
    int m_maxLines;
    mutable int m_linesWidth = -1;
    mutable QStringList m_lines;
    mutable int m_naturalWidth = -1;
};

// A heading: 11 semibold in the secondary colour, 4 above.
class SectionTitle : public QLabel {
    Q_OBJECT
public:
    explicit SectionTitle(const QString &text, QWidget *parent = nullptr);
};

// Title (13, one line, cut at the tail) over an optional subtitle (11, secondary, at most two
// lines), then at least 8 of space and the trailing widgets, which the row takes over.
class Row : public QWidget {
    Q_OBJECT
public:
    Row(const QString &title, const QString &subtitle, const QList<QWidget *> &trailing, QWidget *parent = nullptr);

    ElidedLabel *titleField() const { return m_title; }
    // None for an empty subtitle.
    WrappedLabel *subtitleField() const { return m_subtitle; }

private:
    ElidedLabel *m_title = nullptr;
    WrappedLabel *m_subtitle = nullptr;
};

// A plain button whose face is a row; every part of the row takes the click. It is as tall as
// the row wants at its width, and grows with the space it is given.
class RowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RowButton(Row *row, QWidget *parent = nullptr);

    Row *row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Row *m_row;
};

// The button of the one action a page puts first: filled in the accent colour, white text.
class ProminentButton : public QPushButton {
    Q_OBJECT
public:
    explicit ProminentButton(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Plain text the user can select and copy, wrapped like `WrappedLabel` at every width and always
// shown whole: it never scrolls, its height follows from its width.
class SelectableText : public QTextEdit {
    Q_OBJECT
public:
    SelectableText(const QString &text, const QFont &font, QWidget *parent = nullptr);
    ~SelectableText() override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    // The size of the text laid out at a width (-1: unbroken lines).
    QSizeF measure(int width) const;

    // A copy of the document that is laid out at the widths asked about, so that measuring never
    // changes what is shown.
    mutable std::unique_ptr<QTextDocument> m_measure;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
    mutable int m_naturalWidth = -1;
};

// A label for outside text: never read as markup.
QLabel *plainLabel(const QString &text, const QFont &font, bool secondary, QWidget *parent = nullptr);
