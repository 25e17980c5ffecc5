/*
 * Simulates the module end of a MIDI link as a discrete-event engine: host messages pass through a
 * timed serial line into an inbox, are processed one at a time by route handlers, and their
 * replies travel back over a second timed line to the host. Events are closures kept in a map
 * ordered by time and sequence number, so calls to runUntil drive everything that happens. Armed
 * faults are matched per message and reshape the replies before they leave. Parameter values are
 * stored per place, a place being the vector of selector values of the parameter's scope.
 * repeatedRequests reads the transcript afterwards to find requests that asked again for something
 * that could not have changed.
 */
#include "sim/Module.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace sim {

namespace {

// Universal SysEx: F0 followed by 7E (non-realtime) or 7F (realtime); at least 6 bytes, because
// routing reads bytes 1 to 4.
bool IsUniversal(const QByteArray& m)
{
    return m.size() >= 6 && uchar(m[0]) == 0xF0 && (uchar(m[1]) == 0x7E || uchar(m[1]) == 0x7F);
}

// A SysEx message counts only if its last byte is the F7 end marker; an empty message never does.
bool EndsProperly(const QByteArray& m) { return !m.isEmpty() && uchar(m.back()) == 0xF7; }

// Key into the profile's name patterns; a value outside the enum gives the empty key.
const char* KindKey(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Preset: return "preset";
    case ObjectKind::Instrument: return "instrument";
    case ObjectKind::Arp: return "arp";
    case ObjectKind::Setup: return "setup";
    case ObjectKind::Demo: return "demo";
    case ObjectKind::Riff: return "riff";
    }
    return "";
}

} // namespace

// Used to build the "fault: ..." notes in process(); a value outside the enum gives "?".
const char* FaultKindName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Silence: return "silence";
    case FaultKind::LateReply: return "late reply";
    case FaultKind::ModuleError: return "module error";
    case FaultKind::WrongDeviceId: return "wrong device id";
    case FaultKind::Truncate: return "truncated reply";
    case FaultKind::OverLong: return "over-long reply";
    case FaultKind::HighDataByte: return "data byte >= 0x80";
    case FaultKind::Disconnect: return "disconnect";
    case FaultKind::InputError: return "input error";
    case FaultKind::Unsolicited: return "unsolicited message";
    case FaultKind::Doubled: return "doubled reply";
    }
    return "?";
}

// The handler installers run in this order, and setHandler replaces an existing route, so a later
// installer that claims a route overrides an earlier one.
Module::Module(Profile profile) : profile_(std::move(profile)), deviceId_(profile_.deviceId)
{
    state_.lcdRows[0] = profile_.lcd.rows[0];
    state_.lcdRows[1] = profile_.lcd.rows[1];
    state_.lcdCharacterTable = profile_.lcd.characterTable;
    InstallCoreHandlers(*this);
    InstallCommandHandlers(*this);
    InstallDumpHandlers(*this);
    InstallSetupArpTuningHandlers(*this);
    InstallChannelHandlers(*this);
}

// ---- events and the serial lines ------------------------------------------------------

void Module::schedule(SimTime at, std::function<void()> fn)
{
    // Events are keyed by {time, sequence}, so events due at the same time run in the order they
    // were scheduled. A time already past is clamped to now_, so the event runs next instead of
    // moving the clock backwards.
    events_.emplace(std::make_pair(std::max(at, now_), sequence_++), std::move(fn));
}

std::optional<SimTime> Module::nextEventTime() const
{
    if (events_.empty())
        return std::nullopt;
    // The map's first key is the earliest event, with ties broken by sequence.
    return events_.begin()->first.first;
}

void Module::runUntil(SimTime t)
{
    while (!events_.empty() && events_.begin()->first.first <= t) {
        auto it = events_.begin();
        now_ = it->first.first;
        // The closure is moved out and its entry erased before the call, so events it schedules,
        // even for this same time, go into the map as new entries and this one never runs twice.
        std::function<void()> fn = std::move(it->second);
        events_.erase(it);
        fn();
    }
    // Even with no event left before t, the clock still advances to t, but it never goes back.
    now_ = std::max(now_, t);
}

std::vector<Delivery> Module::takeDeliveries()
{
    std::vector<Delivery> out;
    // The swap hands over every queued delivery and leaves the outbox empty for the next call.
    out.swap(outbox_);
    return out;
}

// Example: the line is busy until 1500 and a 10-byte message is ready at 1000. With a byte time of
// 320 us it starts at 1500 and ends at 4700, which is both the new busy mark and the delivery
// time.
SimTime Module::transmit(SimTime* lineBusy, SimTime at, int bytes) const
{
    // A message waits for the line to be free, then takes its bytes' time.
    const SimTime start = std::max(at, *lineBusy);
    *lineBusy = start + bytes * profile_.timing.byteTime();
    return *lineBusy;
}

