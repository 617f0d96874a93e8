/*
 * Compresses a byte stream into one gzip member and decompresses one or more members, passing data
 * through fixed 256 KiB buffers so memory use does not grow with the file. On the writing side,
 * each block goes through a loop that drains zlib into the device, and a last call with no input
 * ends the member. The reading side pulls compressed bytes only when zlib has used up the previous
 * ones. On both sides the first error is kept and ends the work.
 */
#include "gzip_stream.h"

#include <QIODevice>

#include <zlib.h>

namespace quillon::backup {

namespace {
constexpr int kChunk = 256 * 1024;
constexpr int kGzipWindow = 15 + 16; // zlib's switch for the gzip wrapper
} // namespace

struct GzipWriter::State {
    z_stream stream{};
    bool ready = false;
};

GzipWriter::GzipWriter(QIODevice *device, int level) : m_state(std::make_unique<State>()), m_device(device)
{
    m_state->ready =
        deflateInit2(&m_state->stream, level, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!m_state->ready)
        m_error = QStringLiteral("the compressor could not start");
    m_out.resize(kChunk);
}

GzipWriter::~GzipWriter()
{
    if (m_state->ready)
        deflateEnd(&m_state->stream);
}

// Needs next_in and avail_in set by the caller. Any deflate result but Z_STREAM_ERROR lets the
// loop go on, including Z_BUF_ERROR, which only means there was nothing left to do.
bool GzipWriter::pump(int flush)
{
    z_stream &s = m_state->stream;
    for (;;) {
        s.next_out = reinterpret_cast<Bytef *>(m_out.data());
        s.avail_out = kChunk;
        const int rc = deflate(&s, flush);
        if (rc == Z_STREAM_ERROR) {
            m_error = QStringLiteral("the compressor failed");
            return false;
        }
        const qint64 produced = kChunk - s.avail_out;
        if (produced > 0 && m_device->write(m_out.constData(), produced) != produced) {
            m_error = QStringLiteral("cannot write the file: %1").arg(m_device->errorString());
            return false;
        }
        // A full output buffer may hide more pending output, so only spare room proves the input
        // is used up. If deflate fills exactly 262144 bytes, avail_out is 0 and another round
        // runs; it produces nothing and ends the loop. Finishing must instead wait for
        // Z_STREAM_END, or the trailer could be lost.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : s.avail_out != 0)
            return true;
    }
}

bool GzipWriter::write(const QByteArray &bytes)
{
    if (!m_state->ready || m_finished || !m_error.isEmpty())
        return false;
    if (bytes.isEmpty())
        return true;
    // zlib takes a non-const pointer but only reads from it. A successful pump() consumes the
    // whole block, so the caller's bytes need not outlive this call.
    m_state->stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    m_state->stream.avail_in = uInt(bytes.size());
    m_bytesIn += bytes.size();
    return pump(Z_NO_FLUSH);
}

bool GzipWriter::finish()
{
    if (!m_state->ready || m_finished || !m_error.isEmpty())
        return false;
    // Set before pumping, so a finish that fails cannot be tried again.
    m_finished = true;
    m_state->stream.next_in = nullptr;
    m_state->stream.avail_in = 0;
    return pump(Z_FINISH);
}

struct GzipReader::State {
    z_stream stream{};
    bool ready = false;
};

GzipReader::GzipReader(QIODevice *device) : m_state(std::make_unique<State>()), m_device(device)
{
    m_state->ready = inflateInit2(&m_state->stream, kGzipWindow) == Z_OK;
    if (!m_state->ready) {
        m_error = QStringLiteral("the decompressor could not start");
        m_done = true;
    }
}

GzipReader::~GzipReader()
{
    if (m_state->ready)
        inflateEnd(&m_state->stream);
}

QByteArray GzipReader::read()
{
    if (m_done)
        return {};
    z_stream &s = m_state->stream;
    QByteArray out(kChunk, Qt::Uninitialized);
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = kChunk;
    // Runs until there is some output, because an empty result means the end to the caller. Input
    // that yields nothing yet, such as a bare header, just causes another round.
    while (s.avail_out == kChunk) {
        if (s.avail_in == 0) {
            m_in = m_device->read(kChunk);
            if (m_in.isEmpty()) {
                if (!m_started)
                    m_error = QStringLiteral("the file is empty");
                else if (!m_memberEnded)
                    m_error = QStringLiteral("the file ends early: the compressed data is cut off");
                m_done = true;
                break;
            }
            s.next_in = reinterpret_cast<Bytef *>(m_in.data());
            s.avail_in = uInt(m_in.size());
            // The reset waits until more bytes arrive: a file that stops right after a member is
            // complete, not cut off.
            if (m_memberEnded) {
                // Another gzip member follows (files joined with cat stay readable).
                inflateReset(&s);
                m_memberEnded = false;
            }
        }
        m_started = true;
        const int rc = inflate(&s, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            m_memberEnded = true;
            if (s.avail_in > 0) {
                // The reset keeps next_in and avail_in, so the next member starts at the bytes
                // left in this buffer.
                inflateReset(&s);
                m_memberEnded = false;
            }
            continue;
        }
        if (rc == Z_BUF_ERROR && s.avail_in == 0)
            continue;
        if (rc != Z_OK) {
            const QString detail = s.msg ? QString::fromLatin1(s.msg) : QStringLiteral("code %1").arg(rc);
            m_error = detail.contains(QLatin1String("header"))
                          ? QStringLiteral("it is not a gzip file (%1)").arg(detail)
                          : QStringLiteral("the compressed data is damaged (%1)").arg(detail);
            m_done = true;
            // Output already produced in this call is dropped with the error.
            return {};
        }
    }
    out.resize(kChunk - s.avail_out);
    return out;
}

} // namespace quillon::backup
