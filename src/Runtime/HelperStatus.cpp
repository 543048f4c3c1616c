/*
 * Turns the bytes of a status document into a HelperStatus by two routes. The direct route walks
 * the bytes once with a cursor and fills the records as it meets their keys; the moment it meets
 * something it does not handle, it throws and its partial result is dropped. The document route
 * then parses the same bytes into a QJsonObject and builds each record with its decode method, and
 * its answer is final. Both routes map the same keys to the same members, so a change to a
 * record's fields has to be made in both.
 */
#include "HelperStatus.h"

#include "Support/StrictJson.h"

#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

using namespace StrictJson;

namespace {

// Entry check shared by the decode methods: a value that is not an object throws before a field is
// read, instead of giving a record with nothing set.
QJsonObject recordObject(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodeError{};
    return value.toObject();
}

// Keys are ASCII, so a Latin-1 view compares with the parsed keys without building a QString.
QJsonValue at(const QJsonObject &o, const char *key) { return o.value(QLatin1StringView(key)); }

// Reads an optional sub-record by handing the value to that record's own decode.
template <typename Record>
std::optional<Record> nested(const QJsonObject &o, const char *key)
{
    const QJsonValue value = at(o, key);
    // Missing and null both mean no record. Another wrong type, such as a number, goes on to
    // decode and throws there.
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return Record::decode(value);
}

// Passes decode to list as the element reader, so an element that is not an object throws from
// inside list.
template <typename Record>
std::optional<QList<Record>> records(const QJsonObject &o, const QString &key)
{
    return list<Record>(o, key, [](const QJsonValue &element) { return Record::decode(element); });
}

std::optional<QStringList> strings(const QJsonObject &o, const QString &key)
{
    const auto items = list<QString>(o, key, stringElement);
    // No list is passed on as no list, so callers can still tell it from an empty one.
    if (!items)
        return std::nullopt;
    return QStringList(*items);
}

} // namespace

// The keys named in a decode method must match the cases of the same record's field specialisation
// further down. A key added on one side alone would make the result depend on which route read the
// bytes.
AppAccount AppAccount::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    AppAccount r;
    r.email = string(at(o, "email"));
    r.plan = string(at(o, "plan"));
    return r;
}

PlanUsage::Window PlanUsage::Window::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    Window r;
    r.kind = string(at(o, "kind"));
    r.used = number(at(o, "used"));
    r.resets_at = string(at(o, "resets_at"));
    return r;
}

PlanUsage::Period PlanUsage::Period::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    Period r;
    r.tokens = number(at(o, "tokens"));
    r.usd = number(at(o, "usd"));
    r.unpriced = number(at(o, "unpriced"));
    return r;
}

PlanUsage::ModelUse PlanUsage::ModelUse::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    ModelUse r;
    r.model = string(at(o, "model"));
    r.tokens = number(at(o, "tokens"));
    r.usd = number(at(o, "usd"));
    return r;
}

PlanUsage::Tokens PlanUsage::Tokens::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    Tokens r;
    // The three periods are separate optionals: one that is missing leaves the others intact,
    // while one of the wrong type throws out of the whole decode.
    r.today = nested<Period>(o, "today");
    r.week = nested<Period>(o, "week");
    r.month = nested<Period>(o, "month");
    r.top = records<ModelUse>(o, QStringLiteral("top"));
    return r;
}

PlanUsage PlanUsage::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    PlanUsage r;
    r.left = number(at(o, "left"));
    r.resets_at = string(at(o, "resets_at"));
    r.windows = records<Window>(o, QStringLiteral("windows"));
    r.tokens = nested<Tokens>(o, "tokens");
    return r;
}

HostApp HostApp::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    HostApp r;
    r.host = string(at(o, "host"));
    r.name = string(at(o, "name"));
    r.state = string(at(o, "state"));
    r.checkedAt = string(at(o, "checkedAt"));
    r.limitedUntil = string(at(o, "limitedUntil"));
    r.model = string(at(o, "model"));
    r.account = nested<AppAccount>(o, "account");
    r.version = string(at(o, "version"));
    r.outdated = boolean(at(o, "outdated"));
    r.update = string(at(o, "update"));
    r.power = string(at(o, "power"));
    r.usage = nested<PlanUsage>(o, "usage");
    return r;
}

TaskCount TaskCount::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    TaskCount r;
    r.running = integer(at(o, "running"));
    return r;
}

