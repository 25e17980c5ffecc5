/*
 * Drives MIDI over RtMidi for ALSA and hands JACK listing and opening to a jackmidi::Client
 * created only for that API. On ALSA, listings and opens each use a fresh RtMidi client, and
 * listings are kept in m_listings so an open can find the chosen number's port by name in a client
 * whose numbering may have changed. Each RtMidi client reports through an ErrorRecorder installed
 * as its error callback, and Guarded turns exceptions and newly recorded reports into a
 * MidiResult. Connections own their client; RtMidi input bytes reach the sink only between Start
 * and Close.
 */
#include "midi/RtMidiBackend.h"

#include "core/Logger.h"
#include "midi/JackLimits.h"
#include "midi/JackMidi.h"
#include "midi/MidiMessages.h"
#include "midi/PortSelection.h"

#include <RtMidi.h>

#include <atomic>
#include <exception>
#include <mutex>

namespace {

RtMidi::Api ToRtMidi(RtMidiBackend::Api api)
{
    // Only two APIs exist here; anything but Jack maps to ALSA.
    return api == RtMidiBackend::Api::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

bool IsCompiled(RtMidi::Api api)
{
    std::vector<RtMidi::Api> apis;
    // Lists the APIs the linked RtMidi library was built with.
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

// RtMidi reports trouble through one callback per client. With the callback
// installed it no longer throws, so every call is followed by a look at what
// the callback recorded. Reports that come while no call of ours runs (on the
// input thread) are logged as they come.
class ErrorRecorder {
public:
    explicit ErrorRecorder(QString origin) : m_origin(std::move(origin)) {}

    // Static trampoline for RtMidi; user is the recorder passed by Install.
    static void Callback(RtMidiError::Type type, const std::string& text, void* user)
    {
        static_cast<ErrorRecorder*>(user)->Record(type, QString::fromStdString(text));
    }

    // The recorder must outlive the client; the connections reset their client in Close, which
    // their destructors call before members are destroyed.
    void Install(RtMidi& client) { client.setErrorCallback(&ErrorRecorder::Callback, this); }

    /// The number of errors so far; compare before and after a call.
    unsigned Count() const
    {
        // Locked since reports can arrive on RtMidi's input thread while a call on another thread
        // reads the count.
        std::lock_guard lock(m_lock);
        return m_count;
    }
    QString Last() const
    {
        std::lock_guard lock(m_lock);
        return m_last;
    }
    void SetQuiet(bool quiet) { m_quiet.store(quiet); }

private:
    void Record(RtMidiError::Type type, const QString& text)
    {
        // Debug warnings are neither counted nor logged, so they never make a call fail.
        if (type == RtMidiError::DEBUG_WARNING)
            return;
        {
            std::lock_guard lock(m_lock);
            ++m_count;
            m_last = text;
        }
        // Logged outside the lock, on whichever thread reported.
        if (!m_quiet.load())
            TLOG(kLogError, u"%s: %s", m_origin, text);
    }

    QString m_origin;
    mutable std::mutex m_lock;
    unsigned m_count = 0;
    QString m_last;
    // Quiet from the start, so reports while opening come back only through results; an opened
    // input turns logging on.
    std::atomic<bool> m_quiet{true};
};

// Runs one RtMidi call, turning an exception into a failed result.
template <class F>
MidiResult Guarded(ErrorRecorder* errors, MidiError failCode, F&& call)
{
    // A null recorder is used while constructing a client, before any callback can be installed;
    // only exceptions count then.
    const unsigned before = errors ? errors->Count() : 0;
    try {
        call();
    } catch (const RtMidiError& e) {
        return MidiResult::Fail(failCode, QString::fromStdString(e.getMessage()));
    } catch (const std::exception& e) {
        return MidiResult::Fail(failCode, QString::fromUtf8(e.what()));
    } catch (...) {
        return MidiResult::Fail(failCode, QStringLiteral("unknown failure in the MIDI system"));
    }
    // A report recorded during the call fails it even without an exception, carrying the latest
    // report's text.
    if (errors && errors->Count() != before)
        return MidiResult::Fail(failCode, errors->Last());
    return MidiResult::Ok();
}

template <class Client>
MidiResult MakeClient(RtMidi::Api api, const QString& clientName, std::unique_ptr<Client>& out)
{
    // Both a missing API and a failing constructor give NoDriver.
    if (!IsCompiled(api))
        return MidiResult::Fail(MidiError::NoDriver,
                                QStringLiteral("RtMidi was built without %1").arg(QString::fromStdString(RtMidi::getApiName(api))));
    return Guarded(nullptr, MidiError::NoDriver, [&] { out = std::make_unique<Client>(api, clientName.toStdString()); });
}

// Finds, among the ports a fresh RtMidi client lists, the one the caller
// chose: the port listed under that name (listed: the backend's latest
// listing named it), else the port of that number. Never one of the
// program's own ports.
template <class Client>
MidiResult ChoosePort(Client& client, ErrorRecorder& errors, const QString& listed, int number, const char* what,
                      unsigned* index)
{
    unsigned count = 0;
    // A failed count reports NoDriver, a failed name lookup plain Error.
    MidiResult r = Guarded(&errors, MidiError::NoDriver, [&] { count = client.getPortCount(); });
    if (!r)
        return r;
    auto nameOf = [&](unsigned i, QString* name) {
        return Guarded(&errors, MidiError::Error, [&] { *name = QString::fromStdString(client.getPortName(i)); });
    };
    QString name;
    if (!listed.isEmpty()) {
        // The loop stops at the first port whose name equals the listed one exactly, so duplicate
        // names resolve to the lowest index.
        for (unsigned i = 0; i < count && name.isEmpty(); ++i) {
            QString n;
            if (!(r = nameOf(i, &n)))
                return r;
            if (n == listed) {
                name = n;
                *index = i;
            }
        }
        if (name.isEmpty())
            return MidiResult::Fail(MidiError::BadDeviceId, QStringLiteral("the port \"%1\" is not there").arg(listed));
    } else {
        // Without a listed name the number is the index in this client's listing: with two ports,
        // number 2 fails as "2 input ports".
        if (number < 0 || unsigned(number) >= count)
            return MidiResult::Fail(MidiError::BadDeviceId, QStringLiteral("%1 %2 ports").arg(count).arg(QLatin1String(what)));
        if (!(r = nameOf(unsigned(number), &name)))
            return r;
        *index = unsigned(number);
    }
    // Checked on both paths, so neither a listed name nor a bare number can open one of the
    // program's own ports.
    if (IsOwnPort(name))
        return MidiResult::Fail(MidiError::BadDeviceId, QStringLiteral("\"%1\" is one of the program's own ports").arg(name));
    return MidiResult::Ok();
}

class RtInputConnection final : public MidiInputConnection {
public:
    RtInputConnection(MidiInputSink* sink, const QString& origin) : m_sink(sink), m_errors(origin) {}
    ~RtInputConnection() override { Close(); }

    // Runs on RtMidi's thread; the timestamp is ignored, and messages arriving before Start or
    // after Close are dropped by this acquire load, which pairs with their release stores.
    static void Callback(double, std::vector<unsigned char>* message, void* user)
    {
        auto* self = static_cast<RtInputConnection*>(user);
        if (!message || message->empty() || !self->m_started.load(std::memory_order_acquire))
            return;
        self->m_sink->OnInputBytes(std::span<const std::uint8_t>(message->data(), message->size()));
    }

    MidiResult Start() override
    {
        // Only opens the gate; the port is already open and its callback set by OpenInput.
        m_started.store(true, std::memory_order_release);
        return MidiResult::Ok();
    }

    void Close() override
    {
        // The gate closes first so callbacks arriving during the close are dropped.
        m_started.store(false, std::memory_order_release);
        if (!m_client)
            return;
        // Reports while closing are recorded but not logged, and the close result is discarded.
        m_errors.SetQuiet(true);
        Guarded(&m_errors, MidiError::Error, [&] { m_client->closePort(); });
        // Destroying the client stops RtMidi's input thread (ALSA) or closes
        // the JACK client, so no callback runs after this.
        try {
            // Exceptions from destruction are swallowed since Close runs in the destructor.
            m_client.reset();
        } catch (...) {
        }
    }

    QString PortName() const override { return m_portName; }

    std::unique_ptr<RtMidiIn> m_client;
    // Empty when the direction was never listed before opening.
    QString m_portName; // as listed when it was opened
    MidiInputSink* m_sink;
    ErrorRecorder m_errors;
    std::atomic<bool> m_started{false};
};

class RtOutputConnection final : public MidiOutputConnection {
public:
    explicit RtOutputConnection(const QString& origin) : m_errors(origin) {}
    ~RtOutputConnection() override { Close(); }

    MidiResult SendShort(std::span<const std::uint8_t> bytes) override
    {
        if (!m_client)
            return MidiResult::Fail(MidiError::InvalidHandle);
        if (bytes.empty())
            return MidiResult::Fail(MidiError::InvalidParam, QStringLiteral("empty message"));
        // One call sends all the bytes as a single message.
        return Guarded(&m_errors, MidiError::Error, [&] { m_client->sendMessage(bytes.data(), bytes.size()); });
    }

    MidiResult SendLong(std::span<const std::uint8_t> bytes) override
    {
        if (!m_client)
            return MidiResult::Fail(MidiError::InvalidHandle);
        if (bytes.empty())
            return MidiResult::Fail(MidiError::InvalidParam, QStringLiteral("empty message"));
        // RtMidi takes one message per call; long data may hold several.
        for (const auto& message : SplitMidiStream(bytes)) {
            // Sending stops at the first failure; pieces before it have already gone out.
            MidiResult r = Guarded(&m_errors, MidiError::Error,
                                   [&] { m_client->sendMessage(message.data(), message.size()); });
            if (!r)
                return r;
        }
        return MidiResult::Ok();
    }

    void Close() override
    {
        if (!m_client)
            return;
        Guarded(&m_errors, MidiError::Error, [&] { m_client->closePort(); });
        try {
            m_client.reset();
        } catch (...) {
        }
    }

    QString PortName() const override { return m_portName; }

    std::unique_ptr<RtMidiOut> m_client;
    QString m_portName; // as listed when it was opened
    ErrorRecorder m_errors;
};

} // namespace

RtMidiBackend::RtMidiBackend(Api api, const QString& clientName) : m_api(api), m_clientName(clientName)
{
    // m_jack is non-null exactly when the API is Jack; the methods below test either one
    // interchangeably.
    if (m_api == Api::Jack)
        m_jack = std::make_unique<jackmidi::Client>(m_clientName);
}

RtMidiBackend::~RtMidiBackend() = default;

void RtMidiBackend::Prepare()
{
    if (m_jack)
        m_jack->Prepare();
}

std::optional<RtMidiBackend::Api> RtMidiBackend::ApiFromName(const QString& name)
{
    const QString n = name.trimmed();
    // Trimmed and compared case-insensitively: " jack " gives Jack; any other text gives nullopt.
    if (n.compare(u"ALSA", Qt::CaseInsensitive) == 0)
        return Api::Alsa;
    if (n.compare(u"JACK", Qt::CaseInsensitive) == 0)
        return Api::Jack;
    return std::nullopt;
}

QString RtMidiBackend::ApiName(Api api)
{
    // Every non-Jack API is named ALSA, matching ToRtMidi.
    return api == Api::Jack ? QStringLiteral("JACK") : QStringLiteral("ALSA");
}

QString RtMidiBackend::Name() const
{
    return ApiName(m_api);
}

namespace {

// A failed listing is logged.
void LogListing(bool input, const QString& backend, const MidiResult& r)
{
    if (!r)
        TLOG(kLogError, u"Cannot list the MIDI %s ports of %s: %s", input ? u"input" : u"output", backend, r.detail);
}

} // namespace

std::vector<MidiPortInfo> RtMidiBackend::Ports(bool input, MidiResult* result)
{
    std::vector<MidiPortInfo> ports;
    // The recorder stays quiet; a failure is logged once by LogListing below.
    ErrorRecorder errors(QStringLiteral("RtMidiBackend"));
    // Generic over RtMidiIn and RtMidiOut; each port is numbered by its index in this listing.
    auto list = [&](auto& client) {
        errors.Install(*client);
        unsigned count = 0;
        MidiResult r = Guarded(&errors, MidiError::NoDriver, [&] { count = client->getPortCount(); });
        if (!r)
            return r;
        for (unsigned i = 0; i < count; ++i) {
            std::string name;
            r = Guarded(&errors, MidiError::Error, [&] { name = client->getPortName(i); });
            if (!r)
                return r;
            ports.push_back({int(i), QString::fromStdString(name)});
        }
        return MidiResult::Ok();
    };

    MidiResult r;
    if (m_api == Api::Jack) {
        // JACK lists through its own client and keeps its own listing, read back by ListedPorts.
        ports = m_jack->ListPorts(input, &r);
    } else if (input) {
        std::unique_ptr<RtMidiIn> client;
        r = MakeClient(ToRtMidi(m_api), m_clientName, client);
        if (r)
            r = list(client);
    } else {
        std::unique_ptr<RtMidiOut> client;
        r = MakeClient(ToRtMidi(m_api), m_clientName, client);
        if (r)
            r = list(client);
    }
    LogListing(input, Name(), r);
    // A failed listing returns nothing even if some ports were read; only a full ALSA listing
    // replaces the remembered one.
    if (!r)
        ports.clear();
    else if (m_api == Api::Alsa)
        m_listings.Remember(input, ports);
    if (result)
        *result = r;
    return ports;
}

void RtMidiBackend::ListPortsInBackground(std::function<void(PortListing)> done)
{
    if (!m_jack) {
        // Without JACK the listing runs on the calling thread and done is called before returning.
        // Outputs are listed only after inputs succeed, and a failed output listing clears the
        // inputs, so the listing holds both directions or neither, with the failure in result.
        PortListing listing;
        listing.inputs = Ports(true, &listing.result);
        if (listing.result)
            listing.outputs = Ports(false, &listing.result);
        if (!listing.result)
            listing.inputs.clear();
        done(std::move(listing));
        return;
    }
    // The name is copied into the callback, which does not capture this.
    m_jack->ListPortsInBackground([done = std::move(done), name = Name()](PortListing listing) {
        // The combined listing is logged as an input listing.
        LogListing(true, name, listing.result);
        done(std::move(listing));
    });
}

void RtMidiBackend::OpenInBackground(int inNumber, int outNumber,
                                     std::function<void(std::unique_ptr<MidiPendingOpen>)> done)
{
    if (m_jack)
        m_jack->OpenInBackground(inNumber, outNumber, std::move(done));
    else
        MidiBackend::OpenInBackground(inNumber, outNumber, std::move(done));
}

std::chrono::milliseconds RtMidiBackend::AnswerLimit() const
{
    // JACK calls get jackmidi's limit; other APIs the base class default.
    return m_jack ? std::chrono::milliseconds(jackmidi::kJackCallLimit) : MidiBackend::AnswerLimit();
}

std::vector<MidiPortInfo> RtMidiBackend::InputPorts()
{
    return Ports(true);
}

std::vector<MidiPortInfo> RtMidiBackend::OutputPorts()
{
    return Ports(false);
}

std::vector<MidiPortInfo> RtMidiBackend::ListedPorts(bool input) const
{
    return m_jack ? m_jack->ListedPorts(input) : m_listings.Ports(input);
}

std::unique_ptr<MidiInputConnection> RtMidiBackend::OpenInput(int number, MidiInputSink* sink, MidiResult* result)
{
    // JACK opens are delegated; only their failures are logged here.
    if (m_api == Api::Jack) {
        MidiResult r;
        auto conn = m_jack->OpenInput(number, sink, &r);
        if (!conn)
            LogJackOpenFailure(true, number, r);
        if (result)
            *result = r;
        return conn;
    }
    auto conn = std::make_unique<RtInputConnection>(sink, QStringLiteral("MIDI input (%1)").arg(Name()));
    QString listed;
    unsigned index = 0;
    MidiResult r;
    // A remembered listing turns the number into the name it was listed under; a never-listed
    // direction leaves the name empty and the number is used as is. When the number is outside the
    // listing, r carries BadDeviceId and no client is made.
    if (m_listings.Lookup(true, number, &listed, &r))
        r = MakeClient(ToRtMidi(m_api), m_clientName, conn->m_client);
    if (r) {
        // Installed before ChoosePort so reports from counting and naming ports fail those calls.
        conn->m_errors.Install(*conn->m_client);
        r = ChoosePort(*conn->m_client, conn->m_errors, listed, number, "input", &index);
    }
    if (r) {
        // The callback is set before openPort, and ignoreTypes(false, false, false) lets system
        // exclusive, timing and active sensing messages through; bytes still wait for Start.
        RtInputConnection* raw = conn.get();
        r = Guarded(&conn->m_errors, MidiError::Error, [&] {
            raw->m_client->ignoreTypes(false, false, false);
            raw->m_client->setCallback(&RtInputConnection::Callback, raw);
            raw->m_client->openPort(index, "Tabrine Input");
        });
        // A port left closed without any report or exception is still a failure.
        if (r && !conn->m_client->isPortOpen())
            r = MidiResult::Fail(MidiError::Error, QStringLiteral("the port did not open"));
    }
    if (!r) {
        // Failures without text are returned but not logged.
        if (!r.detail.isEmpty())
            TLOG(kLogError, u"Cannot open MIDI input %d of %s: %s", number, Name(), r.detail);
        if (result)
            *result = r;
        return nullptr;
    }
    // From here, reports from the input thread are logged as they come.
    conn->m_errors.SetQuiet(false);
    conn->m_portName = listed;
    if (result)
        *result = MidiResult::Ok();
    return conn;
}

std::unique_ptr<MidiOutputConnection> RtMidiBackend::OpenOutput(int number, MidiOutputSink* sink, MidiResult* result)
{
    if (m_api == Api::Jack) {
        MidiResult r;
        auto conn = m_jack->OpenOutput(number, sink, &r);
        if (!conn)
            LogJackOpenFailure(false, number, r);
        if (result)
            *result = r;
        return conn;
    }
    auto conn = std::make_unique<RtOutputConnection>(QStringLiteral("MIDI output (%1)").arg(Name()));
    QString listed;
    unsigned index = 0;
    MidiResult r;
    // Same lookup as for input, against the output listing.
    if (m_listings.Lookup(false, number, &listed, &r))
        r = MakeClient(ToRtMidi(m_api), m_clientName, conn->m_client);
    if (r) {
        conn->m_errors.Install(*conn->m_client);
        r = ChoosePort(*conn->m_client, conn->m_errors, listed, number, "output", &index);
    }
    if (r) {
        // No callback is set; the output client only sends.
        r = Guarded(&conn->m_errors, MidiError::Error, [&] { conn->m_client->openPort(index, "Tabrine Output"); });
        if (r && !conn->m_client->isPortOpen())
            r = MidiResult::Fail(MidiError::Error, QStringLiteral("the port did not open"));
    }
    if (!r) {
        if (!r.detail.isEmpty())
            TLOG(kLogError, u"Cannot open MIDI output %d of %s: %s", number, Name(), r.detail);
        if (result)
            *result = r;
        return nullptr;
    }
    conn->m_portName = listed;
    if (result)
        *result = MidiResult::Ok();
    return conn;
}

void RtMidiBackend::LogJackOpenFailure(bool input, int number, const MidiResult& r) const
{
    // Empty detail means nothing is logged, as on the ALSA paths.
    if (!r.detail.isEmpty())
        TLOG(kLogError, u"Cannot open MIDI %s %d of %s: %s", input ? u"input" : u"output", number, Name(), r.detail);
}