void Module::deliver(Delivery d)
{
    // With a sink installed, deliveries go straight to it and takeDeliveries() stays empty.
    if (sink_)
        sink_(d);
    else
        outbox_.push_back(std::move(d));
}

// ---- host to module ---------------------------------------------------------------------

void Module::receiveFromHost(const QByteArray& message, SimTime at)
{
    // Events due before the send run first, so the clock stands at the send time, or later if it
    // had already passed it.
    runUntil(at);
    // Arrival is when the last byte leaves the host line, plus the configured latency.
    const SimTime arrival = transmit(&hostLineBusy_, now_, int(message.size())) + latency_;
    TranscriptEntry e;
    e.sent = now_;
    e.arrived = arrival;
    e.direction = Direction::ToModule;
    e.bytes = message;
    e.label = Describe(message);
    const std::size_t index = transcript_.append(std::move(e));
    // The transcript index travels with the message so later notes can mark this entry.
    schedule(arrival, [this, message, index] { arrive(message, index); });
}

void Module::arrive(const QByteArray& message, std::size_t transcriptIndex)
{
    // A message that arrives while the cable is pulled is noted as lost and never queued.
    if (!connected_) {
        transcript_.at(transcriptIndex).note = QStringLiteral("lost: disconnected");
        return;
    }
    inbox_.push_back({message, transcriptIndex});
    // When a message is already being processed, this one waits; the done event of that message
    // calls startNext().
    if (!processing_)
        startNext();
}

void Module::startNext()
{
    // Only process() sets processing_, and only for messages that take processing time. Messages
    // that are ignored, lost or short finish at once, and the loop moves on to the next queued
    // one.
    processing_ = false;
    while (!inbox_.empty() && !processing_) {
        Pending item = std::move(inbox_.front());
        inbox_.pop_front();
        if (!connected_) {
            transcript_.at(item.transcriptIndex).note = QStringLiteral("lost: disconnected");
            continue;
        }
        process(std::move(item));
    }
}

void Module::process(Pending item)
{
    const QByteArray& m = item.message;
    // By index: the transcript may grow while this message is handled.
    auto note = [this, &item](const QString& text) { transcript_.at(item.transcriptIndex).note = text; };

    Exchange ex;
    ex.request = m;
    // Anything not starting with F0 (a short or system message) skips SysEx routing and fault
    // rules and takes no processing time.
    if (!m.isEmpty() && uchar(m[0]) != 0xF0) {
        // Short and system messages (notes, controllers, program changes, clock) are kept
        // for tests to look at.
        state_.shortMessages.push_back(m);
        // The short-message route, if installed, still sees the message, but its replies are
        // dropped: only the note is kept.
        const auto shortRoute = routes_.find(kRouteShortMessage);
        if (shortRoute != routes_.end()) {
            ex.route = kRouteShortMessage;
            shortRoute->second.handle(*this, ex);
            note(ex.note);
        }
        return;
    }
    // A SysEx without a final F7 is ignored before its device id is checked.
    if (!EndsProperly(m)) {
        note(QStringLiteral("ignored: no F7"));
        return;
    }
    if (IsModuleMessage(m)) {
        // Byte 3 carries the device id and byte 5 the command, which becomes the route.
        if (uchar(m[3]) != deviceId_) {
            note(QStringLiteral("ignored: device id %1").arg(uchar(m[3])));
            return;
        }
        ex.route = uchar(m[5]);
    } else if (IsUniversal(m)) {
        // Universal messages reach this module under its own id and the all-call id 0x7F.
        if (uchar(m[2]) != deviceId_ && uchar(m[2]) != 0x7F) {
            note(QStringLiteral("ignored: device id %1").arg(uchar(m[2])));
            return;
        }
        // Universal routes are built from the sub-ids in bytes 1, 3 and 4, so the same handler
        // table serves both families.
        ex.route = UniversalRoute(uchar(m[1]), uchar(m[3]), uchar(m[4]));
    } else {
        note(QStringLiteral("ignored: not for this module"));
        return;
    }

    const auto route = routes_.find(ex.route);
    // The subject, such as a parameter id, lets a fault target one parameter or object within a
    // route.
    if (route != routes_.end() && route->second.subject)
        ex.subject = route->second.subject(m);

    // Faults are matched only for messages that passed the id checks, so ignored messages never
    // use up a fault's occurrences.
    const std::vector<Fault> faults = firingFaults(ex.route, ex.subject);
    // These faults cancel the handler, so module state does not change. The message still costs
    // its processing time below.
    const bool lost = std::any_of(faults.begin(), faults.end(), [](const Fault& f) {
        return f.kind == FaultKind::Silence || f.kind == FaultKind::ModuleError || f.kind == FaultKind::Disconnect
            || f.kind == FaultKind::InputError;
    });

    if (!lost) {
        if (route != routes_.end()) {
            route->second.handle(*this, ex);
        } else if (IsModuleMessage(m)) {
            refuse(ex, ex.route, profile_.errorSubCodes.unknownCommand, profile_.policies.unknownCommand,
                   QStringLiteral("unknown command"));
        } else {
            ex.note = QStringLiteral("ignored: universal message not understood");
        }
    }

    std::vector<Output> outputs;
    for (QByteArray& r : ex.replies)
        outputs.push_back({EntryKind::Message, std::move(r), SimTime(0), QString()});
    QStringList faultNames;
    for (const Fault& f : faults) {
        // Each ModuleError clears the outputs, so with several the last one's error reply wins. It
        // replaces the answer before ApplyFault runs, so the other faults bend the error reply.
        if (f.kind == FaultKind::ModuleError) {
            // A universal request has no command byte; its error names command -1 (7F 7F).
            const int command = IsModuleMessage(m) ? ex.route : -1;
            outputs.clear();
            outputs.push_back({EntryKind::Message, errorReply(command, f.subCode), SimTime(0), QString()});
        }
    }
    // Faults are applied in the order they were armed; for example, Doubled armed after Truncate
    // doubles the truncated reply.
    for (const Fault& f : faults) {
        ApplyFault(f, &outputs);
        faultNames << QString::fromLatin1(FaultKindName(f.kind));
    }
    if (!faultNames.isEmpty())
        ex.note = (ex.note.isEmpty() ? QString() : ex.note + QStringLiteral("; ")) + QStringLiteral("fault: ")
            + faultNames.join(QStringLiteral(", "));
    // Outputs that carry no note of their own are labelled with the faults that shaped them.
    for (Output& o : outputs)
        if (o.note.isEmpty() && !faultNames.isEmpty())
            o.note = QStringLiteral("fault: ") + faultNames.join(QStringLiteral(", "));
    note(ex.note);

    // Set before the done event is scheduled, so arrivals in the meantime queue instead of
    // starting.
    processing_ = true;
    const SimTime busy = profile_.timing.processing(ex.route) + ex.extraBusy;
    processingTotal_ += busy;
    processingPeriods_.emplace_back(now_, now_ + busy);
    const SimTime done = now_ + busy;
    // When processing ends, replies without delay are handed over in order before the next message
    // starts, so they take the module line first. Delayed ones go later as events of their own.
    schedule(done, [this, outputs = std::move(outputs)] {
        for (const Output& o : outputs) {
            if (o.delay > SimTime(0))
                schedule(now_ + o.delay, [this, o] { handOver(o); });
            else
                handOver(o);
        }
        startNext();
    });
}

