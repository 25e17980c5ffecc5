/*
 * Joins a simulated device to a loopback endpoint in both directions: the endpoint's receiver
 * forwards each message the port sends to the RealTimeDriver, and the driver's deliveries reach
 * the endpoint through DeliverToLoopback. The receiver reaches the driver only through a Link that
 * it holds weakly and reads under Link's mutex, so stop() can cut it off even while a receiver
 * call runs on another thread.
 */
#include "sim/LoopbackAttachment.h"

#include <span>

namespace sim {

LoopbackAttachment::LoopbackAttachment(Device& device, std::shared_ptr<LoopbackDevice> endpoint)
    : endpoint_(std::move(endpoint))
    , driver_(device, [this](const Delivery& d) { onDelivery(d); })
    , link_(std::make_shared<Link>())
{
}

LoopbackAttachment::~LoopbackAttachment() { stop(); }

void LoopbackAttachment::start()
{
    {
        std::lock_guard<std::mutex> lock(link_->lock);
        link_->driver = &driver_;
    }
    std::weak_ptr<Link> weak = link_;
    // The weak capture keeps the receiver from extending Link's life; once Link is gone, a late
    // message is dropped.
    endpoint_->SetReceiver([weak](const std::vector<std::uint8_t>& message) {
        const std::shared_ptr<Link> link = weak.lock();
        if (!link)
            return;
        std::lock_guard<std::mutex> lock(link->lock);
        if (link->driver)
            link->driver->send(QByteArray(reinterpret_cast<const char*>(message.data()), qsizetype(message.size())));
    });
    driver_.start();
}

// Clears the receiver first, then nulls the driver under the lock, so no forwarded message reaches
// the driver when it stops.
void LoopbackAttachment::stop()
{
    endpoint_->SetReceiver({});
    {
        // Waits for a receiver call in progress on the loopback's worker.
        std::lock_guard<std::mutex> lock(link_->lock);
        link_->driver = nullptr;
    }
    driver_.stop();
}

// Views the delivery's bytes without copying them.
void DeliverToLoopback(LoopbackDevice& endpoint, const Delivery& d)
{
    const auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(d.bytes.constData()),
                                                     std::size_t(d.bytes.size()));
    switch (d.kind) {
    case EntryKind::Message:
        endpoint.Send(bytes);
        break;
    case EntryKind::InputError:
        endpoint.SendLongError(bytes);
        break;
    case EntryKind::Disconnect:
        endpoint.ReportClosed();
        break;
    case EntryKind::Reconnect:
        break; // the port opens the device again by itself
    }
}

void LoopbackAttachment::onDelivery(const Delivery& d)
{
    DeliverToLoopback(*endpoint_, d);
}

} // namespace sim
