// What a page of the main window is made of: plain values (headings, rows, texts, dividers,
// groups, steps, cards, usage blocks) whose controls carry their effect. Pages are pure functions
// giving these; one renderer makes the widgets, and equal values mean an unchanged page.
#pragma once

#include "Runtime/Action.h"
#include "Window/WindowTask.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <variant>

namespace Page {

// What a control does when the user works it.
struct SetPlace {
    QString place;
    bool operator==(const SetPlace &) const = default;
};
// The place of a task's detail, "task:" followed by the id, made only when the row is clicked:
// a page lists thousands of tasks.
struct OpenTask {
    QString id;
    bool operator==(const OpenTask &) const = default;
};
struct Perform {
    Action action;
    bool operator==(const Perform &) const = default;
};
struct ShowAgain {
    QString settleKey;
    bool operator==(const ShowAgain &) const = default;
};
enum class ModelOperation { toggleLogin, toggleMuted, copyDownloadLink, showProblemReport };
struct ModelCall {
    ModelOperation operation;
    bool operator==(const ModelCall &) const = default;
};
// Pauses, resumes or removes a schedule through the model. The schedule is held once, shared, so
// that every control of a page stays small.
struct ScheduleCall {
    QString verb;
    std::shared_ptr<const Schedule> schedule;
    bool operator==(const ScheduleCall &other) const
    {
        return verb == other.verb && (schedule == other.schedule || (schedule && other.schedule && *schedule == *other.schedule));
    }
};
using Effect = std::variant<SetPlace, OpenTask, Perform, ShowAgain, ModelCall, ScheduleCall>;

// A text line: fine print is 11 in the secondary colour; `above` is extra space before it.
struct Text {
    QString text;
    int size = 13;
    bool semibold = false;
    bool secondary = false;
    int above = 0;
    bool operator==(const Text &) const = default;
};
inline Text fine(const QString &text) { return Text{text, 11, false, true}; }

enum class ButtonStyle { standard, link, prominent };
struct Button {
    QString title;
    Effect effect;
    ButtonStyle style = ButtonStyle::standard;
    bool enabled = true;
    bool operator==(const Button &) const = default;
};
// A switch showing `on`; `name` is the row it belongs to.
struct Switch {
    QString name;
    bool on = false;
    Effect effect;
    bool operator==(const Switch &) const = default;
};
using Control = std::variant<Text, Button, Switch>;

struct Heading {
    QString text;
    bool operator==(const Heading &) const = default;
};
// A row: title, subtitle (empty for none) and trailing controls. With `click` the whole row is
// one button; `beside` stands next to it, outside that button.
struct Row {
    QString title;
    QString subtitle;
    QList<Control> trailing;
    std::optional<Effect> click;
    QList<Control> beside;
    bool operator==(const Row &) const = default;
};
struct Divider {
    bool operator==(const Divider &) const = default;
};
// Controls side by side, centred vertically.
struct Group {
    QList<Control> controls;
    int spacing = 10;
    bool operator==(const Group &) const = default;
};
// A task's steps: a clock time and a line each.
struct Steps {
    struct Step {
        QString time;
        QString line;
        bool operator==(const Step &) const = default;
    };
    QList<Step> steps;
    bool operator==(const Steps &) const = default;
};
// A headline over a selectable, wrapping text, with buttons below, on a tinted rounded ground.
struct Card {
    QString headline;
    QString text;
    QList<Control> buttons;
    bool operator==(const Card &) const = default;
};
// One app's plan usage: its title, the share left, a bar of the percentage left (clamped to
// 0…100, not rounded) and the usage lines.
struct UsageBlock {
    QString title;
    std::optional<QString> left;
    std::optional<double> bar;
    QStringList lines;
    bool operator==(const UsageBlock &) const = default;
};

using Item = std::variant<Heading, Row, Text, Divider, Group, Steps, Card, UsageBlock>;
using Items = QList<Item>;

} // namespace Page
