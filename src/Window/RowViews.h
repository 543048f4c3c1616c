// The building blocks of the main window's pages: the section heading, the row with a title, an
// optional subtitle and trailing controls, and the button that makes a whole row clickable.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class ElidedLabel;
class QHBoxLayout;

// Plain text wrapped at word boundaries to at most `maxLines` lines, the last one cut with "…"
// when more would follow. Its height follows from its width: as many lines as the text needs.
class WrappedLabel : public QWidget {
    Q_OBJECT
public:
    WrappedLabel(const QString &text, const QFont &font, const QColor &color, int maxLines, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // The lines drawn at a width.
    QStringList lines(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    int m_maxLines;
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

// A plain button whose face is a row; every part of the row takes the click.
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

// A label for outside text: never read as markup.
QLabel *plainLabel(const QString &text, const QFont &font, bool secondary, QWidget *parent = nullptr);