// Edits the pending outputs in place. Outputs that are not messages (disconnect, input error) are
// skipped by the byte-editing kinds.
void Module::ApplyFault(const Fault& f, std::vector<Output>* outputs)
{
    auto eachMessage = [outputs](auto fn) {
        for (Output& o : *outputs)
            if (o.kind == EntryKind::Message)
                fn(o.bytes);
    };
    switch (f.kind) {
    case FaultKind::Silence:
        outputs->clear();
        break;
    case FaultKind::ModuleError:
        break; // the error reply replaced the answer before the other faults apply
    case FaultKind::LateReply:
        for (Output& o : *outputs)
            o.delay += f.delay;
        break;
    case FaultKind::WrongDeviceId:
        eachMessage([&](QByteArray& b) {
            if (IsModuleMessage(b))
                b[3] = char(f.deviceId & 0x7F);
            else if (IsUniversal(b))
                b[2] = char(f.deviceId & 0x7F);
        });
        break;
    case FaultKind::Truncate:
        eachMessage([&](QByteArray& b) {
            // Example: length 3 with keepEnd turns F0 18 0F dd ... F7 into F0 18 0F F7. A negative
            // length empties the message.
            b.truncate(std::max(0, f.length));
            if (f.keepEnd)
                b.append(char(0xF7));
        });
        break;
    case FaultKind::OverLong:
        eachMessage([&](QByteArray& b) {
            QByteArray extra;
            for (int i = 0; i < f.length; ++i)
                extra.append(char(i & 0x7F));
            // The bytes 00, 01, 02, ... go just before the last byte. Example: length 3 makes ...
            // F7 into ... 00 01 02 F7. Counts above 128 wrap at 7 bits.
            b.insert(std::max<qsizetype>(0, b.size() - 1), extra);
        });
        break;
    case FaultKind::HighDataByte:
        eachMessage([&](QByteArray& b) {
            if (f.offset >= 0 && f.offset < b.size())
                b[f.offset] = char(f.byteValue);
        });
        break;
    case FaultKind::Disconnect:
        outputs->clear();
        outputs->push_back({EntryKind::Disconnect, QByteArray(), SimTime(0), QString()});
        break;
    case FaultKind::InputError:
        outputs->clear();
        outputs->push_back({EntryKind::InputError, f.bytes, SimTime(0), QString()});
        break;
    case FaultKind::Unsolicited:
        // The unsolicited message goes out before the real replies.
        outputs->insert(outputs->begin(), {EntryKind::Message, f.bytes, SimTime(0), QString()});
        break;
    // Each message appears twice, back to back. Disconnects and input errors stay single.
    case FaultKind::Doubled: {
        std::vector<Output> doubled;
        for (const Output& o : *outputs) {
            doubled.push_back(o);
            if (o.kind == EntryKind::Message)
                doubled.push_back(o);
        }
        *outputs = std::move(doubled);
        break;
    }
    }
}

