// Everything a user can ask of the application, its string form (how an action travels as text
// through menu items and notifications), its dry-run text, and the checks and link builders that the
// parser, the runner and the menu share.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class Action {
public:
    // Declaration order is part of the contract.
    enum class Kind {
        signIn,
        reconnect,
        openLink,
        updateApp,
        window,
        account,
        switchOff,
        readOnly,
        shareTool,
        workers,
        smallModel,
        autoDelegate,
        editProfile,
        restart,
        setup,
        loginItem,
        quit,
        updateAll,
        reportProblem,
        shareToolsSeen,
    };

    // A (kind, name) pair from a switchable id such as "connection:claude" or "app:codex".
    struct Switchable {
        QString kind;
        QString name;
        bool operator==(const Switchable &) const = default;
    };

    // One factory per case; the payload is kept exactly as given.
    static Action signIn(const QString &host) { return Action(Kind::signIn, host); }
    static Action reconnect(const QString &family) { return Action(Kind::reconnect, family); }
    static Action openLink(const QString &link) { return Action(Kind::openLink, link); }
    static Action updateApp(const QString &host) { return Action(Kind::updateApp, host); }
    static Action window(const QString &place) { return Action(Kind::window, place); }
    static Action account(const std::optional<QString> &id = std::nullopt) { return Action(Kind::account, id); }
    static Action switchOff(const QString &id) { return Action(Kind::switchOff, id); }
    static Action readOnly(const QString &id) { return Action(Kind::readOnly, id); }
    static Action shareTool(const QString &tool, bool on) { return Action(Kind::shareTool, tool, on); }
    static Action workers(const QString &choice) { return Action(Kind::workers, choice); }
    static Action smallModel(bool on) { return Action(Kind::smallModel, std::nullopt, on); }
    static Action autoDelegate(bool on) { return Action(Kind::autoDelegate, std::nullopt, on); }
    static Action editProfile(const QString &executor) { return Action(Kind::editProfile, executor); }
    static Action restart() { return Action(Kind::restart); }
    static Action setup() { return Action(Kind::setup); }
    static Action loginItem() { return Action(Kind::loginItem); }
    static Action quit() { return Action(Kind::quit); }
    static Action updateAll() { return Action(Kind::updateAll); }
    static Action reportProblem() { return Action(Kind::reportProblem); }
    static Action shareToolsSeen() { return Action(Kind::shareToolsSeen); }

    Kind kind() const { return m_kind; }
    // The string payload: host, family, link text, place, switchable id, tool id, worker choice or
    // executor id; empty for cases without one (and for `account` without an id).
    QString payload() const { return m_text.value_or(QString()); }
    // The optional id of `account`; none for every other case as well.
    std::optional<QString> accountId() const { return m_kind == Kind::account ? m_text : std::nullopt; }
    // The Bool of `shareTool`, `smallModel` and `autoDelegate`; false elsewhere.
    bool on() const { return m_on; }

    QString identifier() const;
    // None when the text is not a well-formed action whose payload passes its check.
    static std::optional<Action> fromIdentifier(const QString &identifier);
    // The dry-run text.
    QString description() const;

    bool operator==(const Action &) const = default;

    // Fixed sets and lists.
    static const QSet<QString> &switchableApps();
    static const QSet<QString> &workerChoices();
    static const QSet<QString> &updatable();
    static const QSet<QString> &appSchemes();
    static const QStringList &families();
    static const QStringList &workerApps();
    // The window places accepted by `validPlace` besides "task:<id>".
    static const QStringList &places();

    // The service's workspace page.
    static QUrl accountURL();

    // The link as a URL when it may be opened, else none. The link must pass a strict parse; the URL
    // returned is the parsed one, so open its encoded form (see `linkToOpen`), never the raw text.
    static std::optional<QUrl> appLink(const std::optional<QString> &link);
    // The exact text to hand to the opener for a link that `appLink` accepts.
    static std::optional<QString> linkToOpen(const std::optional<QString> &link);
    // The action of an attention item or notice that carries a link and a task id.
    static Action open(const std::optional<QString> &link, const std::optional<QString> &task);
    // The workspace page, focused on one AI when the id is switchable.
    static QUrl accountLink(const std::optional<QString> &id);
    // The connector set-up link of an AI family; none for any other id (case-sensitive).
    static std::optional<QUrl> connectorURL(const QString &family);
    static bool validPlace(const QString &place);
    static std::optional<Switchable> switchable(const QString &id);
    // The canonical 8-4-4-4-12 hexadecimal form, letters in either case.
    static bool validExecutor(const QString &id);

private:
    explicit Action(Kind kind, std::optional<QString> text = std::nullopt, bool on = false)
        : m_kind(kind), m_text(std::move(text)), m_on(on)
    {
    }

    Kind m_kind;
    std::optional<QString> m_text;
    bool m_on;
};
