// Any bytes in setting.json must load or be refused without a hang or crash,
// and what loads must survive the scrambling round trip.
#include "connection_settings.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    quillon::ConnectionSettings settings;
    QString error;
    if (quillon::parseConnectionSettings(bytes, settings, &error)) {
        if (quillon::scramblePassword(quillon::scramblePassword(settings.password)) != settings.password)
            std::abort();
        // A written file must load back to the same values.
        const QByteArray written = quillon::serializeConnectionSettings(settings.host, settings.password,
                                                                        settings.portText, settings.userName);
        quillon::ConnectionSettings again;
        if (!quillon::parseConnectionSettings(written, again) || again.host != settings.host
            || again.portText != settings.portText || again.userName != settings.userName)
            std::abort();
    }
    return 0;
}
