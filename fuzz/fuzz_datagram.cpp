// Any datagram from the LAN must parse without a crash, and what it yields must
// go back on the wire and come out the same.
#include "chat_endpoint.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const quillon::chat::ParsedPayload parsed = quillon::chat::parsePayload(bytes);
    if (parsed.hasSender) {
        if (parsed.message.contains(QLatin1String("///")) || parsed.senderName.contains(QLatin1String("///")))
            std::abort();
        const quillon::chat::ParsedPayload again =
            quillon::chat::parsePayload(quillon::chat::buildPayload(parsed.message, parsed.senderName));
        if (!again.hasSender || again.message != parsed.message || again.senderName != parsed.senderName)
            std::abort();
    }
    (void)quillon::chat::receivedLine(parsed.senderName, parsed.message);
    return 0;
}