// Mutates the armed faults (seen counters, remaining times, random draws), so it must run exactly
// once per routed message.
std::vector<Fault> Module::firingFaults(int route, int subject)
{
    std::vector<Fault> out;
    for (ArmedFault& a : faults_) {
        const Fault& f = a.fault;
        if (f.route != kAnyRoute && f.route != route)
            continue;
        if (f.subject != -1 && f.subject != subject)
            continue;
        // seen counts every message that matches route and subject, whether the fault fires or
        // not. occurrence N then fires only on the Nth such message.
        ++a.seen;
        if (f.occurrence > 0 && a.seen != f.occurrence)
            continue;
        // times: 0 means used up, a negative value means unlimited, and a positive value counts
        // down on each firing.
        if (f.times == 0)
            continue;
        // One draw for every message it could fire on; only the draw's own
        // bits decide, so the same seed picks the same messages everywhere.
        if (f.share < 1.0 && double(a.draws()) >= f.share * 4294967296.0)
            continue;
        // A draw is taken only when share is below 1. For example, with share 0.25 a draw of at
        // least 1073741824 (a quarter of 2^32) skips the message and leaves times untouched.
        if (f.times > 0)
            --a.fault.times;
        out.push_back(f);
    }
    return out;
}

// ---- module to host ---------------------------------------------------------------------

void Module::handOver(const Output& out)
{
    // Builds the transcript entry from the module side. Outputs dropped for lack of a connection
    // get no entry at all.
    TranscriptEntry e;
    e.direction = Direction::FromModule;
    e.kind = out.kind;
    e.bytes = out.bytes;
    e.note = out.note;
    e.sent = now_;
    switch (out.kind) {
    case EntryKind::Message:
    case EntryKind::InputError:
        if (!connected_)
            return; // a pulled cable carries nothing
        e.arrived = transmit(&moduleLineBusy_, now_, int(out.bytes.size()));
        e.label = out.kind == EntryKind::Message ? Describe(out.bytes) : QStringLiteral("input error");
        break;
    case EntryKind::Disconnect:
        if (!connected_)
            return;
        // A disconnect arriving while already disconnected is dropped, and a reconnect while
        // connected likewise, so repeats record nothing.
        connected_ = false;
        // The host notices after what is already on the line.
        e.arrived = std::max(now_, moduleLineBusy_);
        e.label = QStringLiteral("disconnect");
        break;
    case EntryKind::Reconnect:
        if (connected_)
            return;
        connected_ = true;
        e.arrived = std::max(now_, moduleLineBusy_);
        e.label = QStringLiteral("reconnect");
        break;
    }
    // Delivery happens as an event at the arrival time, so runUntil releases it only once the
    // clock reaches it.
    const Delivery d{e.arrived, e.kind, e.bytes};
    transcript_.append(std::move(e));
    schedule(d.at, [this, d] { deliver(d); });
}

void Module::sendUnsolicited(const QByteArray& message, SimTime at)
{
    // Goes through handOver at the given time, so it shares the module line with replies and is
    // dropped while disconnected.
    schedule(at, [this, message] { handOver({EntryKind::Message, message, SimTime(0), QStringLiteral("unsolicited")}); });
}

void Module::disconnectAt(SimTime at)
{
    schedule(at, [this] { handOver({EntryKind::Disconnect, QByteArray(), SimTime(0), QString()}); });
}

void Module::reconnectAt(SimTime at)
{
    schedule(at, [this] { handOver({EntryKind::Reconnect, QByteArray(), SimTime(0), QString()}); });
}

void Module::inputErrorAt(SimTime at, const QByteArray& garbage)
{
    schedule(at, [this, garbage] { handOver({EntryKind::InputError, garbage, SimTime(0), QString()}); });
}

// ---- handlers -----------------------------------------------------------------------------

void Module::setHandler(int route, Handler handler, SubjectOf subject)
{
    // Replaces any existing route entry: both the handler and the subject function are
    // overwritten, and an empty subject clears the old one.
    routes_[route] = Route{std::move(handler), std::move(subject)};
}

void Module::removeHandler(int route) { routes_.erase(route); }

Module::Handler Module::handlerOf(int route) const
{
    const auto it = routes_.find(route);
    // An unknown route yields an empty function object, which callers must test before calling.
    return it == routes_.end() ? Handler{} : it->second.handle;
}