RunningTask RunningTask::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    RunningTask r;
    r.label = string(at(o, "label"));
    r.title = string(at(o, "title"));
    r.ball_at = string(at(o, "ball_at"));
    r.since = string(at(o, "since"));
    r.task_id = string(at(o, "task_id"));
    r.open = string(at(o, "open"));
    return r;
}

Attention Attention::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    Attention r;
    r.label = string(at(o, "label"));
    r.title = string(at(o, "title"));
    r.kind = string(at(o, "kind"));
    r.line = string(at(o, "line"));
    r.task_id = string(at(o, "task_id"));
    r.open = string(at(o, "open"));
    r.schedule_id = string(at(o, "schedule_id"));
    return r;
}

Connection Connection::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    Connection r;
    r.family = string(at(o, "family"));
    r.name = string(at(o, "name"));
    r.state = string(at(o, "state"));
    r.last_used_at = string(at(o, "last_used_at"));
    r.power = string(at(o, "power"));
    r.access = string(at(o, "access"));
    return r;
}

DoneTask DoneTask::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    DoneTask r;
    r.label = string(at(o, "label"));
    r.title = string(at(o, "title"));
    r.line = string(at(o, "line"));
    r.ended_at = string(at(o, "ended_at"));
    r.task_id = string(at(o, "task_id"));
    r.open = string(at(o, "open"));
    return r;
}

Computer Computer::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    Computer r;
    r.name = string(at(o, "name"));
    r.online = string(at(o, "online"));
    r.apps = string(at(o, "apps"));
    return r;
}

Workers Workers::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    Workers r;
    r.mode = string(at(o, "mode"));
    r.apps = strings(o, QStringLiteral("apps"));
    return r;
}

AIProfile AIProfile::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    AIProfile r;
    // These two are the record's mandatory members. Making another one mandatory here also means
    // changing field and finish for AIProfile, or the direct route would accept profiles this one
    // refuses.
    r.executorId = required(string(at(o, "executorId")), QStringLiteral("executorId"));
    r.name = required(string(at(o, "name")), QStringLiteral("name"));
    r.profile = string(at(o, "profile"));
    r.by = string(at(o, "by"));
    r.thisMac = boolean(at(o, "thisMac"));
    return r;
}

HelperStatus HelperStatus::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    HelperStatus r;
    // The one mandatory member at the top level; the direct route enforces it in its HelperStatus
    // field and finish.
    r.schemaVersion = required(integer(at(o, "schemaVersion")), QStringLiteral("schemaVersion"));
    r.helperVersion = string(at(o, "helperVersion"));
    r.pid = int32(at(o, "pid"));
    r.state = string(at(o, "state"));
    r.computer = string(at(o, "computer"));
    r.server = string(at(o, "server"));
    r.startedAt = string(at(o, "startedAt"));
    r.updatedAt = string(at(o, "updatedAt"));
    r.lastServerContactAt = string(at(o, "lastServerContactAt"));
    r.serverReachable = boolean(at(o, "serverReachable"));
    r.wake = string(at(o, "wake"));
    r.apps = records<HostApp>(o, QStringLiteral("apps"));
    r.tasks = nested<TaskCount>(o, "tasks");
    r.running = records<RunningTask>(o, QStringLiteral("running"));
    r.attention = records<Attention>(o, QStringLiteral("attention"));
    r.connections = records<Connection>(o, QStringLiteral("connections"));
    r.done = records<DoneTask>(o, QStringLiteral("done"));
    r.computers = records<Computer>(o, QStringLiteral("computers"));
    r.projects = strings(o, QStringLiteral("projects"));
    r.workers = nested<Workers>(o, "workers");
    r.autoDelegate = boolean(at(o, "autoDelegate"));
    r.profiles = records<AIProfile>(o, QStringLiteral("profiles"));
    r.message = string(at(o, "message"));
    return r;
}