Module::SubjectOf Module::subjectOf(int route) const
{
    const auto it = routes_.find(route);
    return it == routes_.end() ? SubjectOf{} : it->second.subject;
}

// ---- parameters -----------------------------------------------------------------------------

std::vector<int> Module::currentPlace(int id) const
{
    // One entry per selector of the scope, in scope order. A selector with no value reads as 0. An
    // empty place is returned for an unknown parameter or scope.
    std::vector<int> place;
    const ParameterDef* param = profile_.parameter(id);
    if (!param)
        return place;
    const auto scope = profile_.scopes.find(param->scope);
    if (scope == profile_.scopes.end())
        return place;
    for (const ScopeSelector& sel : scope->second) {
        // A selector's own value is read through parameterValue, so it follows its own scope's
        // selectors too.
        int v = parameterValue(sel.selector).value_or(0);
        // "All places" reads as the first place.
        if (sel.all && v == *sel.all)
            v = 0;
        place.push_back(v);
    }
    return place;
}

std::optional<int> Module::parameterValueAt(int id, const std::vector<int>& place) const
{
    // 388 is answered from deviceId_, not from the profile or the stored values.
    if (id == 388)
        return deviceId_;
    const ParameterDef* param = profile_.parameter(id);
    if (!param)
        return std::nullopt;
    const auto byId = values_.find(id);
    if (byId != values_.end()) {
        const auto v = byId->second.find(place);
        if (v != byId->second.end())
            return v->second;
    }
    // With no value stored at this exact place, the profile's start value applies, whatever was
    // stored elsewhere.
    return param->startValue;
}

std::optional<int> Module::parameterValue(int id) const
{
    if (id == 388)
        return deviceId_;
    if (!profile_.parameter(id))
        return std::nullopt;
    return parameterValueAt(id, currentPlace(id));
}

bool Module::setParameterValue(int id, int value)
{
    const ParameterDef* param = profile_.parameter(id);
    // 388 is accepted even when the profile lacks it, since it maps to the device id.
    if (!param && id != 388)
        return false;
    if (id == 388) {
        setDeviceId(value);
        return true;
    }
    // Expand every selector that says "all" into each of its places.
    std::vector<std::vector<int>> places{{}};
    // Without a known scope, places stays {{}}, so the value is stored under the empty place,
    // which is what currentPlace returns in that case.
    const auto scope = profile_.scopes.find(param->scope);
    if (scope != profile_.scopes.end()) {
        for (const ScopeSelector& sel : scope->second) {
            const int v = parameterValue(sel.selector).value_or(0);
            std::vector<std::vector<int>> next;
            for (const std::vector<int>& p : places) {
                // Example: the first selector says "all" with count 4 and the second reads 2. The
                // places are then {0,2}, {1,2}, {2,2} and {3,2}.
                if (sel.all && v == *sel.all) {
                    for (int i = 0; i < sel.count; ++i) {
                        next.push_back(p);
                        next.back().push_back(i);
                    }
                } else {
                    next.push_back(p);
                    next.back().push_back(v);
                }
            }
            places = std::move(next);
        }
    }
    // Every place in the expansion gets the same value.
    for (const std::vector<int>& p : places)
        values_[id][p] = value;
    return true;
}

bool Module::setParameterValueAt(int id, const std::vector<int>& place, int value)
{
    if (id == 388) {
        setDeviceId(value);
        return true;
    }
    if (!profile_.parameter(id))
        return false;
    // The place is stored as given; its length is not checked against the scope.
    values_[id][place] = value;
    return true;
}

// ---- objects --------------------------------------------------------------------------------

int Module::objectCount(ObjectKind kind, int simmId) const
{
    // SIMM id 0 is the user bank, which counts only presets, arps and setups.
    if (simmId == 0) {
        switch (kind) {
        case ObjectKind::Preset: return profile_.userPresets;
        case ObjectKind::Arp: return profile_.userArps;
        case ObjectKind::Setup: return profile_.userSetups;
        default: return 0;
        }
    }
    // The first SIMM with a matching id decides the count.
    for (const SimmDef& s : profile_.simms) {
        if (s.id != simmId)
            continue;
        switch (kind) {
        case ObjectKind::Preset: return s.presets;
        case ObjectKind::Instrument: return s.instruments;
        case ObjectKind::Arp: return s.arps;
        case ObjectKind::Setup: return s.setups;
        case ObjectKind::Demo: return s.demos;
        case ObjectKind::Riff: return s.riffs;
        }
    }
    return 0;
}

std::optional<QByteArray> Module::objectName(ObjectKind kind, int simmId, int index) const
{
    // A negative index, or one at or past the count, gives no name; a kind with count 0 never has
    // names.
    if (index < 0 || index >= objectCount(kind, simmId))
        return std::nullopt;
    // A name stored in state_ overrides the generated one.
    const auto named = state_.names.find({int(kind), simmId, index});
    QByteArray name;
    if (named != state_.names.end()) {
        name = named->second;
    } else {
        const QString kindKey = QString::fromLatin1(KindKey(kind));
        QString tag = profile_.userBankTag;
        // The profile pattern is the default; a SIMM whose id matches supplies its tag and, where
        // it has one, its own pattern for the kind.
        QString p = profile_.objectNamePatterns.at(kindKey);
        for (const SimmDef& s : profile_.simms)
            if (s.id == simmId) {
                tag = s.tag;
                p = s.objectNamePatterns.count(kindKey) ? s.objectNamePatterns.at(kindKey) : p;
            }
        // By hand: QString::arg would fill a pattern without %1 ("Setup %2") with the tag.
        name = QString(p).replace(QLatin1String("%1"), tag)
                   .replace(QLatin1String("%2"), QStringLiteral("%1").arg(index, 3, 10, QLatin1Char('0')))
                   .toLatin1();
    }
    // Pads with blanks, or cuts, to exactly 16 bytes. Example: pattern "%1 %2", tag "U", index 7
    // gives "U 007" plus 11 blanks.
    return name.leftJustified(16, ' ', true);
}

// ---- framing --------------------------------------------------------------------------------

void Module::Put14(QByteArray& out, int value)
{
    // Negative numbers travel as value + 0x4000, low 7 bits first.
    const int v = (value < 0 ? value + 0x4000 : value) & 0x3FFF;
    // Example: -1 becomes 0x3FFF and is sent as 7F 7F; 200 is sent as 48 01.
    out.append(char(v & 0x7F));
    out.append(char(v >> 7));
}

int Module::Get14(const QByteArray& bytes, int at)
{
    // Reading past the end gives 0 instead of failing.
    if (at < 0 || at + 1 >= bytes.size())
        return 0;
    const int v = (uchar(bytes[at]) & 0x7F) | ((uchar(bytes[at + 1]) & 0x7F) << 7);
    // Values above 8191 read back as negative, which mirrors Put14. Example: 7F 7F reads as 16383
    // - 16384 = -1.
    return v > 8191 ? v - 16384 : v;
}

QByteArray Module::frame(int command, const QByteArray& data) const
{
    // The device id is the current one, so after a device id change replies carry the new id.
    QByteArray m;
    m.append(char(0xF0));
    m.append(char(0x18));
    m.append(char(0x0F));
    m.append(char(deviceId_));
    m.append(char(0x55));
    m.append(char(command & 0x7F));
    m.append(data);
    m.append(char(0xF7));
    return m;
}

// Example: command 0x02, sub-code 5 gives F0 18 0F dd 55 70 02 00 05 00 F7.
QByteArray Module::errorReply(int command, int subCode) const
{
    QByteArray data;
    Put14(data, command);
    Put14(data, subCode);
    return frame(0x70, data);
}

void Module::refuse(Exchange& ex, int command, int subCode, Refusal policy, const QString& why) const
{
    // Only the ErrorReply policy adds a reply. Either way the note records why and how the request
    // was refused.
    if (policy == Refusal::ErrorReply) {
        ex.replies.push_back(errorReply(command, subCode));
        ex.note = QStringLiteral("refused (%1): error %2").arg(why).arg(subCode);
    } else {
        ex.note = QStringLiteral("refused (%1): silence").arg(why);
    }
}