// Gives nullopt both when the bytes do not parse as an object and when a decode method throws, so
// callers cannot tell the two apart.
std::optional<HelperStatus> HelperStatus::fromJsonDocument(const QByteArray &bytes)
{
    const auto object = parseObject(bytes);
    if (!object)
        return std::nullopt;
    try {
        return decode(*object);
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

// The direct reader accepts only a subset of what the document path accepts, and there gives the same
// records: plain JSON with ASCII keys, no repeated known key, strict UTF-8, every number either integer
// text that fits 64 bits or a finite fraction. Everything else (errors included) is handed back, so it
// never has to copy the document path's failures or leniencies, only its successes.
namespace {
namespace direct {

// Thrown to give up on the direct route. It does not mean the input is bad, only that the document
// route has to judge it, so it carries no detail.
struct Unsure {};

// Well inside the document parser's own nesting limit.
constexpr int depthLimit = 512;

// Expands a record's key names into string views. Their lengths are worked out here once, so a
// lookup need not measure the names again.
template <typename Record, std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> viewsOf(std::index_sequence<I...>)
{
    return {std::string_view(Record::codingKeyNames[I])...};
}

// One table for each record type, built at compile time in the order of codingKeyNames.
template <typename Record>
constexpr auto keyViews = viewsOf<Record>(std::make_index_sequence<Record::codingKeyNames.size()>());

// Finds a key's position in codingKeyNames, or -1 for an unknown key. The caller casts the
// position to CodingKeys, so names and enumerators must stand in the same order; swapping two
// names alone would send values to the wrong members.
template <typename Record>
int fieldIndex(std::string_view key)
{
    const auto &names = keyViews<Record>;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == key)
            return static_cast<int>(i);
    }
    return -1;
}

class Reader;
// Declared without a body: each record read here needs its own specialisation. A specialisation
// has to stand before the code that first instantiates it, which is why nested records come before
// the records that hold them.
template <typename Record>
void field(Reader &in, Record &r, typename Record::CodingKeys key);
// Runs once an object has been read, with one bit set for each known key that was met. The default
// accepts the record; those with mandatory members specialise it.
template <typename Record>
void finish(const Record &, quint32) {}

// A forward cursor over bytes it does not own, which must outlive it. The reading methods either
// move past what they accepted or throw Unsure; after a throw the position and depth are not
// restored, so the reader must be dropped.
class Reader {
public:
    Reader(const char *begin, const char *end) : p(begin), end(end) {}

    [[noreturn]] static void unsure() { throw Unsure{}; }

    void space()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }
    // Skips trailing white space first, so a final newline is accepted but further text is not.
    bool atEnd()
    {
        space();
        return p == end;
    }
    // Skips white space and shows the next character without consuming it. Running out of input
    // throws, so a caller may step over the character or look at it through p straight afterwards.
    char peek()
    {
        space();
        if (p >= end)
            unsure();
        return *p;
    }
    void expect(char c)
    {
        if (peek() != c)
            unsure();
        ++p;
    }

    // Reads one object into a record. For each key it finds the index, then lets field pick the
    // member, whose type in turn picks the value overload; for a nested record that overload comes
    // back here.
    template <typename Record>
    void fields(Record &r)
    {
        expect('{');
        enter();
        // One bit for each known key, so a record can have at most 32 of them. HelperStatus, the
        // largest here, has 23.
        quint32 seen = 0;
        if (peek() == '}') {
            ++p;
        } else {
            for (;;) {
                const std::string_view name = key();
                expect(':');
                const int index = fieldIndex<Record>(name);
                if (index < 0) {
                    // An unknown key is allowed, but its value must still be walked to find where
                    // it ends. Repeats of unknown keys go unnoticed, as their values are dropped.
                    skip();
                } else {
                    const quint32 bit = 1u << index;
                    // With {"pid":1,"pid":2} the second pid finds its bit already set. Which of
                    // the two counts is left to the document route.
                    if (seen & bit)
                        unsure();
                    seen |= bit;
                    field(*this, r, static_cast<typename Record::CodingKeys>(index));
                }
                const char c = peek();
                ++p;
                // After a comma the loop goes back to key, which demands a quote, so the trailing
                // comma in {"pid":1,} gives up there.
                if (c == ',')
                    continue;
                if (c != '}')
                    unsure();
                break;
            }
        }
        --depth;
        // Called after the closing brace, so mandatory keys may come in any order.
        finish(r, seen);
    }

    void value(std::optional<QString> &out)
    {
        const char c = peek();
        // Null leaves the member as it was, which in a fresh record is empty, the same as a
        // missing key. The seen bit is set all the same, so mandatory members have to check for
        // null themselves.
        if (c == 'n')
            return literal("null");
        if (c != '"')
            unsure();
        out = text();
    }
    void value(std::optional<bool> &out)
    {
        switch (peek()) {
        case 'n': return literal("null");
        case 't': literal("true"); out = true; return;
        case 'f': literal("false"); out = false; return;
        default: unsure();
        }
    }
    // Takes whole numbers and fractions alike, so 12 and 12.0 give the same double.
    void value(std::optional<double> &out)
    {
        const char c = peek();
        if (c == 'n')
            return literal("null");
        if (c != '-' && (c < '0' || c > '9'))
            unsure();
        // Any finite number reads the same as a double on both paths; the document parser keeps a
        // whole-valued one as an integer, which turns -0.0 into 0.
        const double value = number(true).value;
        out = value == 0.0 ? 0.0 : value;
    }
    void value(std::optional<qint64> &out)
    {
        const char c = peek();
        if (c == 'n')
            return literal("null");
        if (c != '-' && (c < '0' || c > '9'))
            unsure();
        const Number n = number();
        // Stops fractions such as 5.5. Whole-valued ones such as 1e3 have already given up inside
        // number.
        if (!n.whole)
            unsure();
        out = n.integer;
    }
    // Reads through the 64-bit overload and then narrows. 3000000000 fits 64 bits but is above
    // 2147483647, so it is handed back rather than wrapped.
    void value(std::optional<qint32> &out)
    {
        std::optional<qint64> wide;
        value(wide);
        if (!wide)
            return;
        if (*wide < std::numeric_limits<qint32>::min() || *wide > std::numeric_limits<qint32>::max())
            unsure();
        out = static_cast<qint32>(*wide);
    }
    // Catches the optionals that have no overload of their own, which are the nested records. The
    // plain overloads for text, bool and numbers win over this template, and the list template
    // below is more specialised, so neither ends up here.
    template <typename Record>
    void value(std::optional<Record> &out)
    {
        const char c = peek();
        if (c == 'n')
            return literal("null");
        if (c != '{')
            unsure();
        // Filled on the side and moved in once complete, so out is not set to a half-read record.
        Record r;
        fields(r);
        out = std::move(r);
    }
    // Reads an array of texts or records, in order. A QStringList member also lands here, since in
    // Qt 6 it is a QList of QString.
    template <typename T>
    void value(std::optional<QList<T>> &out)
    {
        const char c = peek();
        if (c == 'n')
            return literal("null");
        if (c != '[')
            unsure();
        ++p;
        enter();
        QList<T> items;
        // An empty array still sets out, to a list with no items; null leaves it unset.
        if (peek() == ']') {
            ++p;
        } else {
            for (;;) {
                T item;
                // Elements are not optional: a null inside an array matches neither element
                // overload's opening character and gives up.
                element(item);
                items.append(std::move(item));
                const char next = peek();
                ++p;
                if (next == ',')
                    continue;
                if (next != ']')
                    unsure();
                break;
            }
        }
        --depth;
        out = std::move(items);
    }

private:
    // The result of number. whole means the text had neither a fraction nor an exponent; integer
    // is meaningful only then and stays 0 otherwise, while value is set in both cases.
    struct Number {
        bool whole;
        qint64 integer;
        double value;
    };

    // Counts one more open object or array; 512 levels pass and the next gives up. This bounds the
    // recursion of skip, which input could otherwise drive as deep as it likes. Each successful
    // exit lowers the count again.
    void enter()
    {
        if (++depth > depthLimit)
            unsure();
    }

    void literal(std::string_view word)
    {
        // The length is tested first so that memcmp cannot read past the end. What follows the
        // word is not looked at here: in nullx the caller's next peek finds the x where a comma or
        // bracket should be and gives up.
        if (static_cast<std::size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0)
            unsure();
        p += word.size();
    }

    void element(QString &out)
    {
        if (peek() != '"')
            unsure();
        out = text();
    }
    template <typename Record>
    void element(Record &out)
    {
        if (peek() != '{')
            unsure();
        fields(out);
    }

    // A key of printable ASCII without escapes.
    std::string_view key()
    {
        // White space before the quote is skipped, but from there on each byte counts as part of
        // the key.
        expect('"');
        const char *start = p;
        while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20
               && static_cast<unsigned char>(*p) < 0x80)
            ++p;
        if (p >= end || *p != '"')
            unsure();
        // The view points into the input, so nothing is copied. The length is taken before the
        // increment steps over the closing quote.
        return std::string_view(start, static_cast<std::size_t>(p++ - start));
    }

    // Reads a string whose opening quote is at p. A first pass handles plain ASCII without a
    // buffer; anything else starts over with a second pass that decodes into UTF-8.
    QString text()
    {
        const char *start = ++p;
        while (p < end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                // All bytes up to here are ASCII, for which Latin-1 and UTF-8 agree.
                QString plain = QString::fromLatin1(start, p - start);
                ++p;
                return plain;
            }
            if (c < 0x20 || c >= 0x80 || c == '\\')
                break;
            ++p;
        }
        // Back to the first character: the plain part already scanned has to go into the buffer as
        // well.
        p = start;
        QByteArray utf8;
        utf8.reserve(64);
        for (;;) {
            if (p >= end)
                unsure();
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                ++p;
                // The buffer holds just ASCII, checked sequences and what escape encoded, so the
                // conversion has no malformed bytes to replace.
                return QString::fromUtf8(utf8);
            }
            // JSON does not allow raw control characters inside strings; they have to be escaped.
            if (c < 0x20)
                unsure();
            if (c == '\\') {
                escape(utf8);
            } else if (c < 0x80) {
                utf8.append(static_cast<char>(c));
                ++p;
            } else {
                // utf8Char checks and moves p but does not copy, so the start is kept to append
                // the sequence as it stands.
                const char *from = p;
                utf8Char();
                utf8.append(from, p - from);
            }
        }
    }

    // Reads four hex digits of either case, most significant first: 00e9 goes 0, 0, 14, then 14 *
    // 16 + 9 = 233.
    unsigned hex4()
    {
        if (end - p < 4)
            unsure();
        unsigned u = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p++;
            u <<= 4;
            if (c >= '0' && c <= '9')
                u |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                u |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                u |= static_cast<unsigned>(c - 'A' + 10);
            else
                unsure();
        }
        return u;
    }

    // Decodes one escape, starting on its backslash, and appends the character as UTF-8 so that it
    // joins the bytes around it.
    void escape(QByteArray &out)
    {
        ++p;
        if (p >= end)
            unsure();
        switch (*p++) {
        case '"': out.append('"'); return;
        case '\\': out.append('\\'); return;
        case '/': out.append('/'); return;
        case 'b': out.append('\b'); return;
        case 'f': out.append('\f'); return;
        case 'n': out.append('\n'); return;
        case 'r': out.append('\r'); return;
        case 't': out.append('\t'); return;
        case 'u': break;
        default: unsure();
        }
        char32_t u = hex4();
        // A low surrogate cannot come first; without its high half it is no character and has no
        // valid UTF-8 form.
        if (u >= 0xDC00 && u < 0xE000)
            unsure();
        if (u >= 0xD800 && u < 0xDC00) {
            if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                unsure();
            p += 2;
            const char32_t low = hex4();
            if (low < 0xDC00 || low >= 0xE000)
                unsure();
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
        if (u < 0x80) {
            out.append(static_cast<char>(u));
        } else if (u < 0x800) {
            // Two bytes, with the upper bits in the lead and six in the tail: 0xE9 becomes C3 A9.
            out.append(static_cast<char>(0xC0 | (u >> 6)));
            out.append(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            // Three bytes: 0x20AC becomes E2 82 AC. Surrogates fall in this range but were dealt
            // with above.
            out.append(static_cast<char>(0xE0 | (u >> 12)));
            out.append(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            // Four bytes: 0x1F600 becomes F0 9F 98 80.
            out.append(static_cast<char>(0xF0 | (u >> 18)));
            out.append(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            out.append(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }

    // One strictly well-formed multi-byte UTF-8 sequence: no overlong forms, no surrogates.
    void utf8Char()
    {
        // Read as unsigned, because plain char may be signed and bytes from 0x80 up would then
        // compare as negative.
        const auto *s = reinterpret_cast<const unsigned char *>(p);
        const unsigned char lead = s[0];
        int length = 0;
        char32_t u = 0;
        // C0 and C1 are left out because they could only begin overlong forms of ASCII. The last
        // branch also refuses stray continuation bytes and leads above F4.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            u = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            u = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            u = lead & 0x07;
        } else {
            unsure();
        }
        // The lead fixes the length, so a sequence cut off by the end of input is refused before
        // its tail is read.
        if (end - p < length)
            unsure();
        for (int i = 1; i < length; ++i) {
            if ((s[i] & 0xC0) != 0x80)
                unsure();
            u = (u << 6) | (s[i] & 0x3F);
        }
        // Catches what the lead alone cannot: E0 80 80 gives 0, which is overlong, ED A0 80 gives
        // the surrogate 0xD800, and F4 90 80 80 gives 0x110000, beyond the last code point.
        if ((length == 3 && u < 0x800) || (length == 4 && (u < 0x10000 || u > 0x10FFFF)) || (u >= 0xD800 && u < 0xE000))
            unsure();
        p += length;
    }

    // Demands at least one digit, so a lone minus, 1. and 1e all give up.
    void digits()
    {
        if (p >= end || *p < '0' || *p > '9')
            unsure();
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
    }

    // The document parser keeps integer text that fits as an integer, and turns some whole-valued
    // fractions into integers too; for integer fields those are left to it.
    Number number(bool forDouble = false)
    {
        // White space is not skipped here; callers have already peeked, so p is on the first
        // character.
        const char *start = p;
        if (p < end && *p == '-')
            ++p;
        // A leading zero stands alone, as JSON requires. In 012 the number ends after the 0, and
        // the caller's next peek finds the 1 and gives up.
        if (p < end && *p == '0')
            ++p;
        else
            digits();
        bool whole = true;
        if (p < end && *p == '.') {
            whole = false;
            ++p;
            digits();
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            whole = false;
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            digits();
        }
        Number n{whole, 0, 0.0};
        if (whole) {
            // Whole numbers beyond 64 bits, such as 9223372036854775808, report an error here and
            // are handed back. from_chars ignores the locale.
            const auto [stop, error] = std::from_chars(start, p, n.integer);
            if (error != std::errc() || stop != p)
                unsure();
            n.value = static_cast<double>(n.integer);
        } else {
            const auto [stop, error] = std::from_chars(start, p, n.value);
            // Out-of-range text such as 1e400 gives up for both kinds of caller. Whole-valued
            // fractions such as 2.0 give up unless the caller wants a double.
            if (error != std::errc() || stop != p || !std::isfinite(n.value)
                || (!forDouble && n.value == std::trunc(n.value)))
                unsure();
        }
        return n;
    }

    // Walks a value nobody stores, under the same rules as stored ones, so a malformed part inside
    // an unknown key still sends the whole document to the other route. Keys inside it must be
    // plain ASCII too, though repeats are not looked for.
    void skip()
    {
        switch (peek()) {
        case '{':
            ++p;
            enter();
            if (peek() == '}') {
                ++p;
            } else {
                for (;;) {
                    key();
                    expect(':');
                    skip();
                    const char c = peek();
                    ++p;
                    if (c == ',')
                        continue;
                    if (c != '}')
                        unsure();
                    break;
                }
            }
            --depth;
            return;
        case '[':
            ++p;
            enter();
            if (peek() == ']') {
                ++p;
            } else {
                for (;;) {
                    skip();
                    const char c = peek();
                    ++p;
                    if (c == ',')
                        continue;
                    if (c != ']')
                        unsure();
                    break;
                }
            }
            --depth;
            return;
        // Decoded and thrown away, which still checks its escapes and UTF-8.
        case '"': text(); return;
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        // Anything else must be a number; number gives up if it is not. It is called without
        // forDouble, so even an unknown key holding 2.0 goes to the document route.
        default: number(); return;
        }
    }

    // The next unread byte.
    const char *p;
    // One past the last byte. The input is not assumed to end in a zero, so reads through p are
    // checked against this first.
    const char *end;
    // How many objects and arrays are open at p.
    int depth = 0;
};

// The field specialisations have no default case. A known key without a case would return with its
// value unread, and fields would then find that value where it expects a comma or brace and give
// up.
template <>
void field(Reader &in, AppAccount &r, AppAccount::CodingKeys key)
{
    using K = AppAccount::CodingKeys;
    switch (key) {
    case K::email: return in.value(r.email);
    case K::plan: return in.value(r.plan);
    }
}

template <>
void field(Reader &in, PlanUsage::Window &r, PlanUsage::Window::CodingKeys key)
{
    using K = PlanUsage::Window::CodingKeys;
    switch (key) {
    case K::kind: return in.value(r.kind);
    case K::used: return in.value(r.used);
    case K::resets_at: return in.value(r.resets_at);
    }
}

template <>
void field(Reader &in, PlanUsage::Period &r, PlanUsage::Period::CodingKeys key)
{
    using K = PlanUsage::Period::CodingKeys;
    switch (key) {
    case K::tokens: return in.value(r.tokens);
    case K::usd: return in.value(r.usd);
    case K::unpriced: return in.value(r.unpriced);
    }
}

template <>
void field(Reader &in, PlanUsage::ModelUse &r, PlanUsage::ModelUse::CodingKeys key)
{
    using K = PlanUsage::ModelUse::CodingKeys;
    switch (key) {
    case K::model: return in.value(r.model);
    case K::tokens: return in.value(r.tokens);
    case K::usd: return in.value(r.usd);
    }
}

// The periods go back through fields as nested records, and top goes through the list overload.
template <>
void field(Reader &in, PlanUsage::Tokens &r, PlanUsage::Tokens::CodingKeys key)
{
    using K = PlanUsage::Tokens::CodingKeys;
    switch (key) {
    case K::today: return in.value(r.today);
    case K::week: return in.value(r.week);
    case K::month: return in.value(r.month);
    case K::top: return in.value(r.top);
    }
}

template <>
void field(Reader &in, PlanUsage &r, PlanUsage::CodingKeys key)
{
    using K = PlanUsage::CodingKeys;
    switch (key) {
    case K::left: return in.value(r.left);
    case K::resets_at: return in.value(r.resets_at);
    case K::windows: return in.value(r.windows);
    // This tokens is an object, while the same key in Period and ModelUse is a number. Keys are
    // looked up in the table of the record being read, so the names do not clash.
    case K::tokens: return in.value(r.tokens);
    }
}

template <>
void field(Reader &in, HostApp &r, HostApp::CodingKeys key)
{
    using K = HostApp::CodingKeys;
    switch (key) {
    case K::host: return in.value(r.host);
    case K::name: return in.value(r.name);
    case K::state: return in.value(r.state);
    case K::checkedAt: return in.value(r.checkedAt);
    case K::limitedUntil: return in.value(r.limitedUntil);
    case K::model: return in.value(r.model);
    // Instantiates the reading of AppAccount, as usage does for PlanUsage, so both specialisations
    // have to stand above this one.
    case K::account: return in.value(r.account);
    case K::version: return in.value(r.version);
    case K::outdated: return in.value(r.outdated);
    case K::update: return in.value(r.update);
    case K::power: return in.value(r.power);
    case K::usage: return in.value(r.usage);
    }
}

template <>
void field(Reader &in, TaskCount &r, TaskCount::CodingKeys key)
{
    switch (key) {
    // A count here, whereas the key of the same name in HelperStatus holds a list of tasks. A
    // fraction such as 2.5 is handed back.
    case TaskCount::CodingKeys::running: return in.value(r.running);
    }
}

template <>
void field(Reader &in, RunningTask &r, RunningTask::CodingKeys key)
{
    using K = RunningTask::CodingKeys;
    switch (key) {
    case K::label: return in.value(r.label);
    case K::title: return in.value(r.title);
    case K::ball_at: return in.value(r.ball_at);
    case K::since: return in.value(r.since);
    case K::task_id: return in.value(r.task_id);
    case K::open: return in.value(r.open);
    }
}

template <>
void field(Reader &in, Attention &r, Attention::CodingKeys key)
{
    using K = Attention::CodingKeys;
    switch (key) {
    case K::label: return in.value(r.label);
    case K::title: return in.value(r.title);
    case K::kind: return in.value(r.kind);
    case K::line: return in.value(r.line);
    case K::task_id: return in.value(r.task_id);
    case K::open: return in.value(r.open);
    case K::schedule_id: return in.value(r.schedule_id);
    }
}

template <>
void field(Reader &in, Connection &r, Connection::CodingKeys key)
{
    using K = Connection::CodingKeys;
    switch (key) {
    case K::family: return in.value(r.family);
    case K::name: return in.value(r.name);
    case K::state: return in.value(r.state);
    case K::last_used_at: return in.value(r.last_used_at);
    case K::power: return in.value(r.power);
    case K::access: return in.value(r.access);
    }
}

template <>
void field(Reader &in, DoneTask &r, DoneTask::CodingKeys key)
{
    using K = DoneTask::CodingKeys;
    switch (key) {
    case K::label: return in.value(r.label);
    case K::title: return in.value(r.title);
    case K::line: return in.value(r.line);
    case K::ended_at: return in.value(r.ended_at);
    case K::task_id: return in.value(r.task_id);
    case K::open: return in.value(r.open);
    }
}

template <>
void field(Reader &in, Computer &r, Computer::CodingKeys key)
{
    using K = Computer::CodingKeys;
    switch (key) {
    case K::name: return in.value(r.name);
    case K::online: return in.value(r.online);
    case K::apps: return in.value(r.apps);
    }
}

template <>
void field(Reader &in, Workers &r, Workers::CodingKeys key)
{
    using K = Workers::CodingKeys;
    switch (key) {
    case K::mode: return in.value(r.mode);
    // A list of texts here, a single text in Computer and a list of records in HelperStatus; the
    // member's type decides which overload reads it.
    case K::apps: return in.value(r.apps);
    }
}

// A required text present but null fails like a missing one.
void requiredText(Reader &in, QString &out)
{
    // Reading into an optional first keeps null apart from "": the empty text is accepted, null is
    // not.
    std::optional<QString> text;
    in.value(text);
    if (!text)
        Reader::unsure();
    out = std::move(*text);
}

template <>
void field(Reader &in, AIProfile &r, AIProfile::CodingKeys key)
{
    using K = AIProfile::CodingKeys;
    switch (key) {
    case K::executorId: return requiredText(in, r.executorId);
    case K::name: return requiredText(in, r.name);
    case K::profile: return in.value(r.profile);
    case K::by: return in.value(r.by);
    case K::thisMac: return in.value(r.thisMac);
    }
}

template <>
void finish(const AIProfile &, quint32 seen)
{
    // Both bits must be set. A profile with just a name leaves the executorId bit clear, so the
    // masked value differs from both. Null values are not caught here, as their bits are set;
    // requiredText refuses those.
    constexpr quint32 both = (1u << static_cast<int>(AIProfile::CodingKeys::executorId))
                             | (1u << static_cast<int>(AIProfile::CodingKeys::name));
    if ((seen & both) != both)
        Reader::unsure();
}

template <>
void field(Reader &in, HelperStatus &r, HelperStatus::CodingKeys key)
{
    using K = HelperStatus::CodingKeys;
    switch (key) {
    case K::schemaVersion: {
        // The member itself is not optional, so the version is read into a local optional where
        // null can be noticed.
        std::optional<qint64> version;
        in.value(version);
        if (!version)
            Reader::unsure();
        r.schemaVersion = *version;
        return;
    }
    case K::helperVersion: return in.value(r.helperVersion);
    // Goes through the 32-bit overload, as the document route does with int32.
    case K::pid: return in.value(r.pid);
    case K::state: return in.value(r.state);
    case K::computer: return in.value(r.computer);
    case K::server: return in.value(r.server);
    case K::startedAt: return in.value(r.startedAt);
    case K::updatedAt: return in.value(r.updatedAt);
    case K::lastServerContactAt: return in.value(r.lastServerContactAt);
    case K::serverReachable: return in.value(r.serverReachable);
    case K::wake: return in.value(r.wake);
    case K::apps: return in.value(r.apps);
    case K::tasks: return in.value(r.tasks);
    case K::running: return in.value(r.running);
    case K::attention: return in.value(r.attention);
    case K::connections: return in.value(r.connections);
    case K::done: return in.value(r.done);
    case K::computers: return in.value(r.computers);
    case K::projects: return in.value(r.projects);
    case K::workers: return in.value(r.workers);
    case K::autoDelegate: return in.value(r.autoDelegate);
    // Instantiates the reading of AIProfile, so its field and finish have to be specialised before
    // this point.
    case K::profiles: return in.value(r.profiles);
    case K::message: return in.value(r.message);
    }
}

template <>
void finish(const HelperStatus &, quint32 seen)
{
    // Refuses a document that never names schemaVersion; one that names it with null has already
    // given up in field.
    if (!(seen & (1u << static_cast<int>(HelperStatus::CodingKeys::schemaVersion))))
        Reader::unsure();
}

} // namespace direct
} // namespace

// Tries the direct route alone. nullopt means undecided, not invalid: the document route may still
// accept the same bytes.
std::optional<HelperStatus> HelperStatus::fromJsonDirect(const QByteArray &bytes)
{
    try {
        direct::Reader in(bytes.constData(), bytes.constData() + bytes.size());
        HelperStatus status;
        in.fields(status);
        // Text after the closing brace drops a status that was otherwise complete.
        if (!in.atEnd())
            return std::nullopt;
        return status;
    } catch (const direct::Unsure &) {
        return std::nullopt;
    }
}

// Documents in the plain form are read in one pass; the rest, broken ones included, cost a second
// pass.
std::optional<HelperStatus> HelperStatus::fromJson(const QByteArray &bytes)
{
    if (auto status = fromJsonDirect(bytes))
        return status;
    // Starts again from the first byte, as nothing from the direct attempt is reused.
    return fromJsonDocument(bytes);
}