std::vector<TranscriptEntry> Module::repeatedRequests(std::size_t from, std::size_t end) const
{
    // Handshake and WriteBack leave earlier requests counting. Request and OtherPresetDump are
    // checked for repeats. SelectorEdit, Upload and Change forget some or all earlier requests.
    enum class Kind { Handshake, Request, WriteBack, SelectorEdit, Upload, OtherPresetDump, Change };
    // Unsigned 14-bit number from two 7-bit bytes, or -1 when the message is too short.
    auto number = [](const QByteArray& m, int at) {
        return at + 1 < m.size() ? (uchar(m[at]) & 0x7F) | ((uchar(m[at + 1]) & 0x7F) << 7) : -1;
    };
    constexpr int kEditBuffer = 0x3FFF; // preset -1
    constexpr int kSetupNameFirst = 142, kSetupNameLast = 157; // the setup's name, one character each
    // The command of a message: the module's own (byte 5), or a universal
    // tuning message's (0x100 + its sub-id 2); -1 for any other.
    constexpr int kTuningRequest = 0x100, kTuningDump = 0x101;
    // Universal tuning messages get 0x100 plus their sub-id 2, keeping them apart from the
    // module's own commands.
    auto commandOf = [](const QByteArray& m) {
        if (m.size() >= 6 && uchar(m[0]) == 0xF0 && uchar(m[1]) == 0x7E && uchar(m[3]) == 0x08)
            return 0x100 + uchar(m[4]);
        if (IsModuleMessage(m))
            return int(uchar(m[5]));
        return -1;
    };
    // A parameter's value as an edit writes it or a value reply reports it
    // (01 02 id value, the same layout both ways): {id, value}, or {-1, -1}.
    auto valueMessage = [&](const QByteArray& m) {
        // Exactly 12 bytes: F0 18 0F dd 55 01 02, the id's two bytes, the value's two bytes, F7.
        return commandOf(m) == 0x01 && m.size() == 12 && uchar(m[6]) == 0x02 ? std::pair(number(m, 7), number(m, 9))
                                                                              : std::pair(-1, -1);
    };
    // The parameter a value request (02 01 id) or range request (04 id) asks for; -1 for others.
    auto asksFor = [&](const QByteArray& m) {
        // Only messages with 18 as byte 1 count. The value request skips its sub-byte at 6, so the
        // id starts at 7; the range request's id starts at 6.
        if (m.size() < 8 || uchar(m[1]) != 0x18)
            return -1;
        if (uchar(m[5]) == 0x02)
            return number(m, 7);
        return uchar(m[5]) == 0x04 ? number(m, 6) : -1;
    };
    // Whether an upload changes what a request asks (its command and the
    // parameter it names, -1 for none): the dumps of the kind it carries (a
    // preset's also move the edit buffer), the names (an object's name travels
    // in its dump) and, for a preset, an arp or the setup, the parameter
    // values, but the setup's name only for the setup. Ranges, the hardware
    // configuration, the identity and the dumps of other kinds stay as they
    // were; the screen shows anything.
    auto uploadChanges = [&](const QByteArray& upload, int asked, int id) {
        const int carried = commandOf(upload);
        // Requests with command 0x1B are changed by every upload.
        if (asked == 0x1B)
            return true;
        switch (carried) {
        case 0x16: // the bank map
            return asked == 0x17;
        case kTuningDump:
            return asked == kTuningRequest || asked == 0x0C;
        default: // a preset (0x10), an arp (0x18), the setup (0x1C): each asked for by the next command
            if (asked == 0x02 && id >= kSetupNameFirst && id <= kSetupNameLast)
                return carried == 0x1C;
            return asked == carried + 1 || asked == 0x02 || asked == 0x0C;
        }
    };
    // What the edit buffer holds, by the id blocks of the preset (899-970),
    // its arp (1025-1043), effects (1153-1168) and links (1281-1300), and of
    // the layers (1409-1992).
    constexpr int kEditBufferFirst = 899, kEditBufferLast = 1992;
    // A dump request of preset 0x3FFF (-1) and the 0x1B request follow the edit buffer, as does
    // any request for an id in its blocks.
    auto followsEditBuffer = [&](const QByteArray& r) {
        if (commandOf(r) == 0x11)
            return number(r, 7) == kEditBuffer;
        const int id = asksFor(r);
        return commandOf(r) == 0x1B || (id >= kEditBufferFirst && id <= kEditBufferLast);
    };
    // True when the id serves as a selector in any scope.
    auto isSelector = [this](int id) {
        for (const auto& [scope, selectors] : profile_.scopes)
            for (const ScopeSelector& s : selectors)
                if (s.selector == id)
                    return true;
        return false;
    };
    // True when the selector is part of the scope of the parameter id; an unknown id selects
    // nothing.
    auto selects = [this](int selector, int id) {
        const ParameterDef* def = profile_.parameter(id);
        const auto scope = def ? profile_.scopes.find(def->scope) : profile_.scopes.end();
        if (scope == profile_.scopes.end())
            return false;
        return std::any_of(scope->second.begin(), scope->second.end(),
                           [selector](const ScopeSelector& s) { return s.selector == selector; });
    };
    // The value the module last reported for each parameter: a value reply
    // that answered the message sent just before it, so that nothing sent
    // between could have changed it since.
    std::map<int, int> reported;
    // Reads the reported map, so a write counts as WriteBack only if its value matches the last
    // trusted reply for that id.
    auto kindOf = [&](const QByteArray& m) {
        if (m.size() >= 6 && uchar(m[0]) == 0xF0 && uchar(m[1]) == 0x7E)
            return (uchar(m[3]) == 0x06 && uchar(m[4]) == 0x01) || commandOf(m) == kTuningRequest ? Kind::Request
                 : commandOf(m) == kTuningDump                                                    ? Kind::Upload
                                                                                                  : Kind::Change;
        if (!IsModuleMessage(m))
            return Kind::Change;
        switch (uchar(m[5])) {
        case 0x02: case 0x04: case 0x0A: case 0x0C: case 0x17: case 0x19: case 0x1B: case 0x1D:
            return Kind::Request;
        case 0x11:
            // A dump of preset -1 asks for the edit buffer, so it is a plain request. Any other
            // preset's dump moves the edit buffer.
            return number(m, 7) == kEditBuffer ? Kind::Request : Kind::OtherPresetDump;
        case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F:
            return Kind::Handshake;
        case 0x10: case 0x16: case 0x18: case 0x1C:
            return Kind::Upload;
        case 0x01: {
            // An edit that writes the value the module last reported changes nothing.
            const auto [id, value] = valueMessage(m);
            const auto known = reported.find(id);
            if (id >= 0 && known != reported.end() && known->second == value)
                return Kind::WriteBack;
            return id >= 0 && isSelector(id) ? Kind::SelectorEdit : Kind::Change;
        }
        default:
            return Kind::Change;
        }
    };

    // asked holds the exact bytes of requests already answered, so two requests repeat only when
    // they are byte for byte the same.
    std::vector<TranscriptEntry> repeats;
    std::set<QByteArray> asked;
    // While a dump of another preset has left the edit buffer pointing at it:
    // what the edit buffer answered before, back when its own dump is asked.
    bool editBufferMoved = false;
    std::set<QByteArray> askedAside;
    std::map<int, int> reportedAside;
    // True when the entry's id falls within the ids the edit buffer holds.
    auto heldByEditBuffer = [&](const auto& r) { return r.first >= kEditBufferFirst && r.first <= kEditBufferLast; };
    QByteArray lastSent;
    const std::vector<TranscriptEntry>& entries = transcript_.entries();
    // Clamped to the transcript size, so the default end of std::size_t(-1) means "to the end".
    for (std::size_t i = from; i < std::min(end, entries.size()); ++i) {
        const TranscriptEntry& e = entries[i];
        if (e.kind != EntryKind::Message)
            continue;
        if (e.direction == Direction::FromModule) {
            const auto [id, value] = valueMessage(e.bytes);
            // A reply is trusted only when the message just before it was a value request for that
            // same id. Replies after anything else are not recorded.
            if (id >= 0 && commandOf(lastSent) == 0x02 && asksFor(lastSent) == id)
                reported[id] = value;
            continue;
        }
        lastSent = e.bytes;
        switch (kindOf(e.bytes)) {
        case Kind::Handshake:
        case Kind::WriteBack:
            break;
        case Kind::Request:
            // The repeat is reported when the request was already in asked.
            if (!asked.insert(e.bytes).second)
                repeats.push_back(e);
            // When the edit buffer returns, what was asked about the other preset is dropped and
            // the set-aside entries come back. merge keeps an entry already present, and moves
            // over only the ones that are missing.
            if (editBufferMoved && commandOf(e.bytes) == 0x11) {
                // The edit buffer's own dump brings it back: what it answered
                // meanwhile was the other preset's.
                std::erase_if(asked, followsEditBuffer);
                std::erase_if(reported, heldByEditBuffer);
                asked.merge(askedAside);
                reported.merge(reportedAside);
                askedAside.clear();
                reportedAside.clear();
                // Re-inserted because the erase just above removed this request too: an
                // edit-buffer dump follows the edit buffer.
                asked.insert(e.bytes);
                editBufferMoved = false;
            }
            break;
        case Kind::SelectorEdit: {
            // The selector id sits at byte 7 of the value edit. Requests for it, or for any
            // parameter it selects, count as new again, whether asked or set aside.
            const int selector = number(e.bytes, 7);
            auto moved = [&](int id) { return id == selector || (id >= 0 && selects(selector, id)); };
            for (std::set<QByteArray>* set : {&asked, &askedAside})
                std::erase_if(*set, [&](const QByteArray& r) { return moved(asksFor(r)); });
            for (std::map<int, int>* map : {&reported, &reportedAside})
                std::erase_if(*map, [&](const auto& r) { return moved(r.first); });
            break;
        }
        case Kind::OtherPresetDump:
            if (!asked.insert(e.bytes).second)
                repeats.push_back(e);
            if (!editBufferMoved) {
                for (auto it = asked.begin(); it != asked.end();)
                    it = followsEditBuffer(*it) ? (askedAside.insert(*it), asked.erase(it)) : std::next(it);
                for (auto it = reported.begin(); it != reported.end();)
                    it = heldByEditBuffer(*it) ? (reportedAside.insert(*it), reported.erase(it)) : std::next(it);
                editBufferMoved = true;
            }
            break;
        case Kind::Upload:
            // Replies are checked as if asked by a value request (0x02), so they follow the same
            // rules as the requests.
            for (std::set<QByteArray>* set : {&asked, &askedAside})
                std::erase_if(*set, [&](const QByteArray& r) { return uploadChanges(e.bytes, commandOf(r), asksFor(r)); });
            for (std::map<int, int>* map : {&reported, &reportedAside})
                std::erase_if(*map, [&](const auto& r) { return uploadChanges(e.bytes, 0x02, r.first); });
            break;
        case Kind::Change:
            // Any other message may have changed anything: all knowledge is dropped, set-aside
            // entries included.
            asked.clear();
            reported.clear();
            askedAside.clear();
            reportedAside.clear();
            break;
        }
    }
    return repeats;
}

} // namespace sim
